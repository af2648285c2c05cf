// Runs against the real Secret Service of the test session (scripts/with-session.sh); every test uses scopes of
// its own, so tests may run in parallel.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/async/task.h"
#include "core/async/task_group.h"
#include "core/base/errors.h"
#include "core/base/files.h"
#include "core/cache/encrypted_cache.h"
#include "core/json/json_value.h"
#include "core/store/secure_store.h"
#include "support/async_helpers.h"
#include "support/locked_keyring.h"

using namespace dorvik;

// Each cache's worker thread ends by itself after the cache is dropped; when the test process exits first, the
// per-thread state OpenSSL keeps for that thread (its random generator) is still held and the leak checker of the
// sanitizer build would count it. Leaks of our own sealing code are checked by the single-threaded sealing suite.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

namespace {

std::string uniqueScope() {
  g_autofree gchar* uuid = g_uuid_string_random();
  return std::string("https://test.example/api|7|") + uuid + "|3";
}

std::shared_ptr<EncryptedCache> openCache(const std::string& scope) {
  return async::runBlocking(EncryptedCache::open(scope));
}
std::optional<JSONValue> readEntry(const std::shared_ptr<EncryptedCache>& cache, const std::string& name) {
  return async::runBlocking(cache->read(name));
}
void writeEntry(const std::shared_ptr<EncryptedCache>& cache, const JSONValue& value, const std::string& name) {
  async::runBlocking(cache->write(value, name));
}

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return names;
  while (const gchar* name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileBytes(const std::string& path) {
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return "<missing>";
  std::string bytes(data, length);
  g_free(data);
  return bytes;
}
void putFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string entryPath(const std::shared_ptr<EncryptedCache>& cache, const std::string& name) {
  return cache->folder() + "/" + EncryptedCache::entryFileName(name);
}

// Reading must fail with a CacheError carrying a Russian message, and leave the file as it was.
void expectRefused(const std::shared_ptr<EncryptedCache>& cache, const std::string& name, const char* why) {
  const std::string before = fileBytes(entryPath(cache, name));
  try {
    auto value = readEntry(cache, name);
    ADD_FAILURE() << why << ": read gave " << (value ? value->data() : std::string("none"));
  } catch (const CacheError& e) {
    EXPECT_NE(std::string(e.what()).find("Локальные данные повреждены"), std::string::npos) << why;
  }
  EXPECT_EQ(fileBytes(entryPath(cache, name)), before) << why;
}

JSONValue everyShape() {
  JSONArray nested;
  JSONValue deep = JSONValue::array({1});
  for (int i = 0; i < 200; ++i) deep = JSONValue::array({deep});
  return JSONValue::object({
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative", -17.25},
      {"huge", 1.7976931348623157e308},
      {"tiny", 5e-324},
      {"integer", 9007199254740993.0},
      {"empty", ""},
      {"text", "Доставка №5 «Север» — ёлка 🚚"},
      {"controls", std::string("tab\tquote\"back\\slash\nzero\0end", 30)},
      {"emptyArray", JSONValue(JSONArray{})},
      {"emptyObject", JSONValue(JSONObject{})},
      {"mixed", JSONValue::array({nullptr, true, 1, "x", JSONValue::array({2}), JSONValue::object({{"k", "v"}})})},
      {"deep", deep},
      {"keys", JSONValue::object({{"b", 1}, {"a", 2}, {"_nativeID", 3}, {"Я", 4}})},
  });
}

}  // namespace

TEST(EncryptedCache, RoundTripsEveryJsonShape) {
  auto cache = openCache(uniqueScope());
  EXPECT_EQ(readEntry(cache, "planner"), std::nullopt);

  const std::vector<JSONValue> values = {nullptr,
                                         true,
                                         false,
                                         0,
                                         -0.0,
                                         3.5,
                                         1e21,
                                         "",
                                         "строка",
                                         everyShape(),
                                         JSONValue(JSONArray{}),
                                         JSONValue(JSONObject{})};
  for (std::size_t i = 0; i < values.size(); ++i) {
    writeEntry(cache, values[i], "value");
    auto back = readEntry(cache, "value");
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_TRUE(*back == values[i]) << i << ": " << back->data() << " != " << values[i].data();
  }
  // Any text names an entry: the empty one, a request path with a query, Cyrillic.
  for (const std::string& name : {std::string(), std::string("/panel/addresses?limit=20000"), std::string("история")}) {
    writeEntry(cache, JSONValue(name + "!"), name);
  }
  for (const std::string& name : {std::string(), std::string("/panel/addresses?limit=20000"), std::string("история")}) {
    EXPECT_EQ(readEntry(cache, name), std::optional<JSONValue>(JSONValue(name + "!"))) << name;
  }
  EXPECT_TRUE(g_file_test(entryPath(cache, "").c_str(), G_FILE_TEST_EXISTS));
}

TEST(EncryptedCache, AJsonTextIsStoredAsTheValueItWrites) {
  auto cache = openCache(uniqueScope());
  const JSONValue value = everyShape();
  async::runBlocking(cache->writeText(OwnedText(g_strdup(value.data().c_str())), "planner"));
  EXPECT_EQ(readEntry(cache, "planner"), std::optional<JSONValue>(value));
  // Written as text or as a value, an entry is the same sealed file: either replaces the other.
  writeEntry(cache, JSONValue("kept"), "planner");
  EXPECT_EQ(readEntry(cache, "planner"), std::optional<JSONValue>(JSONValue("kept")));
}

TEST(EncryptedCache, NonFiniteNumbersWriteNothing) {
  auto cache = openCache(uniqueScope());
  EXPECT_THROW(writeEntry(cache, JSONValue::array({std::nan("")}), "fresh"), JSONEncodeError);
  EXPECT_FALSE(g_file_test(entryPath(cache, "fresh").c_str(), G_FILE_TEST_EXISTS));
  writeEntry(cache, JSONValue("kept"), "planner");
  EXPECT_THROW(writeEntry(cache, JSONValue(std::numeric_limits<double>::infinity()), "planner"), JSONEncodeError);
  EXPECT_EQ(readEntry(cache, "planner"), std::optional<JSONValue>(JSONValue("kept")));
  EXPECT_EQ(listFolder(cache->folder()), std::vector<std::string>{EncryptedCache::entryFileName("planner")});
}

TEST(EncryptedCache, LaysOutOwnerOnlyFilesNamedByDigests) {
  const std::string scope = uniqueScope();
  auto cache = openCache(scope);
  EXPECT_EQ(cache->folder(),
            std::string(g_get_user_data_dir()) + "/Dorvik/Accounts/" + EncryptedCache::scopeDigest(scope));
  EXPECT_EQ(EncryptedCache::entryFileName(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.sealed");
  EXPECT_EQ(modeOf(cache->folder()), 0700u);

  const JSONValue value = JSONValue::object({{"secretAddress", "ул. Тайная, 1"}});
  writeEntry(cache, value, "addresses");
  const std::string path = entryPath(cache, "addresses");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(listFolder(cache->folder()), std::vector<std::string>{EncryptedCache::entryFileName("addresses")});
  const std::string sealed = fileBytes(path);
  EXPECT_EQ(sealed.size(), 12 + value.data().size() + 16);
  EXPECT_EQ(sealed.find("secretAddress"), std::string::npos);

  // The key is 32 bytes in the secure store, under the scope's account.
  auto key = SecureStore::readSync("cache-" + EncryptedCache::scopeDigest(scope));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 32u);

  // A fresh nonce every time: the same value twice gives two different files, both readable.
  writeEntry(cache, value, "addresses");
  EXPECT_NE(fileBytes(path), sealed);
  EXPECT_EQ(readEntry(cache, "addresses"), std::optional<JSONValue>(value));
}

TEST(EncryptedCache, ScopesKeepTheirOwnFoldersAndKeys) {
  const std::string scope = uniqueScope();
  {
    auto cache = openCache(scope);
    writeEntry(cache, JSONValue("first run"), "planner");
  }
  auto again = openCache(scope);
  EXPECT_EQ(readEntry(again, "planner"), std::optional<JSONValue>(JSONValue("first run")));

  auto other = openCache(scope + " ");
  EXPECT_NE(other->folder(), again->folder());
  EXPECT_EQ(readEntry(other, "planner"), std::nullopt);
  EXPECT_NE(SecureStore::readSync(EncryptedCache::keyAccount(scope)),
            SecureStore::readSync(EncryptedCache::keyAccount(scope + " ")));
}

TEST(EncryptedCache, RefusesDamagedMisplacedAndForeignFiles) {
  auto cache = openCache(uniqueScope());
  const JSONValue plan = JSONValue::object({{"routeDate", "2026-12-08"}, {"orders", JSONValue::array({1, 2, 3})}});
  const JSONValue zones = JSONValue::array({"north", "south"});
  writeEntry(cache, plan, "planner");
  writeEntry(cache, zones, "zones");
  const std::string planPath = entryPath(cache, "planner");
  const std::string zonesPath = entryPath(cache, "zones");
  const std::string planFile = fileBytes(planPath);
  const std::string zonesFile = fileBytes(zonesPath);

  // One changed byte in the nonce, the cipher text or the tag.
  for (std::size_t at : {std::size_t(0), std::size_t(20), planFile.size() - 1}) {
    std::string changed = planFile;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    putFile(planPath, changed);
    expectRefused(cache, "planner", "changed byte");
  }
  // Cut short, below and above the 28 bytes of nonce and tag.
  putFile(planPath, planFile.substr(0, 27));
  expectRefused(cache, "planner", "27 bytes");
  putFile(planPath, planFile.substr(0, planFile.size() - 1));
  expectRefused(cache, "planner", "one byte short");
  putFile(planPath, "");
  expectRefused(cache, "planner", "empty file");

  // Two entries swapped between names: neither reads as the other.
  putFile(planPath, zonesFile);
  putFile(zonesPath, planFile);
  expectRefused(cache, "planner", "zones under the planner's name");
  expectRefused(cache, "zones", "planner under the zones' name");

  // An entry copied from another workspace, under the same name.
  auto other = openCache(uniqueScope());
  writeEntry(other, JSONValue("other workspace"), "planner");
  putFile(planPath, fileBytes(entryPath(other, "planner")));
  expectRefused(cache, "planner", "foreign file");

  // A new write of the name makes it readable again.
  writeEntry(cache, plan, "planner");
  writeEntry(cache, zones, "zones");
  EXPECT_EQ(readEntry(cache, "planner"), std::optional<JSONValue>(plan));
  EXPECT_EQ(readEntry(cache, "zones"), std::optional<JSONValue>(zones));
}

namespace {

JSONValue bulky(int tag) {
  JSONArray rows;
  for (int i = 0; i < 2000; ++i) rows.push_back(JSONValue::object({{"tag", tag}, {"row", i}, {"text", "строка"}}));
  return JSONValue::object({{"tag", tag}, {"rows", JSONValue(std::move(rows))}});
}

async::Task<void> writeMany(std::shared_ptr<EncryptedCache> a, std::shared_ptr<EncryptedCache> b, int count) {
  async::TaskGroup group(count * 2);
  for (int i = 0; i < count; ++i) {
    auto first = a->write(bulky(i), "planner");
    co_await group.add(std::move(first));
    auto second = b->write(bulky(1000 + i), "planner");
    co_await group.add(std::move(second));
  }
  co_await group.wait();
}

}  // namespace

TEST(EncryptedCache, ConcurrentWritesLeaveOneWholeValue) {
  const std::string scope = uniqueScope();
  auto cache = openCache(scope);
  auto second = openCache(scope);  // another actor on the same folder: its writes interleave with the first's
  constexpr int kCount = 25;
  async::runBlocking(writeMany(cache, second, kCount));

  auto value = readEntry(cache, "planner");
  ASSERT_TRUE(value.has_value());
  const int tag = static_cast<int>((*value)["tag"].intValue());
  EXPECT_TRUE((tag >= 0 && tag < kCount) || (tag >= 1000 && tag < 1000 + kCount)) << tag;
  EXPECT_TRUE(*value == bulky(tag));
  EXPECT_EQ(listFolder(cache->folder()), std::vector<std::string>{EncryptedCache::entryFileName("planner")});

  // Through one actor the writes keep their order: the last one stays.
  auto only = openCache(uniqueScope());
  async::runBlocking(writeMany(only, only, 10));
  EXPECT_EQ((*readEntry(only, "planner"))["tag"].intValue(), 1009);
}

TEST(EncryptedCache, LostKeyKeepsTheOldFolderAsideAndStartsAfresh) {
  const std::string scope = uniqueScope();
  const std::string account = EncryptedCache::keyAccount(scope);
  auto cache = openCache(scope);
  const std::string folder = cache->folder();
  writeEntry(cache, JSONValue("old plan"), "planner");
  writeEntry(cache, JSONValue::array({1, 2}), "addresses");
  const std::string oldPlanner = fileBytes(entryPath(cache, "planner"));
  const std::string oldKey = *SecureStore::readSync(account);
  cache.reset();

  SecureStore::writeSync(std::nullopt, account);  // the keyring was reset
  auto fresh = openCache(scope);
  EXPECT_EQ(fresh->folder(), folder);
  EXPECT_TRUE(listFolder(folder).empty());
  EXPECT_EQ(readEntry(fresh, "planner"), std::nullopt);
  auto newKey = SecureStore::readSync(account);
  ASSERT_TRUE(newKey.has_value());
  EXPECT_EQ(newKey->size(), 32u);
  EXPECT_NE(*newKey, oldKey);

  // The old folder is kept whole beside the new one.
  const std::string parent = folder.substr(0, folder.find_last_of('/'));
  const std::string base = folder.substr(folder.find_last_of('/') + 1);
  std::vector<std::string> aside;
  for (const auto& name : listFolder(parent))
    if (name.rfind(base + ".lost-", 0) == 0) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  const std::string kept = parent + "/" + aside[0];
  EXPECT_EQ(listFolder(kept).size(), 2u);
  EXPECT_EQ(fileBytes(kept + "/" + EncryptedCache::entryFileName("planner")), oldPlanner);

  // The workspace works again and keeps its new key on the next opening.
  writeEntry(fresh, JSONValue("new plan"), "planner");
  fresh.reset();
  auto reopened = openCache(scope);
  EXPECT_EQ(readEntry(reopened, "planner"), std::optional<JSONValue>(JSONValue("new plan")));
  EXPECT_EQ(SecureStore::readSync(account), newKey);
  std::size_t lostFolders = 0;
  for (const auto& name : listFolder(parent)) lostFolders += name.rfind(base + ".lost-", 0) == 0;
  EXPECT_EQ(lostFolders, 1u);

  // A key lost while the folder holds no entry just makes a new key; nothing is moved.
  SecureStore::writeSync(std::nullopt, account);
  g_unlink(entryPath(reopened, "planner").c_str());
  reopened.reset();
  auto empty = openCache(scope);
  lostFolders = 0;
  for (const auto& name : listFolder(parent)) lostFolders += name.rfind(base + ".lost-", 0) == 0;
  EXPECT_EQ(lostFolders, 1u);
  EXPECT_EQ(SecureStore::readSync(account)->size(), 32u);
}

// A link (even to another workspace) or another user's folder in the workspace's place is refused with its path,
// nothing in it or behind it touched; folders of ours that others could enter become owner only.
TEST(EncryptedCache, AWorkspaceFolderMustBeTheProgramsOwn) {
  auto other = openCache(uniqueScope());
  writeEntry(other, JSONValue("план другого склада"), "planner");
  const std::string otherEntry = entryPath(other, "planner");
  const std::string otherBytes = fileBytes(otherEntry);
  const std::string accounts = other->folder().substr(0, other->folder().find_last_of('/'));
  const std::string data = accounts.substr(0, accounts.find_last_of('/'));

  for (const bool plantLink : {true, false}) {
    const std::string scope = uniqueScope();
    const std::string folder = accounts + "/" + EncryptedCache::scopeDigest(scope);
    if (plantLink) {
      ASSERT_EQ(symlink(other->folder().c_str(), folder.c_str()), 0);
    } else {
      ASSERT_EQ(g_mkdir(folder.c_str(), 0755), 0);
      putFile(folder + "/" + EncryptedCache::entryFileName("planner"), otherBytes);
      if (chown(folder.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can give a folder to another user";
    }
    const std::string refusal =
        folder + (plantLink ? " стоит ссылка на другую папку." : " принадлежит другому пользователю.");
    EXPECT_THROW(
        try { openCache(scope); } catch (const CacheError& e) {
          EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
          throw;
        },
        CacheError);
    for (const auto& name : listFolder(accounts))
      EXPECT_NE(name.rfind(EncryptedCache::scopeDigest(scope) + ".lost-", 0), 0u) << "put aside: " << name;
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{EncryptedCache::entryFileName("planner")});
    EXPECT_EQ(fileBytes(otherEntry), otherBytes);
  }

  // Made open to everyone before the program came: owner only after it opens a workspace.
  const std::string scope = uniqueScope();
  const std::string folder = accounts + "/" + EncryptedCache::scopeDigest(scope);
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  for (const std::string& open : {data, accounts, folder}) ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  openCache(scope);
  for (const std::string& own : {data, accounts, folder}) EXPECT_EQ(modeOf(own), 0700u) << own;
}

TEST(EncryptedCache, CancelledCallsEndWithCancellation) {
  auto cache = openCache(uniqueScope());
  async::CancelToken token;
  token.cancel();
  EXPECT_THROW(async::runBlocking(cache->read("planner"), token), CancelledError);
  EXPECT_THROW(async::runBlocking(cache->write(JSONValue(1), "planner"), token), CancelledError);
  EXPECT_THROW(async::runBlocking(EncryptedCache::open(uniqueScope()), token), CancelledError);
}

namespace {

std::string selfPath() {
  g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  return self ? self : "";
}

std::vector<std::string> lostFoldersOf(const std::string& folder) {
  const std::string parent = folder.substr(0, folder.find_last_of('/'));
  const std::string base = folder.substr(folder.find_last_of('/') + 1);
  std::vector<std::string> lost;
  for (const auto& name : listFolder(parent))
    if (name.rfind(base + ".lost-", 0) == 0) lost.push_back(name);
  return lost;
}

}  // namespace

// Runs in a D-Bus session and keyring of its own (started below), whose login keyring it locks. This process
// holds the name of the keyring's password prompter without answering it, so every request to unlock is
// declined as by a user who closes the password dialog.
TEST(LockedKeyring, Child) {
  if (!g_getenv("DORVIK_LOCKED_KEYRING_CHILD")) GTEST_SKIP() << "runs only as the child of NothingMovesWhileLocked";
  const std::string scope = uniqueScope();
  std::string folder;
  {
    auto cache = openCache(scope);
    folder = cache->folder();
    writeEntry(cache, JSONValue("the user's plan"), "planner");
  }
  const std::string planner = fileBytes(folder + "/" + EncryptedCache::entryFileName("planner"));

  SecretCollection* login = dorvik::testing::lockLoginKeyring();
  ASSERT_NE(login, nullptr);

  const std::string locked = "Связка ключей заблокирована. Разблокируйте её и повторите попытку.";
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      openCache(scope);
      ADD_FAILURE() << "opened with the keyring locked";
    } catch (const DorvikError& e) {
      EXPECT_EQ(e.message(), locked);
    }
  }
  try {
    (void)SecureStore::readSync("never-written");
    ADD_FAILURE() << "an account read as absent with the keyring locked";
  } catch (const DorvikError& e) {
    EXPECT_EQ(e.message(), locked);
  }
  // Nor can anything be removed from it, or said to be absent.
  const std::string key = EncryptedCache::keyAccount(scope);
  EXPECT_EQ(SecureStore::removeSync(key), SecureStore::Removal::locked);
  EXPECT_EQ(SecureStore::removeSync("never-written"), SecureStore::Removal::locked);
  // Nothing moved, nothing replaced.
  EXPECT_TRUE(lostFoldersOf(folder).empty());
  EXPECT_EQ(fileBytes(folder + "/" + EncryptedCache::entryFileName("planner")), planner);
  EXPECT_TRUE(secret_collection_get_locked(login));

  // Unlocked again with the keyring's password (as at the next login), the workspace opens with what it held.
  dorvik::testing::unlockWithPassword(login);
  auto reopened = openCache(scope);
  EXPECT_EQ(readEntry(reopened, "planner"), std::optional<JSONValue>(JSONValue("the user's plan")));
  EXPECT_TRUE(lostFoldersOf(folder).empty());
  EXPECT_EQ(SecureStore::removeSync("never-written"), SecureStore::Removal::absent);
  g_object_unref(login);
}

TEST(LockedKeyring, NothingMovesWhileLocked) {
  const auto child = dorvik::testing::runInOwnKeyring("LockedKeyring.Child", "DORVIK_LOCKED_KEYRING_CHILD");
  EXPECT_TRUE(child.passed) << child.output;
}

TEST(EncryptedCache, ANamedPipeInPlaceOfAnEntryIsRefusedWithoutWaiting) {
  auto cache = openCache(uniqueScope());
  const std::string path = entryPath(cache, "planner");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  auto read = dorvik::testing::start(cache->read("planner"));
  const bool answered = dorvik::testing::spinUntil([&] { return read->done; }, std::chrono::seconds(5));
  if (!answered) {
    // Let the stuck read go: a writer that closes at once ends it.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    dorvik::testing::spinUntil([&] { return read->done; });
  }
  ASSERT_TRUE(answered) << "the read waited for a writer of the pipe";
  EXPECT_TRUE(read->failedWith<CacheError>());
  // Written again, the entry is a file once more.
  g_unlink(path.c_str());
  writeEntry(cache, JSONValue("plan"), "planner");
  EXPECT_EQ(readEntry(cache, "planner"), std::optional<JSONValue>(JSONValue("plan")));
}

namespace {

// How many trials the tests of several processes run; DORVIK_PROCESS_TRIALS asks for more (a measurement).
int processTrials(int fallback) {
  const char* asked = g_getenv("DORVIK_PROCESS_TRIALS");
  return asked ? std::max(1, std::atoi(asked)) : fallback;
}

JSONValue numberedPlan(int sequence) {
  JSONArray rows;
  for (int i = 0; i < 20000; ++i) rows.push_back(JSONValue::object({{"row", i}, {"text", "заказ доставки"}}));
  return JSONValue::object({{"sequence", sequence}, {"rows", JSONValue(std::move(rows))}});
}

}  // namespace

// The writing half of KilledWritesLoseNothingAndLeaveNothingBehind: replaces "planner" again and again, and
// prints the sequence number of every write that has returned.
TEST(CacheProcesses, Writer) {
  const char* scope = g_getenv("DORVIK_CACHE_WRITER_SCOPE");
  if (!scope) GTEST_SKIP() << "runs only as the child of KilledWritesLoseNothingAndLeaveNothingBehind";
  auto cache = openCache(scope);
  std::printf("ready\n");
  std::fflush(stdout);
  for (int sequence = 1;; ++sequence) {
    writeEntry(cache, numberedPlan(sequence), "planner");
    std::printf("%d\n", sequence);
    std::fflush(stdout);
  }
}

TEST(CacheProcesses, KilledWritesLoseNothingAndLeaveNothingBehind) {
  const std::string scope = uniqueScope();
  std::string folder;
  {
    auto cache = openCache(scope);  // the key exists before the writers start
    folder = cache->folder();
    writeEntry(cache, numberedPlan(0), "planner");
  }
  const int trials = processTrials(12);
  int lost = 0, stale = 0, unreadable = 0;
  std::mt19937 random(20261209);
  const std::string self = selfPath();
  for (int trial = 0; trial < trials; ++trial) {
    gchar** env = g_environ_setenv(g_get_environ(), "DORVIK_CACHE_WRITER_SCOPE", scope.c_str(), TRUE);
    const gchar* argv[] = {self.c_str(), "--gtest_filter=CacheProcesses.Writer", nullptr};
    GPid pid = 0;
    gint out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                         nullptr, &pid, nullptr, &out, nullptr, nullptr));
    g_strfreev(env);
    // Killed at some moment of its writing, from the first write to the fourth or so.
    std::string printed;
    char buffer[4096];
    while (printed.find("ready\n") == std::string::npos) {
      const ssize_t got = ::read(out, buffer, sizeof buffer);
      ASSERT_GT(got, 0) << "the writer ended before it was ready";
      printed.append(buffer, static_cast<std::size_t>(got));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    for (ssize_t got; (got = ::read(out, buffer, sizeof buffer)) > 0;)
      printed.append(buffer, static_cast<std::size_t>(got));
    ::close(out);
    int confirmed = 0;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line != "ready") confirmed = std::max(confirmed, std::atoi(line.c_str()));

    // Opened again, the cache holds the last write that returned, or a later one, and no temporary file.
    auto cache = openCache(scope);
    try {
      const std::optional<JSONValue> plan = readEntry(cache, "planner");
      if (!plan || (*plan)["sequence"].intValue() < confirmed) ++lost;
    } catch (const std::exception&) {
      ++unreadable;
    }
    for (const std::string& name : listFolder(folder)) stale += files::isTemporaryName(name);
  }
  std::printf("%d writers killed: %d lost, %d unreadable, %d temporary files left after reopening\n", trials, lost,
              unreadable, stale);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(stale, 0);
}

// One half of TwoProcessesOpeningANewWorkspaceAtOnceShareOneKey: opens the workspace when told, and writes an
// entry of its own.
TEST(CacheProcesses, Opener) {
  const char* scope = g_getenv("DORVIK_CACHE_OPENER_SCOPE");
  if (!scope) GTEST_SKIP() << "runs only as a child of TwoProcessesOpeningANewWorkspaceAtOnceShareOneKey";
  const gint64 at = g_ascii_strtoll(g_getenv("DORVIK_CACHE_OPENER_AT"), nullptr, 10);
  while (g_get_real_time() < at) g_usleep(200);
  auto cache = openCache(scope);
  writeEntry(cache, JSONValue(g_getenv("DORVIK_CACHE_OPENER_NAME")), g_getenv("DORVIK_CACHE_OPENER_NAME"));
}

TEST(CacheProcesses, TwoProcessesOpeningANewWorkspaceAtOnceShareOneKey) {
  const int trials = processTrials(30);
  constexpr int kAtOnce = 6;  // trials run side by side, each a workspace of its own
  int unreadable = 0;
  const std::string self = selfPath();
  for (int done = 0; done < trials; done += kAtOnce) {
    const std::string at = std::to_string(g_get_real_time() + 400000);
    std::vector<std::string> scopes;
    std::vector<GPid> children;
    for (int trial = done; trial < std::min(trials, done + kAtOnce); ++trial) {
      scopes.push_back(uniqueScope());
      for (const char* name : {"first", "second"}) {
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "DORVIK_CACHE_OPENER_SCOPE", scopes.back().c_str(), TRUE);
        env = g_environ_setenv(env, "DORVIK_CACHE_OPENER_AT", at.c_str(), TRUE);
        env = g_environ_setenv(env, "DORVIK_CACHE_OPENER_NAME", name, TRUE);
        const gchar* argv[] = {self.c_str(), "--gtest_filter=CacheProcesses.Opener", nullptr};
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), env,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                                  &pid, nullptr));
        g_strfreev(env);
        children.push_back(pid);
      }
    }
    for (GPid pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      g_spawn_close_pid(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const std::string& scope : scopes) {
      auto cache = openCache(scope);
      for (const char* name : {"first", "second"}) {
        try {
          if (readEntry(cache, name) != std::optional<JSONValue>(JSONValue(name))) ++unreadable;
        } catch (const std::exception&) {
          ++unreadable;
        }
      }
    }
  }
  std::printf("%d trials of two processes opening one new workspace: %d entries unreadable\n", trials, unreadable);
  EXPECT_EQ(unreadable, 0);
}
