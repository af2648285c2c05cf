#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "core/api/failure.h"
#include "core/api/transport_error.h"
#include "core/async/sleep.h"
#include "core/base/errors.h"
#include "shell/toolkit/screen_data.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace std::chrono_literals;
using dorvik::testing::spinFor;
using dorvik::testing::spinUntil;
using dorvik::testing::start;

namespace {

// A gateway whose answers the test hands out one by one, in any order.
struct FakeGateway {
  struct Pending {
    bool done = false;
    std::optional<JSONValue> answer;
    std::exception_ptr error;
    std::string path, method;
    std::optional<JSONValue> body;
  };
  std::vector<std::shared_ptr<Pending>> requests;
  std::string generation = "g1";
  bool offline = false;

  static async::Task<JSONValue> wait(std::shared_ptr<Pending> pending) {
    while (!pending->done) co_await async::sleepFor(1ms);
    if (pending->error) std::rethrow_exception(pending->error);
    co_return *pending->answer;
  }

  ScreenSource source() {
    return ScreenSource{[this] { return generation; },
                        [this](std::string path, std::string method, std::optional<JSONValue> body) {
                          auto pending = std::make_shared<Pending>();
                          pending->path = std::move(path);
                          pending->method = std::move(method);
                          pending->body = std::move(body);
                          requests.push_back(pending);
                          return wait(pending);
                        },
                        [this] { return offline; }};
  }
  void answer(std::size_t i, JSONValue value) {
    requests.at(i)->answer = std::move(value);
    requests.at(i)->done = true;
  }
  void fail(std::size_t i, std::exception_ptr error) {
    requests.at(i)->error = std::move(error);
    requests.at(i)->done = true;
  }
};

std::exception_ptr refusal(const char* text) { return std::make_exception_ptr(DorvikError(text, 400)); }

}  // namespace

TEST(ScreenData, OnlyTheNewestLoadCounts) {
  FakeGateway server;
  auto state = ScreenData::create();
  auto first = start(state->load("/a", server.source()));
  auto second = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
  EXPECT_EQ(server.requests[0]->method, "GET");
  EXPECT_TRUE(state->loading());
  // The older answer arrives first and is dropped; loading stays on for the newer load.
  server.answer(0, JSONValue("old"));
  ASSERT_TRUE(spinUntil([&] { return first->done; }));
  EXPECT_TRUE(state->value().isNull());
  EXPECT_TRUE(state->loading());
  server.answer(1, JSONValue("new"));
  ASSERT_TRUE(spinUntil([&] { return second->done; }));
  EXPECT_EQ(state->value(), JSONValue("new"));
  EXPECT_FALSE(state->loading());
  // An older failure arriving after the newer answer changes nothing either.
  auto third = start(state->load("/a", server.source()));
  auto fourth = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 4; }));
  server.answer(3, JSONValue("newest"));
  ASSERT_TRUE(spinUntil([&] { return fourth->done; }));
  server.fail(2, refusal("Ошибка"));
  ASSERT_TRUE(spinUntil([&] { return third->done; }));
  EXPECT_EQ(state->value(), JSONValue("newest"));
  EXPECT_FALSE(state->issue());
}

TEST(ScreenData, AFailureKeepsTheOldValueAndAReloadKeepsTheOldLine) {
  FakeGateway server;
  auto state = ScreenData::create();
  auto a = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
  server.answer(0, JSONValue::object({{"photoProof", true}}));
  ASSERT_TRUE(spinUntil([&] { return a->done; }));
  auto b = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
  server.fail(1, refusal("Сервер недоступен."));
  ASSERT_TRUE(spinUntil([&] { return b->done; }));
  EXPECT_EQ(state->issue(), "Сервер недоступен.");
  EXPECT_TRUE(state->value()["photoProof"].boolValue());
  // Same workspace: the value and the line stay visible while the next load runs.
  auto c = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 3; }));
  EXPECT_TRUE(state->loading());
  EXPECT_EQ(state->issue(), "Сервер недоступен.");
  EXPECT_FALSE(state->value().isNull());
  server.answer(2, JSONValue("ok"));
  ASSERT_TRUE(spinUntil([&] { return c->done; }));
  EXPECT_FALSE(state->issue());
}

TEST(ScreenData, OlderGenerationsAreDroppedAndANewWorkspaceStartsEmpty) {
  FakeGateway server;
  auto state = ScreenData::create();
  auto a = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
  server.answer(0, JSONValue("first"));
  ASSERT_TRUE(spinUntil([&] { return a->done; }));
  state->setIssue("старое");
  // The workspace changes while a load waits: its answer is dropped.
  auto b = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
  server.generation = "g2";
  server.answer(1, JSONValue("stale"));
  ASSERT_TRUE(spinUntil([&] { return b->done; }));
  EXPECT_EQ(state->value(), JSONValue("first"));
  EXPECT_FALSE(state->loading());
  // A failure of an older generation leaves no line.
  auto c = start(state->load("/a", server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 3; }));
  // The load under g2 cleared the previous workspace's value and line before sending.
  EXPECT_TRUE(state->value().isNull());
  EXPECT_FALSE(state->issue());
  server.generation = "g3";
  server.fail(2, refusal("Ошибка"));
  ASSERT_TRUE(spinUntil([&] { return c->done; }));
  EXPECT_FALSE(state->issue());
}

TEST(ScreenData, ACancelledLoadShowsNothing) {
  FakeGateway server;
  auto state = ScreenData::create();
  async::CancelToken token;
  auto a = start(state->load("/a", server.source()), token);
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
  token.cancel();
  ASSERT_TRUE(spinUntil([&] { return a->done; }));
  EXPECT_FALSE(state->issue());
  EXPECT_FALSE(state->loading());
  EXPECT_TRUE(state->value().isNull());
}

TEST(ScreenData, NoWriteWhileSaving) {
  FakeGateway server;
  auto state = ScreenData::create();
  state->setValue(JSONValue("kept"));
  state->setIssue("старое");
  auto first = start(state->write("/d/settings", "PATCH", JSONValue::object({{"photoProof", true}}), server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
  EXPECT_TRUE(state->saving());
  EXPECT_EQ(server.requests[0]->method, "PATCH");
  EXPECT_EQ(*server.requests[0]->body, JSONValue::object({{"photoProof", true}}));
  auto second = start(state->write("/d/settings", "PATCH", JSONValue::object({}), server.source()));
  ASSERT_TRUE(spinUntil([&] { return second->done; }));
  EXPECT_FALSE(*second->value);
  EXPECT_EQ(server.requests.size(), 1u);
  EXPECT_TRUE(state->saving());
  server.answer(0, JSONValue("ignored"));
  ASSERT_TRUE(spinUntil([&] { return first->done; }));
  EXPECT_TRUE(*first->value);
  EXPECT_FALSE(state->saving());
  EXPECT_FALSE(state->issue());
  EXPECT_EQ(state->value(), JSONValue("kept"));
}

TEST(ScreenData, AWriteFailsOrOutlivesItsWorkspace) {
  FakeGateway server;
  auto state = ScreenData::create();
  auto failed = start(state->write("/x", "POST", JSONValue(), server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
  server.fail(0, refusal("Пример доступен только для просмотра."));
  ASSERT_TRUE(spinUntil([&] { return failed->done; }));
  EXPECT_FALSE(*failed->value);
  EXPECT_EQ(state->issue(), "Пример доступен только для просмотра.");
  auto late = start(state->write("/x", "POST", JSONValue(), server.source()));
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
  server.generation = "g2";
  server.answer(1, JSONValue());
  ASSERT_TRUE(spinUntil([&] { return late->done; }));
  EXPECT_FALSE(*late->value);
  EXPECT_EQ(state->issue(), "Пример доступен только для просмотра.");
  EXPECT_FALSE(state->saving());
}

// A write whose answer was lost may have been stored: it says so, in the words of what it did (a record added, one
// deleted, a setting that may simply be sent again), where a request that never reached the server (or a refusal)
// keeps its own message.
TEST(ScreenData, AWriteWhoseAnswerWasLostMayHaveBeenStored) {
  using Code = TransportError::Code;
  const auto busy = [] { return std::make_exception_ptr(DorvikError("Сервер перегружен.", 503)); };
  const std::tuple<std::exception_ptr, const char*, WriteKind, std::string> cases[] = {
      {std::make_exception_ptr(TransportError(Code::TimedOut)), "POST", WriteKind::record,
       std::string("Сервер не ответил вовремя. ") + kMaybeSaved},
      {std::make_exception_ptr(TransportError(Code::NetworkConnectionLost)), "POST", WriteKind::record,
       std::string("Соединение с сервером прервалось. ") + kMaybeSaved},
      {busy(), "POST", WriteKind::record, std::string("Сервер перегружен. ") + kMaybeSaved},
      {busy(), "DELETE", WriteKind::record, std::string("Сервер перегружен. ") + kMaybeDeleted},
      {busy(), "PATCH", WriteKind::setting, std::string("Сервер перегружен. ") + kMaybeChanged},
      {std::make_exception_ptr(TransportError(Code::CannotConnectToHost)), "POST", WriteKind::record,
       "Не удалось подключиться к серверу."},
      {std::make_exception_ptr(TransportError(Code::NotConnectedToInternet)), "PATCH", WriteKind::setting,
       "Нет подключения к сети."},
      {refusal("Такая запись уже есть."), "POST", WriteKind::record, "Такая запись уже есть."},
  };
  for (const auto& [failure, method, kind, message] : cases) {
    FakeGateway server;
    auto state = ScreenData::create();
    auto write = start(state->write("/staff/people", method, JSONValue::object({}), server.source(), kind));
    ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
    server.fail(0, failure);
    ASSERT_TRUE(spinUntil([&] { return write->done; }));
    EXPECT_EQ(state->issue(), message);
  }
}

// A new record whose answer was lost: the list is read again until the server answers.
TEST(ScreenData, ANewRecordWhoseAnswerWasLostIsReadBackOnceTheServerAnswers) {
  FakeGateway server;
  auto state = ScreenData::create();
  state->setReconnectPeriod(5ms);
  const JSONValue before = JSONValue::object({{"people", JSONValue::array({"Анна"})}});
  const JSONValue after = JSONValue::object({{"people", JSONValue::array({"Анна", "Борис"})}});
  auto load = start(state->load("/staff/people", server.source()));
  server.answer(0, before);
  ASSERT_TRUE(spinUntil([&] { return load->done; }));

  auto post = [&] { return start(state->write("/staff/people", "POST", JSONValue::object({}), server.source())); };
  auto lost = post();
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
  server.offline = true;
  server.fail(1, std::make_exception_ptr(TransportError(TransportError::Code::NetworkConnectionLost)));
  ASSERT_TRUE(spinUntil([&] { return lost->done; }));
  EXPECT_EQ(state->issue(), std::string("Соединение с сервером прервалось. ") + kMaybeSaved);

  // Read again from the saved copy while offline, then from the server: the record is there, and the reading stops.
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 3; }));
  EXPECT_EQ(server.requests[2]->method, "GET");
  server.answer(2, before);
  ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 4; }));
  server.offline = false;
  server.answer(3, after);
  ASSERT_TRUE(spinUntil([&] { return state->value() == after; }));
}

// Blanks, phone forms, a login's case, a number for its text, phones in another order: the server's own forms still
// find the record sent; one member changed in any other way is another record.
TEST(ScreenData, ARecordTheServerNormalisedIsFoundAndNoOtherRecordIs) {
  const JSONValue sent = JSONValue::object(
      {{"fullName", "  Иван   Петров "}, {"login", "Ivan.Petrov"}, {"phone", "8 (900) 123-45-67"},
       {"note", "Вход\r\nсо двора "}, {"places", "2"}, {"isBlocked", false}, {"password", "секрет-123"},
       {"phones", JSONValue::array({"8 900 000-00-01", "+7 495 111 22 33"})}});
  const JSONValue stored = JSONValue::object(
      {{"id", "p9"}, {"fullName", "Иван Петров"}, {"login", "ivan.petrov"}, {"phone", "+79001234567"},
       {"note", "Вход\nсо двора"}, {"places", 2}, {"isBlocked", JSONValue()},
       {"phones", JSONValue::array({"74951112233", "79000000001"})}});
  const std::tuple<const char*, JSONValue, bool> cases[] = {
      {"fullName", "Иван\u00a0Петров", true},  {"phone", "900 123 45 67", true},
      {"fullName", "иван петров", false},      {"fullName", "ИванПетров", false},
      {"note", "Вход со двора", false},        {"login", JSONValue(), false},
      {"phone", "+1 900 123 45 67", false},    {"phone", "+79001234568", false},
      {"isBlocked", true, false},              {"places", 3, false},
      {"phones", JSONValue::array({"79000000001", "79000000001"}), false}};
  EXPECT_EQ(storedCreate({stored}, sent, {}), 0u);
  for (const auto& [key, value, found] : cases) {
    JSONValue listed = stored;
    listed.set(key, value);
    EXPECT_EQ(storedCreate({listed}, sent, {}).has_value(), found) << key << " " << value.data();
  }
  // A row listed before the create went out is not the one it made; a row sharing nothing with it is not either.
  EXPECT_FALSE(storedCreate({stored}, sent, {JSONValue::object({{"id", "p9"}})}));
  EXPECT_FALSE(storedCreate({JSONValue::object({{"id", "p9"}, {"password", "секрет-123"}})}, sent, {}));
}

// A wait for the connection ends with its loader, dropped while it sleeps or reads: its source is not asked again.
TEST(ScreenData, AWaitForTheConnectionEndsWithItsLoader) {
  for (const bool duringRead : {false, true}) {
    SCOPED_TRACE(duringRead ? "dropped while its read runs" : "dropped while it sleeps");
    FakeGateway server;
    auto state = ScreenData::create();
    state->setReconnectPeriod(20ms);
    std::weak_ptr<ScreenData> loader = state;
    int touched = 0;  // calls of the source once the loader went
    ScreenSource source = server.source();
    source.generation = [&, inner = source.generation] { return (touched += loader.expired()), inner(); };
    source.offline = [&, inner = source.offline] { return (touched += loader.expired()), inner(); };
    start(state->load("/people", source));
    server.answer(0, JSONValue::object({}));
    auto lost = start(state->write("/people", "POST", JSONValue::object({}), source));
    server.offline = true;
    server.fail(1, std::make_exception_ptr(TransportError(TransportError::Code::NetworkConnectionLost)));
    ASSERT_TRUE(spinUntil([&] { return lost->done && server.requests.size() == (duringRead ? 3u : 2u); }));
    state.reset();
    server.offline = false;
    if (duringRead) server.answer(2, JSONValue::object({}));
    spinFor(100ms);
    EXPECT_TRUE(loader.expired());
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(server.requests.size(), duringRead ? 3u : 2u);
  }
}

// After a lost create, a press for the same record is looked for in the list read anew (stored: nothing sent;
// absent: told once, then sent; only the saved copy: nothing sent), or without a list held back once. A different
// record goes out at once; a row listed before the create is not it.
TEST(ScreenData, ASecondCreateOfTheSameRecordAfterALostAnswerIsLookedForFirst) {
  const JSONValue sent = JSONValue::object({{"name", "Кофейня «Зёрна» "}, {"phone", "+7 900 000-00-01"}});
  const JSONValue other = JSONValue::object({{"name", "Булочная"}, {"phone", "+7 900 000-00-02"}});
  const JSONValue before = JSONValue::object({{"id", "c1"}, {"name", "Кофейня «Зёрна»"}, {"phone", "79000000001"}});
  const JSONValue stored = JSONValue::object({{"id", "c2"}, {"name", "Кофейня «Зёрна»"}, {"phone", "79000000001"}});
  const auto list = [](JSONArray rows) { return JSONValue::object({{"clients", JSONValue(std::move(rows))}}); };
  using Methods = std::vector<std::string>;
  struct Case {  // the list's answer; the requests of the second and third press, the issue after the second
    const char* what;
    JSONValue again;
    bool listed;
    JSONValue answer;
    bool offline;
    Methods second, third;
    std::optional<std::string> issue;
  };
  const Case cases[] = {
      {"no list: asked once", sent, false, {}, false, {}, {"POST"}, kResendAsked},
      {"no list: another record", other, false, {}, false, {"POST"}, {"POST"}, std::nullopt},
      {"listed: stored", sent, true, list({before, stored}), false, {"GET"}, {"POST"}, std::nullopt},
      {"listed: absent", sent, true, list({before}), false, {"GET"}, {"GET", "POST"}, kNotListedResend},
      {"listed: saved copy", sent, true, list({before, stored}), true, {"GET"}, {"GET"}, kCannotCheck},
      {"listed: another record", other, true, list({before}), false, {"POST"}, {"POST"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGateway server;
    auto state = ScreenData::create();
    state->setReconnectPeriod(std::chrono::hours(1));
    // A press, its requests answered as they come: the first (the lost create) with a 503, a GET with the list.
    auto press = [&](const JSONValue& body) {
      const auto rows = [](const JSONValue& a) { return a["clients"].array(); };
      auto listing = c.listed ? std::optional(Listing{"/panel/clients", rows, JSONArray{before}, body}) : std::nullopt;
      const std::size_t first = server.requests.size();
      auto done = start(state->write("/panel/clients", "POST", body, server.source(), WriteKind::record, {}, listing));
      for (std::size_t i = first; spinUntil([&] { return done->done || server.requests.size() > i; }); ++i) {
        if (done->done) break;
        server.offline = c.offline;
        if (i == 0)
          server.fail(i, std::make_exception_ptr(DorvikError("Сервер перегружен.", 503)));
        else
          server.answer(i, server.requests[i]->method == "GET" ? c.answer : JSONValue::object({}));
      }
      Methods methods;
      for (std::size_t i = first; i < server.requests.size(); ++i) methods.push_back(server.requests[i]->method);
      return methods;
    };
    ASSERT_EQ(press(sent), Methods{"POST"});
    EXPECT_EQ(press(c.again), c.second);
    EXPECT_EQ(state->issue(), c.issue);
    EXPECT_EQ(press(c.again), c.third);
  }
}

TEST(ScreenData, EqualWritesNotifyNobody) {
  auto state = ScreenData::create();
  int count = 0;
  auto connection = state->observe([&](ScreenData::Property) { ++count; });
  state->setValue(JSONValue::object({{"a", 1}}));
  state->setValue(JSONValue::object({{"a", 1}}));
  state->setIssue("x");
  state->setIssue("x");
  EXPECT_EQ(count, 2);
}
