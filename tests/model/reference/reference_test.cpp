// The reference data refresh against the stand-in server with the real planner engine, a real workspace cache
// and the Secret Service of the test session: the lists, the address index, the plan's depot and the upload it
// starts; the offline path with the cached zones; a stale refresh; the demo.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "model/app_model.h"
#include "support/async_helpers.h"
#include "support/faulty_components.h"
#include "support/stand_in_server.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;

namespace {

const char* const kOffline = "Нет связи с сервером. Работаем с сохранёнными адресами.";
const char* const kTverskaya = "Москва, Тверская улица, 6";

JSONValue zone(const char* name) {
  return JSONValue::object({{"name", name},
                            {"color", "#3366ff"},
                            {"points", JSONValue::array({JSONValue::array({55.7, 37.5}), JSONValue::array({55.8, 37.6}),
                                                         JSONValue::array({55.7, 37.7})})}});
}

const JSONValue kDepots = JSONValue::array({
    JSONValue::object({{"id", "d1"}, {"name", "Север"}, {"lat", 55.85}, {"lon", 37.6}}),
    JSONValue::object({{"id", "d2"},
                       {"name", "Юг"},
                       {"lat", "55,62"},
                       {"lon", 37.61},
                       {"windowFrom", "08:00"},
                       {"windowTo", "20:00"}}),
    JSONValue::object({{"id", "d3"}, {"name", "Без координат"}}),
});
const JSONValue kAddressRow = JSONValue::object(
    {{"key", "s-tver"}, {"address", kTverskaya}, {"lat", 55.7606}, {"lon", 37.6095}, {"source", "file"}});

class ReferenceWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<StandInServer>();
    model = AppModel::create();
    engine = async::runBlocking(PlannerEngine::create());
    cache = freshCache();
    model->setEngine(engine);
    model->setCache(cache);
    model->setApi(signedInClient(*server));
    model->setUser(JSONValue::object({{"role", "logist"}, {"depotId", "d2"}}));
    scriptAddressUpload(*server);
  }
  void refresh() { async::runBlocking(model->refreshReferenceData()); }
  std::optional<JSONValue> cached(const std::string& name) { return async::runBlocking(cache->read(name)); }
  std::string identity(const std::string& address) {
    return async::runBlocking(engine->run("addressIdentity", JSONValue::object({{"address", address}})))["key"]
        .string();
  }

  std::unique_ptr<StandInServer> server;
  std::shared_ptr<AppModel> model;
  std::shared_ptr<PlannerEngine> engine;
  std::shared_ptr<EncryptedCache> cache;
};

}  // namespace

TEST_F(ReferenceWorkspace, FillsTheListsAndIndexGivesThePlanItsDepotAndUploadsTheWaitingCorrections) {
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Центр")}));
  const JSONValue correction = JSONValue::object({{"key", "s-arbat"},
                                                  {"address", "Москва, улица Арбат, 10"},
                                                  {"lat", 55.7502},
                                                  {"lon", 37.5932},
                                                  {"source", "manual"},
                                                  {"quality", "manual"},
                                                  {"pinned", true},
                                                  {"clientName", "Офис"},
                                                  {"clientNames", JSONValue::array({"Офис"})}});
  model->setPendingAddresses({{"arbat", correction}});
  model->setOffline(true);
  model->setStatus("Прежний");

  refresh();

  for (const char* path : {"/depots", "/panel/addresses", "/panel/zones"}) EXPECT_EQ(server->hits("GET", path), 1u);
  EXPECT_EQ(server->hitsOn("/panel/addresses")[0].query, "limit=20000");
  ASSERT_EQ(model->depots().size(), 3u);
  EXPECT_EQ(model->depots()[1].id(), "d2");
  EXPECT_EQ(model->depots()[2].value["name"].string(), "Без координат");
  EXPECT_EQ(model->zones(), (std::vector<JSONValue>{zone("Центр")}));
  EXPECT_EQ(cached("zones"), JSONValue::array({zone("Центр")}));
  EXPECT_EQ(cached("depots"), kDepots);

  // The index comes from the engine under the address key; the upload then adds the correction.
  const std::string key = identity(kTverskaya);
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(model->addressIndex().count(key));
  EXPECT_EQ(model->addressIndex().at(key), kAddressRow);
  EXPECT_EQ(model->addressIndex().at("arbat"), correction);

  // The plan had no depot: the user's own, its latitude text handed on for the engine to read.
  const JSONValue depot = model->planner()["depot"];
  EXPECT_EQ(depot["name"].string(), "Юг");
  EXPECT_DOUBLE_EQ(depot["lat"].doubleValue().value_or(0), 55.62);
  EXPECT_EQ(depot["window"].string(), "08:00-20:00");

  // Online again, which the status tells, and the waiting correction went out with its client name.
  EXPECT_FALSE(model->offline());
  EXPECT_EQ(model->status(), "Связь с сервером восстановлена.");
  EXPECT_TRUE(model->pendingAddresses().empty());
  ASSERT_EQ(server->hits("POST", "/panel/clients/learn"), 1u);
  EXPECT_EQ(server->hitsOn("/panel/clients/learn")[0].json()["items"].at(0)["name"].string(), "Офис");
  EXPECT_EQ(model->addresses(), (std::vector<JSONValue>{kAddressRow, correction}));
  EXPECT_EQ(cached("addresses"), JSONValue::array({kAddressRow, correction}));

  // A plan that has a depot keeps it, whatever the user's depot.
  model->setUser(JSONValue::object({{"role", "logist"}, {"depotId", "d1"}}));
  refresh();
  EXPECT_EQ(model->planner()["depot"]["name"].string(), "Юг");
  EXPECT_EQ(server->hits("GET", "/depots"), 2u);
}

TEST_F(ReferenceWorkspace, ADepotWithoutLatitudeLeavesThePlanAloneButTheRefreshGoesOn) {
  scriptReferenceData(*server, kDepots, JSONArray{}, JSONArray{});
  model->setUser(JSONValue::object({{"role", "logist"}, {"depotId", "d3"}}));
  model->setPendingAddresses(
      {{"k",
        JSONValue::object({{"key", "s-k"}, {"address", "Москва"}, {"lat", 55.7}, {"lon", 37.6}, {"clientName", ""}})}});
  model->setOffline(true);
  refresh();
  EXPECT_TRUE(model->planner()["depot"].isNull());
  EXPECT_FALSE(model->offline());
  EXPECT_EQ(server->hits("POST", "/panel/addresses"), 1u);
  EXPECT_EQ(server->hits("POST", "/panel/clients/learn"), 0u);
  EXPECT_TRUE(model->pendingAddresses().empty());
}

// Whatever fails, the lists in use stay as they were and the failure is told as what it is: only a server that
// answers nothing marks the workspace offline, with the zones kept in the cache standing in.
TEST_F(ReferenceWorkspace, AFailedListIsToldAsWhatItIsAndKeepsTheListsInUse) {
  const std::vector<JSONValue> oldAddresses = {JSONValue::object({{"key", "old"}})};
  const auto pending = std::map<std::string, JSONValue>{{"k", JSONValue::object({{"key", "s-k"}})}};
  async::runBlocking(cache->write(JSONValue::array({zone("Сохранённая")}), "zones"));
  const std::string kept = " Работаем с сохранёнными списками.";
  const auto unreadable = [&](const char* list, const char* why) {
    return std::string("Не удалось обновить ") + list +
           ". Сервер прислал список в виде, который программа не может прочитать: " + why + kept;
  };
  struct Case {
    const char* path;
    Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {"/panel/zones", Answer::error(500, "Сервер занят"), "Не удалось обновить зоны доставки. Сервер занят." + kept},
      {"/panel/zones", Answer::empty(500),
       "Не удалось обновить зоны доставки. Сервер не смог выполнить запрос. Повторите попытку позже; если ошибка "
       "повторится, сообщите администратору сервера (код 500)." +
           kept},
      {"/panel/addresses?limit=20000", Answer::empty(403),
       "Не удалось обновить адреса компании. Сервер отказал в доступе: у учётной записи нет прав на это действие "
       "(код 403)." +
           kept},
      // The depots arrived: the server can be reached, whatever happened to the zones.
      {"/panel/zones", Answer::dropped(),
       "Не удалось обновить зоны доставки. Соединение с сервером прервалось." + kept},
      {"/depots", Answer::json(JSONValue::object({{"depots", "Север"}})),
       "Не удалось обновить склады. Сервер прислал список в виде, который программа не может прочитать: «depots» — "
       "не список." +
           kept},
      {"/depots", Answer::json(JSONValue::object({{"depots", JSONValue::array({kDepots.at(0), 42})}})),
       "Не удалось обновить склады. Сервер прислал список в виде, который программа не может прочитать: в «depots» "
       "не все элементы — записи." +
           kept},
      {"/panel/zones", Answer::json(JSONValue::array({zone("Центр")})),
       "Не удалось обновить зоны доставки. Сервер прислал список в виде, который программа не может прочитать: "
       "ответ — не объект." +
           kept},
      // A null or missing list is no empty one.
      {"/panel/zones", Answer::json(JSONValue::object({{"zones", JSONValue()}})),
       unreadable("зоны доставки", "«zones» — не список.")},
      {"/panel/addresses?limit=20000", Answer::json(JSONValue::object({{"addresses", JSONValue()}})),
       unreadable("адреса компании", "«addresses» — не список.")},
      {"/depots", Answer::json(JSONValue::object({{"items", kDepots}})),
       unreadable("склады", "в ответе нет «depots».")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    model->setAddresses(oldAddresses);
    model->setDepots(JSONValue::records(JSONValue::array({JSONValue::object({{"id", "d0"}})}).array()));
    model->setZones({zone("В работе")});
    model->setPendingAddresses(pending);
    model->setError(std::nullopt);
    // An earlier refresh found the server out of reach.
    model->setOffline(true);
    model->setStatus(kOffline);
    scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Новая")}));
    server->on("GET", c.path, c.answer);
    refresh();

    EXPECT_EQ(model->error(), c.error);
    EXPECT_FALSE(model->offline()) << "the server answered";
    EXPECT_TRUE(model->canWriteServer());
    EXPECT_EQ(model->status(), "Связь с сервером восстановлена.");
    EXPECT_EQ(model->zones(), (std::vector<JSONValue>{zone("В работе")}));
    EXPECT_EQ(model->addresses(), oldAddresses);
    ASSERT_EQ(model->depots().size(), 1u);
    EXPECT_EQ(model->depots()[0].id(), "d0");
    EXPECT_TRUE(model->addressIndex().empty());
    EXPECT_EQ(cached("addresses"), std::nullopt);
    EXPECT_EQ(cached("zones"), JSONValue::array({zone("Сохранённая")}));
    EXPECT_EQ(model->pendingAddresses(), pending);
    EXPECT_EQ(server->hits("POST", "/panel/addresses"), 0u);
  }

  // A workspace that has kept no lists yet does not claim any.
  model->setCache(freshCache());
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Новая")}));
  server->on("GET", "/panel/zones", Answer::error(500, "Сервер занят"));
  refresh();
  EXPECT_EQ(model->error(),
            "Не удалось обновить зоны доставки. Сервер занят. Сохранённых списков на компьютере пока нет.");
  model->setCache(cache);

  // A server that answers nothing: offline, and the zones kept in the cache stand in; without a cache the zones
  // stay as they are.
  model->setError(std::nullopt);
  server.reset();
  refresh();
  EXPECT_TRUE(model->offline());
  EXPECT_EQ(model->status(), kOffline);
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->zones(), (std::vector<JSONValue>{zone("Сохранённая")}));
  EXPECT_EQ(model->addresses(), oldAddresses);
  model->setCache(nullptr);
  model->setZones({});
  model->setStatus("");
  refresh();
  EXPECT_TRUE(model->offline());
  EXPECT_EQ(model->status(), kOffline);
  EXPECT_TRUE(model->zones().empty());
}

// Lists the disk cannot keep stay in use for the session; the user reads what failed on the disk, the workspace
// stays online, and the corrections wait as they are.
TEST_F(ReferenceWorkspace, ListsTheCacheCannotKeepAreUsedAndTheDiskFailureIsSaid) {
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Центр")}));
  const auto pending = std::map<std::string, JSONValue>{{"k", JSONValue::object({{"key", "s-k"}})}};
  model->setPendingAddresses(pending);
  model->setOffline(true);
  // Something other than a file stands where the zones are kept.
  const std::string blocked = cache->folder() + "/" + EncryptedCache::entryFileName("zones");
  ASSERT_EQ(g_mkdir(blocked.c_str(), 0700), 0);
  refresh();
  g_rmdir(blocked.c_str());

  ASSERT_TRUE(model->error());
  EXPECT_EQ(model->error()->find("Справочники получены, но не сохранены на компьютере. Не удалось записать локальные "
                                 "данные: на месте файла в папке локальных данных "),
            0u)
      << *model->error();
  EXPECT_FALSE(model->offline());
  EXPECT_EQ(model->depots().size(), 3u);
  EXPECT_EQ(model->zones(), (std::vector<JSONValue>{zone("Центр")}));
  EXPECT_EQ(model->addresses(), (std::vector<JSONValue>{kAddressRow}));
  EXPECT_EQ(model->pendingAddresses(), pending);
  EXPECT_EQ(server->hits("POST", "/panel/addresses"), 0u);
}

// What a server sends beyond the 20,000 addresses asked for is neither indexed, cached nor held, and is said.
TEST_F(ReferenceWorkspace, AddressesBeyondTheLimitAskedForAreNotKept) {
  for (const std::size_t sent : {std::size_t(20000), std::size_t(20001)}) {
    SCOPED_TRACE(sent);
    JSONArray rows;
    for (std::size_t i = 0; i < sent; ++i) {
      const std::string n = std::to_string(i);
      rows.push_back(JSONValue::object(
          {{"key", "s-" + n}, {"address", "Москва, Складская улица, " + n}, {"lat", 55.7}, {"lon", 37.6}}));
    }
    scriptReferenceData(*server, kDepots, JSONValue(std::move(rows)), JSONValue::array({zone("Центр")}));
    model->setStatus("");
    refresh();
    EXPECT_EQ(model->error(), std::nullopt);
    ASSERT_EQ(model->addresses().size(), 20000u);
    EXPECT_EQ(model->addresses().back()["key"].string(), "s-19999");
    EXPECT_EQ(cached("addresses")->array().size(), 20000u);
    EXPECT_EQ(model->addressIndex().size(), 20000u);
    EXPECT_EQ(model->status(), sent > 20000 ? "Список адресов компании сокращён до 20\u202f000: сервер прислал "
                                              "больше, чем программа запрашивает."
                                            : "");
  }
}

TEST_F(ReferenceWorkspace, AnAddressIndexTheEngineCannotBuildIsSaidAndKeepsTheBatchSearchBack) {
  // The address component fails on one row the server sends.
  FaultyComponents faulty(R"JS(
    (function () {
      const build = GeocodingCore.addressIndex;
      GeocodingCore.addressIndex = function (payload) {
        if (payload.rows.some(function (row) { return row && row.address === "Сломанный адрес"; }))
          throw new Error("сбой индекса");
        return build(payload);
      };
    })();
  )JS");
  engine = async::runBlocking(PlannerEngine::create());
  model->setEngine(engine);
  const JSONValue broken = JSONValue::object({{"key", "s-broken"}, {"address", "Сломанный адрес"}});
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow, broken}), JSONValue::array({zone("Центр")}));
  const JSONValue day = JSONValue::object(
      {{"routeDate", "2026-09-22"}, {"orders", JSONValue::array({JSONValue::object({{"id", "1"}, {"address", kTverskaya}})})}});
  ASSERT_TRUE(async::runBlocking(model->mutate("load", day)));
  model->setStatus("Рабочий день открыт.");

  refresh();
  // Said as the failure it is, not as a lost connection; the lists stay as they were.
  ASSERT_TRUE(model->error());
  EXPECT_EQ(model->error()->find("Не удалось подготовить адреса компании"), 0u) << *model->error();
  EXPECT_NE(model->error()->find("сбой индекса"), std::string::npos) << *model->error();
  EXPECT_FALSE(model->offline());
  EXPECT_EQ(model->status(), "Рабочий день открыт.");
  EXPECT_TRUE(model->addressIndex().empty());
  EXPECT_TRUE(model->depots().empty());

  // The batch search does not run without the index.
  model->setError(std::nullopt);
  async::runBlocking(model->geocode());
  EXPECT_EQ(model->error(), "Поиск координат не запущен: адреса компании не подготовлены. Обновите справочники в "
                            "настройках рабочего дня.");
  EXPECT_EQ(model->geocodingTotal(), 0);
  EXPECT_TRUE(server->hitsOn("/geo/clean").empty());
  // Nor does a workbook's point go into the address memory over what the company may have corrected by hand; a hand
  // correction does.
  async::runBlocking(model->rememberAll({{kTverskaya, 55.1, 37.1, "file", "Из книги"}}, false, false));
  EXPECT_TRUE(model->pendingAddresses().empty());
  async::runBlocking(model->rememberAll({{kTverskaya, 55.2, 37.2, "manual", "Вручную"}}, false, false));
  ASSERT_EQ(model->pendingAddresses().size(), 1u);
  EXPECT_EQ(model->pendingAddresses().begin()->second["source"].string(), "manual");
  model->setPendingAddresses({});

  // Once the index stands, it runs: the remembered address answers.
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Центр")}));
  model->setError(std::nullopt);
  refresh();
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->addressIndexFailure(), std::nullopt);
  // A later rebuild that fails keeps it in use with the lists it belongs to, and says so.
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow, broken}), JSONValue::array({zone("Центр")}));
  const auto index = model->addressIndex();
  refresh();
  ASSERT_TRUE(model->error());
  EXPECT_EQ(model->addressIndex(), index);
  EXPECT_EQ(model->addressIndexFailure(), std::nullopt);
  model->setError(std::nullopt);
  async::runBlocking(model->geocode());
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->geocodingFound(), 1);
  EXPECT_DOUBLE_EQ(model->orders().at(0)["lat"].doubleValue().value_or(0), 55.7606);
}

TEST_F(ReferenceWorkspace, AStaleRefreshAndTheDemoChangeNothing) {
  scriptReferenceData(*server, kDepots, JSONValue::array({kAddressRow}), JSONValue::array({zone("Центр")}));
  server->on("GET", "/panel/zones",
             Answer::json(JSONValue::object({{"zones", JSONValue::array({zone("Центр")})}})).held());
  auto outcome = start(model->refreshReferenceData());
  ASSERT_TRUE(spinUntil([&] { return server->held("/panel/zones") == 1; }));
  // Sign-out or a depot switch while the lists are on their way.
  model->replaceGeneration();
  model->setStatus("Новое рабочее место");
  model->setOffline(true);
  server->release("/panel/zones");
  ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
  EXPECT_TRUE(outcome->ok());
  EXPECT_TRUE(model->depots().empty());
  EXPECT_TRUE(model->zones().empty());
  EXPECT_TRUE(model->addressIndex().empty());
  EXPECT_TRUE(model->offline());
  EXPECT_EQ(model->status(), "Новое рабочее место");
  EXPECT_EQ(cached("zones"), std::nullopt);
  EXPECT_TRUE(model->planner()["depot"].isNull());

  model->setPreview(true);
  refresh();
  EXPECT_EQ(server->hits("GET", "/depots"), 1u);
}
