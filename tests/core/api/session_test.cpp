// Sign-in, session restore, the one token renewal in flight, the sign-in generation and sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "core/api/api_test_helpers.h"
#include "core/base/failure_texts.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;

namespace {

// Expected message of a login whose answer has no usable panel role. The cases below show it
// covers a courier, a role that differs only in case ("Admin"), an empty role, a missing user and
// a user given as text; each comes with status 403.
constexpr const char* kRoleRefused =
    "В панель может войти администратор или логист. Для курьера используйте приложение курьера.";

// Answers a request with the given token and refuses every other one with 401.
StandInServer::Handler acceptOnly(std::string token, JSONValue value = JSONValue::object({{"ok", true}})) {
  // The token is moved into the handler and the value captured by copy, so each call can compare
  // the header. A match needs exactly "Bearer " plus the token, so a request with no
  // Authorization, or with any other token, gets 401 "Токен устарел". In the Renewal tests this
  // 401 is what makes the client start a renewal.
  return [token = std::move(token), value](const Hit& hit) {
    return hit.header("Authorization") == "Bearer " + token ? Answer::json(value) : Answer::error(401, "Токен устарел");
  };
}

}  // namespace

// Each role gets a fresh server and client, so hits and stored tokens of one pass cannot meet the
// next. The logout at the end of each pass clears the saved refresh token.
TEST(SignIn, EachPanelRoleGetsASession) {
  for (const char* role : {"admin", "superadmin", "logist"}) {
    StandInServer server;
    // Login hands out access-1, and /me accepts only that token, so the successful /me request
    // below shows the client attaches the access token from the login answer.
    server.on("POST", "/auth/login", Answer::json(sessionAnswer(role, "access-1", "refresh-1")));
    server.on("GET", "/me", acceptOnly("access-1"));
    auto client = makeClient(server.url() + "/", APIClient::Options{});

    const JSONValue user = async::runBlocking(client->login("+7 900 000-00-00", "пароль"));
    EXPECT_EQ(user["role"].string(), role);
    EXPECT_EQ(user["name"].string(), "Ирина");
    EXPECT_TRUE(client->hasSavedSession());
    EXPECT_EQ(storedRefresh(*client), "refresh-1");
    // The account key is "refresh:" plus the base URL, trailing slash included. The SavedSession
    // test shows that a different spelling of the same URL finds no saved session.
    EXPECT_EQ(client->refreshAccount(), "refresh:" + server.url() + "/") << "the base URL exactly as given";
    EXPECT_TRUE(async::runBlocking(client->request("/me"))["ok"].boolValue());

    // The login body is compared byte for byte: keys in alphabetical order, the typed login sent
    // both as "login" and as "phone", plus appVersion and platform.
    const Hit login = server.hitsOn("/auth/login").at(0);
    EXPECT_EQ(login.body, R"({"appVersion":"1.0.0","login":"+7 900 000-00-00","password":"пароль",)"
                          R"("phone":"+7 900 000-00-00","platform":"macos"})");
    // Login goes out with neither a bearer token nor an idempotency key.
    EXPECT_FALSE(login.hasHeader("Authorization"));
    EXPECT_FALSE(login.hasHeader("Idempotency-Key"));
    async::runBlocking(client->logout());
  }
}

// One client tries seven malformed answers, and each must leave nothing stored. The login name
// picks the answer from the map.
TEST(SignIn, OtherRolesAndIncompleteAnswersAreRefusedAndStoreNothing) {
  StandInServer server;
  std::map<std::string, JSONValue> answers = {
      {"courier", sessionAnswer("courier", "a", "r")},
      {"upper", sessionAnswer("Admin", "a", "r")},
      {"blank", sessionAnswer("", "a", "r")},
      {"nouser", JSONValue::object({{"accessToken", "a"}, {"refreshToken", "r"}})},
      {"userText", JSONValue::object({{"accessToken", "a"}, {"refreshToken", "r"}, {"user", "admin"}})},
      {"emptyRefresh", sessionAnswer("admin", "a", "")},
      {"noAccess", JSONValue::object({{"refreshToken", "r"}, {"user", JSONValue::object({{"role", "admin"}})}})},
  };
  // The handler reads "login" from the request's JSON body and returns the map entry of that name.
  server.on("POST", "/auth/login",
            [&](const Hit& hit) { return Answer::json(answers.at(hit.json()["login"].string())); });
  server.on("GET", "/me", Answer::json(true));
  auto client = makeClient(server.url(), APIClient::Options{});

  // These five differ only in the user part of the answer. Each is refused as a role problem with
  // 403, and none stores a session.
  for (const char* who : {"courier", "upper", "blank", "nouser", "userText"}) {
    const DorvikError e = dorvikErrorOf(client->login(who, "x"));
    EXPECT_EQ(e.message(), kRoleRefused) << who;
    EXPECT_EQ(e.status(), 403) << who;
  }
  // Here the user is a valid admin but a token is empty or missing. The failure carries its own
  // message and status 0, which is not an HTTP status taken from the server.
  for (const char* who : {"emptyRefresh", "noAccess"}) {
    const DorvikError e = dorvikErrorOf(client->login(who, "x"));
    EXPECT_EQ(e.message(), "Не удалось подтвердить сессию.") << who;
    EXPECT_EQ(e.status(), 0) << who;
  }
  // After all seven refusals nothing was kept: no saved session and no stored refresh token. The
  // next request goes out without Authorization.
  EXPECT_FALSE(client->hasSavedSession());
  EXPECT_EQ(storedRefresh(*client), std::nullopt);
  async::runBlocking(client->request("/me"));
  EXPECT_FALSE(server.hitsOn("/me").at(0).hasHeader("Authorization"));
}

// A 401 on login itself reaches the caller unchanged, with the server's message and status, and
// starts no renewal.
TEST(SignIn, AWrongPasswordIsReportedAtOnceWithoutRenewal) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::error(401, "Неверный логин или пароль"));
  auto client = makeClient(server.url(), transient());
  const DorvikError e = dorvikErrorOf(client->login("ivan", "wrong"));
  EXPECT_EQ(e.message(), "Неверный логин или пароль");
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(server.hits("/auth/refresh"), 0u);
}

// Everything is mounted under /api/, so a base URL with a path is covered. The first client is
// destroyed before the second is made, so the second can only find r1 through the token store.
TEST(SavedSession, TheRefreshTokenOutlivesTheClient) {
  StandInServer server;
  server.on("POST", "/api/auth/login", Answer::json(sessionAnswer("logist", "a1", "r1")));
  server.on("POST", "/api/auth/refresh", Answer::json(sessionAnswer("logist", "a2", "r2")));
  server.on("POST", "/api/auth/logout", Answer::empty(204));
  server.on("GET", "/api/me", acceptOnly("a2"));
  const std::string base = server.url() + "/api/";
  {
    auto first = makeClient(base, APIClient::Options{});
    EXPECT_FALSE(first->hasSavedSession());
    async::runBlocking(first->login("ivan", "secret"));
  }
  auto second = makeClient(base, APIClient::Options{});
  EXPECT_TRUE(second->hasSavedSession());
  // Restore sends the stored r1 to refresh, takes the user from the answer, and stores r2. /me
  // accepts only a2, so the request below shows the renewed access token is in use.
  EXPECT_EQ(async::runBlocking(second->restore())["role"].string(), "logist");
  EXPECT_EQ(server.hitsOn("/api/auth/refresh").at(0).body, R"({"refreshToken":"r1"})");
  EXPECT_EQ(storedRefresh(*second), "r2");
  EXPECT_TRUE(async::runBlocking(second->request("/me"))["ok"].boolValue());

  // Another spelling of the base URL is another account.
  auto other = makeClient(server.url() + "/api", APIClient::Options{});
  EXPECT_FALSE(other->hasSavedSession());

  // Logout empties the store, so a new client for the same base URL finds no saved session.
  async::runBlocking(second->logout());
  EXPECT_EQ(storedRefresh(*second), std::nullopt);
  EXPECT_FALSE(makeClient(base, APIClient::Options{})->hasSavedSession());
}

// With transient() the session lives only inside the client. hasSavedSession is true for it while
// storedRefresh is empty, and a default client at the same URL sees nothing.
TEST(SavedSession, WithoutPersistenceNothingIsStoredAndRestoreAsksForSignIn) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  auto client = makeClient(server.url(), transient());
  async::runBlocking(client->login("ivan", "secret"));
  EXPECT_TRUE(client->hasSavedSession());
  EXPECT_EQ(storedRefresh(*client), std::nullopt);
  EXPECT_FALSE(makeClient(server.url(), APIClient::Options{})->hasSavedSession());

  auto fresh = makeClient(server.url(), transient());
  // Restore on a fresh transient client fails at once with 401 and the sign-in prompt, and never
  // calls refresh.
  const DorvikError e = dorvikErrorOf(fresh->restore());
  EXPECT_EQ(e.message(), "Войдите в свою учётную запись.");
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(server.hits("/auth/refresh"), 0u);
}

// The refresh answer is held back until release, so all twenty 401s reach the client while a
// single renewal is pending.
TEST(Renewal, TwentyRefusalsAtOnceShareOneRenewalAndRepeatOnceEach) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("admin", "a2", "r2")).held());
  server.on("POST", "/orders", acceptOnly("a2"));
  auto client = makeClient(server.url(), APIClient::Options{});
  async::runBlocking(client->login("ivan", "secret"));

  std::vector<std::shared_ptr<Outcome<JSONValue>>> outcomes;
  for (int i = 0; i < 20; ++i) {
    JSONValue body = JSONValue::object({{"n", i}});
    // Each request carries its own idempotency key. This lets the two hits of one request be
    // grouped together further down.
    outcomes.push_back(start(client->request("/orders", "POST", body, "key-" + std::to_string(i))));
  }
  // The test waits until all twenty first attempts and exactly one held renewal have reached the
  // server.
  ASSERT_TRUE(spinUntil([&] { return server.hits("/orders") == 20 && server.held("/auth/refresh") == 1; }));
  spinFor(200ms);  // every refusal reaches the client while the renewal is held
  EXPECT_EQ(server.hits("/orders"), 20u) << "nothing repeats before the renewal ends";
  server.release("/auth/refresh");
  ASSERT_TRUE(
      spinUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; }); }));

  // One renewal was sent. It carried r1 in the body and no Authorization header.
  EXPECT_EQ(server.hits("POST", "/auth/refresh"), 1u);
  EXPECT_EQ(server.hitsOn("/auth/refresh").at(0).body, R"({"refreshToken":"r1"})");
  EXPECT_FALSE(server.hitsOn("/auth/refresh").at(0).hasHeader("Authorization"));
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o->ok());
    EXPECT_TRUE((*o->value)["ok"].boolValue());
  }
  // Each request went out twice: with the old token, then once more with the new one and the same key.
  std::map<std::string, std::vector<std::string>> byKey;
  // Hits are grouped by idempotency key, with the bearer token recorded in arrival order. For
  // example, key-3 must show "Bearer a1" then "Bearer a2": one retry with the same key.
  for (const Hit& hit : server.hitsOn("/orders"))
    byKey[hit.header("Idempotency-Key")].push_back(hit.header("Authorization"));
  ASSERT_EQ(byKey.size(), 20u);
  for (const auto& [key, tokens] : byKey) {
    EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer a1", "Bearer a2"})) << key;
  }
  // The refresh token from the renewal replaced r1 in the store.
  EXPECT_EQ(storedRefresh(*client), "r2");
  async::runBlocking(client->logout());
}

// /files/7 always answers 401. The first 401 starts one renewal and the file is asked again with
// a2. The second 401 is handed to the caller with the server's message: two file hits and one
// refresh.
TEST(Renewal, ASecondRefusalIsTheCallersAndRenewsNoMore) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("admin", "a2", "r2")));
  server.on("GET", "/files/7", Answer::error(401, "Нет прав на файл"));
  auto client = makeClient(server.url(), transient());
  async::runBlocking(client->login("ivan", "secret"));

  const DorvikError e = dorvikErrorOf(client->download("/files/7"));
  EXPECT_EQ(e.message(), "Нет прав на файл");
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(server.hits("/files/7"), 2u);
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
}

// Refresh is not held here, so the renewal ends while most refusals are still delayed. Those late
// 401s must repeat with a2 without a second renewal.
TEST(Renewal, RefusalsThatArriveAfterTheRenewalRepeatWithTheNewTokenWithoutRenewingAgain) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("admin", "a2", "r2")));
  // The expired token's refusals come back over half a second, most of them after the renewal has ended.
  int refused = 0;
  // The counter is shared by reference and grows with each refused hit. The delays are therefore
  // 0, 25, … up to 19 × 25 = 475 ms for the twentieth.
  server.on("GET", "/orders", [&refused](const Hit& hit) {
    if (hit.header("Authorization") == "Bearer a2") return Answer::json(JSONValue::object({{"ok", true}}));
    return Answer::error(401, "Токен устарел").delayed(std::chrono::milliseconds(25 * refused++));
  });
  auto client = makeClient(server.url(), transient());
  async::runBlocking(client->login("ivan", "secret"));

  std::vector<std::shared_ptr<Outcome<JSONValue>>> outcomes;
  for (int i = 0; i < 20; ++i) outcomes.push_back(start(client->request("/orders")));
  ASSERT_TRUE(
      spinUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; }); }));
  for (const auto& o : outcomes) EXPECT_TRUE(o->ok());
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
  // 40 hits means 20 requests × 2 attempts: one with a1 and one with a2.
  EXPECT_EQ(server.hits("/orders"), 40u) << "each request once with the old token and once with the new one";
}

// A renewal that fails with 503 passes the same error to all twenty waiters. No request is
// repeated, and the session stays, with r1 still stored.
TEST(Renewal, AServerErrorFailsEveryWaiterAndKeepsTheSession) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::error(503, "Сервер перегружен").held());
  server.on("GET", "/orders", acceptOnly("a2"));
  auto client = makeClient(server.url(), APIClient::Options{});
  async::runBlocking(client->login("ivan", "secret"));

  std::vector<std::shared_ptr<Outcome<JSONValue>>> outcomes;
  for (int i = 0; i < 20; ++i) outcomes.push_back(start(client->request("/orders")));
  // Same gate as in the first Renewal test: all first attempts refused and one renewal held before
  // it is let go.
  ASSERT_TRUE(spinUntil([&] { return server.hits("/orders") == 20 && server.held("/auth/refresh") == 1; }));
  spinFor(200ms);
  server.release("/auth/refresh");
  ASSERT_TRUE(
      spinUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; }); }));
  for (const auto& o : outcomes) {
    DorvikError e("");
    ASSERT_TRUE(o->failedWith(&e));
    EXPECT_EQ(e.message(), "Сервер перегружен");
    EXPECT_EQ(e.status(), 503);
  }
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
  EXPECT_EQ(server.hits("/orders"), 20u) << "no repetition after a failed renewal";
  EXPECT_TRUE(client->hasSavedSession());
  EXPECT_EQ(storedRefresh(*client), "r1");

  // The failed renewal is over: the next refusal starts a new one.
  server.on("POST", "/auth/refresh", Answer::empty(502));
  // The handler now answers 502 with no body, so the next 401 starts a second renewal. Its failure
  // carries the generic status text for 502.
  const DorvikError again = dorvikErrorOf(client->request("/orders"));
  EXPECT_EQ(again.message(), texts::serverStatus(502));
  EXPECT_EQ(server.hits("/auth/refresh"), 2u);
  async::runBlocking(client->logout());
}

// The three passes cover refusal by 401, refusal by 403, and a store whose removal stays locked.
TEST(Renewal, ARefreshTokenRefusedAsRevokedOrReusedEndsTheSessionInOneStep) {
  // 401 and 403 alike; a keyring that stays locked keeps the refused token, withdrawn.
  for (const auto& [status, removal] : {std::pair{401, MemoryTokens::Removal::works},
                                        std::pair{403, MemoryTokens::Removal::works},
                                        std::pair{401, MemoryTokens::Removal::locked}}) {
    SCOPED_TRACE(status);
    StandInServer server;
    server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
    server.on("POST", "/auth/refresh", Answer::error(status, "Токен обновления отозван").held());
    server.on("GET", "/orders", acceptOnly("a2"));
    // /late is held so its 401 reaches the client only after the refresh refusal has ended the
    // session.
    server.on("GET", "/late", Answer::error(401, "Токен устарел").held());
    auto tokens = std::make_shared<MemoryTokens>();
    tokens->removal = removal;
    APIClient::Options options;
    options.tokenStore = MemoryTokens::of(tokens);
    auto client = makeClient(server.url(), options);
    std::vector<std::optional<std::string>> savedWhenTold;
    // The callback records what the store held at the moment the session-ended signal fired.
    client->onSessionEnded([&] { savedWhenTold.push_back(tokens->saved); });
    async::runBlocking(client->login("ivan", "secret"));

    std::vector<std::shared_ptr<Outcome<JSONValue>>> outcomes;
    for (int i = 0; i < 5; ++i) outcomes.push_back(start(client->request("/orders")));
    // Restore joins the same pending renewal as the five requests.
    auto restoring = start(client->restore());
    // A request whose 401 comes back only after the refusal: it meets no session, and says nothing of a sign-in.
    auto late = start(client->request("/late"));
    ASSERT_TRUE(spinUntil([&] { return server.hits("/orders") == 5 && server.held("/late") == 1; }));
    spinFor(100ms);
    server.release("/auth/refresh");
    // Restore must finish before /late is released; this order makes the late 401 arrive after the
    // session is gone.
    ASSERT_TRUE(spinUntil([&] { return restoring->done; }));
    server.release("/late");
    ASSERT_TRUE(spinUntil([&] {
      return late->done && std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; });
    }));
    // The waiting requests and the late one fail as cancelled. Only restore gets the "session no
    // longer valid" message.
    for (const auto& o : outcomes) EXPECT_TRUE(o->failedWith<CancelledError>());
    EXPECT_TRUE(late->failedWith<CancelledError>());
    DorvikError e("");
    ASSERT_TRUE(restoring->failedWith(&e));
    EXPECT_EQ(e.message(), "Сессия больше не действует. Войдите снова.");
    EXPECT_EQ(e.status(), 401);
    // Told once, at once: the saved token was still there.
    EXPECT_EQ(savedWhenTold, std::vector<std::optional<std::string>>{"r1"});
    EXPECT_FALSE(client->hasSavedSession());
    // With working removal both fields end empty. With a locked store the token stays saved and is
    // also recorded as withdrawn, yet hasSavedSession is false either way.
    if (removal == MemoryTokens::Removal::works) {
      EXPECT_EQ(tokens->saved, std::nullopt);
      EXPECT_EQ(tokens->withdrawn, std::nullopt);
    } else {
      EXPECT_EQ(tokens->saved, "r1");
      EXPECT_EQ(tokens->withdrawn, "r1");
    }

    // Later requests go out without the dead tokens and send no further renewal.
    const DorvikError later = dorvikErrorOf(client->request("/orders"));
    EXPECT_EQ(later.message(), "Войдите в свою учётную запись.");
    EXPECT_FALSE(server.hitsOn("/orders").back().hasHeader("Authorization"));
    // The dead session starts no new renewal, and the callback was not fired again.
    EXPECT_EQ(server.hits("/auth/refresh"), 1u);
    EXPECT_EQ(savedWhenTold.size(), 1u);
  }
}

// The store already holds r1, but the client never signed in or restored. The test checks it
// renews before sending its first requests, so none goes out without a token.
TEST(Renewal, ASavedSessionWithoutAnAccessTokenRenewsBeforeItsFirstRequest) {
  StandInServer server;
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("logist", "a2", "r2")));
  server.on("GET", "/orders", acceptOnly("a2"));
  server.on("GET", "/depots", acceptOnly("a2"));
  APIClient::Options options;
  auto tokens = std::make_shared<MemoryTokens>();
  tokens->saved = "r1";
  options.tokenStore = MemoryTokens::of(tokens);
  // As after a start without network: the refresh token was read, the session never restored.
  auto client = makeClient(server.url(), options);
  ASSERT_TRUE(client->hasSavedSession());

  // Two requests at once share the single renewal.
  auto orders = start(client->request("/orders"));
  auto depots = start(client->request("/depots"));
  ASSERT_TRUE(spinUntil([&] { return orders->done && depots->done; }));
  EXPECT_TRUE(orders->ok());
  EXPECT_TRUE(depots->ok());
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
  // Each path was hit exactly once and already with a2: no first attempt without a token.
  for (const char* path : {"/orders", "/depots"}) {
    ASSERT_EQ(server.hits(path), 1u) << path;
    EXPECT_EQ(server.hitsOn(path).at(0).header("Authorization"), "Bearer a2") << path;
  }
  EXPECT_EQ(tokens->saved, "r2");
}

// A waiter cancelled while the renewal is held fails alone. The other waiter still gets its answer
// from the same single renewal.
TEST(Renewal, AWaiterThatGivesUpDoesNotStopTheRenewal) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("admin", "a2", "r2")).held());
  server.on("GET", "/orders", acceptOnly("a2"));
  auto client = makeClient(server.url(), transient());
  async::runBlocking(client->login("ivan", "secret"));

  async::CancelToken token;
  auto impatient = start(client->request("/orders"), token);
  auto patient = start(client->request("/orders"));
  ASSERT_TRUE(spinUntil([&] { return server.held("/auth/refresh") == 1 && server.hits("/orders") == 2; }));
  spinFor(100ms);
  // The token is cancelled only after the pause, so the impatient request is already waiting on
  // the renewal when it gives up.
  token.cancel();
  ASSERT_TRUE(spinUntil([&] { return impatient->done; }));
  EXPECT_TRUE(impatient->failedWith<CancelledError>());
  server.release("/auth/refresh");
  ASSERT_TRUE(spinUntil([&] { return patient->done; }));
  EXPECT_TRUE(patient->ok());
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
}

// Five requests and a restore wait on a held renewal, and logout comes while they wait.
TEST(SignOut, DuringARenewalCancelsItsWaitersAndStoresNothing) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/refresh", Answer::json(sessionAnswer("admin", "a2", "r2")).held());
  server.on("POST", "/auth/logout", Answer::json(JSONValue::object({{"ok", true}})));
  server.on("GET", "/orders", acceptOnly("a2"));
  auto client = makeClient(server.url(), APIClient::Options{});
  async::runBlocking(client->login("ivan", "secret"));

  std::vector<std::shared_ptr<Outcome<JSONValue>>> waiters;
  for (int i = 0; i < 5; ++i) waiters.push_back(start(client->request("/orders")));
  auto restoring = start(client->restore());
  ASSERT_TRUE(spinUntil([&] { return server.held("/auth/refresh") == 1 && server.hits("/orders") == 5; }));
  spinFor(100ms);

  // Logout sends r1 (checked below), since the held renewal never delivered r2.
  async::runBlocking(client->logout());
  ASSERT_TRUE(spinUntil([&] {
    return restoring->done && std::all_of(waiters.begin(), waiters.end(), [](const auto& o) { return o->done; });
  }));
  // Every waiter is cancelled, and restore fails too.
  for (const auto& o : waiters) EXPECT_TRUE(o->failedWith<CancelledError>());
  EXPECT_FALSE(restoring->ok());
  server.releaseAll();  // the renewal's answer, should it still find a listener
  spinFor(100ms);

  EXPECT_FALSE(client->hasSavedSession());
  EXPECT_EQ(storedRefresh(*client), std::nullopt);
  // Nothing was retried and no second renewal was sent after the sign-out.
  EXPECT_EQ(server.hits("/auth/refresh"), 1u);
  EXPECT_EQ(server.hits("/orders"), 5u);
  EXPECT_EQ(server.hitsOn("/auth/logout").at(0).body, R"({"refreshToken":"r1"})");
  // Signed out: the next refusal finds nothing to renew with, and nothing carries the old token.
  const DorvikError after = dorvikErrorOf(client->request("/orders"));
  EXPECT_EQ(after.message(), "Войдите в свою учётную запись.");
  EXPECT_EQ(after.status(), 401);
  EXPECT_FALSE(server.hitsOn("/orders").back().hasHeader("Authorization"));
}

// A sign-in makes answers of earlier sign-ins void, both for ordinary requests and for a slower
// login.
TEST(Generation, AnAnswerOfAnEarlierSignInIsDropped) {
  StandInServer server;
  // Each login gets tokens named after the login. Only "slow" is held back.
  server.on("POST", "/auth/login", [](const Hit& hit) {
    const std::string who = hit.json()["login"].string();
    Answer a = Answer::json(sessionAnswer("admin", "access-" + who, "refresh-" + who));
    if (who == "slow") a.held();
    return a;
  });
  server.on("GET", "/report", Answer::json(JSONValue::object({{"owner", "first"}})).held());
  auto client = makeClient(server.url(), APIClient::Options{});
  async::runBlocking(client->login("first", "x"));

  // A request of the first sign-in is answered after the second one.
  auto report = start(client->request("/report"));
  ASSERT_TRUE(spinUntil([&] { return server.held("/report") == 1; }));
  // The second sign-in finishes while /report is still held. The report's answer, released after
  // it, is dropped as cancelled.
  async::runBlocking(client->login("second", "x"));
  server.release("/report");
  ASSERT_TRUE(spinUntil([&] { return report->done; }));
  EXPECT_TRUE(report->failedWith<CancelledError>());

  // A sign-in overtaken by another one stores nothing.
  auto slow = start(client->login("slow", "x"));
  ASSERT_TRUE(spinUntil([&] { return server.held("/auth/login") == 1; }));
  // "third" completes while "slow" is held, so the later answer of "slow" stores nothing. The
  // stored refresh stays refresh-third.
  async::runBlocking(client->login("third", "x"));
  server.release("/auth/login");
  ASSERT_TRUE(spinUntil([&] { return slow->done; }));
  EXPECT_TRUE(slow->failedWith<CancelledError>());
  EXPECT_EQ(storedRefresh(*client), "refresh-third");
  server.on("GET", "/me", acceptOnly("access-third"));
  EXPECT_TRUE(async::runBlocking(client->request("/me"))["ok"].boolValue());
  // Four logins were started. The test only requires the generation to have reached at least four.
  EXPECT_GE(client->generation(), 4);
  async::runBlocking(client->logout());
}

// With no session at all, logout makes no request of any kind.
TEST(SignOut, WithoutATokenSendsNothing) {
  StandInServer server;
  auto client = makeClient(server.url(), APIClient::Options{});
  async::runBlocking(client->logout());
  EXPECT_EQ(server.allHits().size(), 0u);
  EXPECT_FALSE(client->hasSavedSession());
}

// The server is destroyed before logout, so the logout call reaches nothing. The local sign-out
// still clears the session.
TEST(SignOut, WithoutNetworkStillSignsOut) {
  auto server = std::make_unique<StandInServer>();
  server->on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  auto client = makeClient(server->url(), APIClient::Options{});
  async::runBlocking(client->login("ivan", "secret"));
  server.reset();
  async::runBlocking(client->logout());
  EXPECT_FALSE(client->hasSavedSession());
  EXPECT_EQ(storedRefresh(*client), std::nullopt);
}

// If the store cannot remove the saved token, logout fails and leaves everything as it was.
TEST(SignOut, WhileTheSavedTokenCannotBeRemovedNothingChanges) {
  StandInServer server;
  server.on("POST", "/auth/login", Answer::json(sessionAnswer("admin", "a1", "r1")));
  server.on("POST", "/auth/logout", Answer::empty(204));
  server.on("GET", "/me", Answer::json(true));
  auto tokens = std::make_shared<MemoryTokens>();
  APIClient::Options options;
  options.tokenStore = MemoryTokens::of(tokens);
  auto client = makeClient(server.url(), options);
  async::runBlocking(client->login("ivan", "secret"));
  // The generation is kept so the test can show a failed logout does not advance it.
  const std::int64_t generation = client->generation();

  // A locked store yields kKeyringLocked; a failing one yields the message given here.
  for (const auto& [removal, message] :
       {std::pair{MemoryTokens::Removal::locked, APIClient::kKeyringLocked},
        std::pair{MemoryTokens::Removal::fails, "Не удалось удалить сохранённый вход (-2)."}}) {
    tokens->removal = removal;
    EXPECT_EQ(dorvikErrorOf(client->logout()).message(), message);
    // Still signed in, the token still saved, the server not told.
    EXPECT_EQ(tokens->saved, "r1");
    EXPECT_TRUE(client->hasSavedSession());
    EXPECT_EQ(client->generation(), generation);
    EXPECT_EQ(server.hits("/auth/logout"), 0u);
    // Still signed in, so the request carries a1.
    async::runBlocking(client->request("/me"));
    EXPECT_EQ(server.hitsOn("/me").back().header("Authorization"), "Bearer a1");
  }

  // Unlocked: signed out here, then the server is told.
  tokens->removal = MemoryTokens::Removal::works;
  // Once removal works, the token is cleared first and the server is then told with r1.
  async::runBlocking(client->logout());
  EXPECT_EQ(tokens->saved, std::nullopt);
  EXPECT_EQ(server.hitsOn("/auth/logout").at(0).body, R"({"refreshToken":"r1"})");
  async::runBlocking(client->request("/me"));
  EXPECT_FALSE(server.hitsOn("/me").back().hasHeader("Authorization"));
}
