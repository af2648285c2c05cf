// Reference data refresh: the company's depots, address list and delivery zones, asked for together, handed to the
// planner engine and kept in the workspace cache for offline use; then the plan gets the user's depot when it has
// none, the model counts as online again and the waiting address corrections go out. The requests go to the client
// directly: their answers are not kept under their paths and a network failure is not answered from the cache.
//
// Each failure is told as what it is, and the lists in use stay as they were:
//  - a server that cannot be reached (no answer to the first list) marks the model offline and falls back to the
//    zones kept in the cache;
//  - a refusal of the server, an answer that is not a list of records (a missing or null list among them), a list
//    dropped after another one arrived, or an engine that cannot take the lists is shown with its own words; the
//    server answered, so the model counts as online again;
//  - a cache that cannot keep the lists (a full or read-only disk) leaves them in use for this session and says
//    what failed on the disk; the model stays online.
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/failure.h"
#include "core/async/attempt.h"
#include "core/async/shared_task.h"
#include "core/base/errors.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "model/app_model.h"

namespace dorvik {

namespace {

const char* const kOfflineStatus = "Нет связи с сервером. Работаем с сохранёнными адресами.";
const char* const kListsKept = "Работаем с сохранёнными списками.";
const char* const kNoListsKept = "Сохранённых списков на компьютере пока нет.";
const char* const kNotKept = "Справочники получены, но не сохранены на компьютере.";
const char* const kAddressesCut =
    "Список адресов компании сокращён до 20\u202f000: сервер прислал больше, чем программа запрашивает.";

// The three lists, in the order they are asked for and read: path, member of the answer, what the user calls it.
struct ListSource {
  const char* path;
  const char* member;
  const char* title;
};
constexpr std::array<ListSource, 3> kLists = {{
    {"/depots", "depots", "склады"},
    {"/panel/addresses?limit=20000", "addresses", "адреса компании"},
    {"/panel/zones", "zones", "зоны доставки"},
}};

static_assert(kAddressLimit == 20000, "the limit of the address list's query");

// One GET in flight from the moment it is made; its answer is awaited later, and it can be cancelled meanwhile.
using Request = std::shared_ptr<async::SharedTask<JSONValue>>;

// Runs a request to its end; the refresh reads the outcome when it joins.
async::Task<void> drive(Request request) { co_await request->settled(); }

Request send(const std::shared_ptr<APIClient>& api, std::string path) {
  auto request =
      std::make_shared<async::SharedTask<JSONValue>>(api->request(std::move(path), "GET", std::nullopt, std::nullopt));
  async::spawn(drive(request));
  return request;
}

struct Lists {
  JSONValue depots;
  JSONValue addresses;
  JSONValue zones;
};

// A list that could not be had: which one, why, and whether the server had answered an earlier list of the same
// refresh (then it can be reached, whatever this request met).
struct ListFailure {
  std::size_t list;
  std::exception_ptr failure;
  bool serverAnswered;
};

// The member of an answer as received, when it can be read as a list of records. Anything else, a missing or null
// member included, is refused, so that it never replaces a list in use: an empty list comes as [].
JSONValue listOf(const JSONValue& answer, const ListSource& source) {
  const auto refuse = [&](const std::string& what) -> JSONValue {
    throw DorvikError("Сервер прислал список в виде, который программа не может прочитать: " + what + ".", 0);
  };
  if (!answer.isObject()) return refuse("ответ — не объект");
  if (!answer.object().count(source.member)) return refuse(std::string("в ответе нет «") + source.member + "»");
  const JSONValue member = answer[source.member];
  if (!member.isArray()) return refuse(std::string("«") + source.member + "» — не список");
  for (const JSONValue& item : member.array()) {
    if (!item.isObject()) return refuse(std::string("в «") + source.member + "» не все элементы — записи");
  }
  return member;
}

// The three lists travel together; their answers are read in this order. When one fails, the others are cancelled
// and let go of their connections before the failure goes on (as a ListFailure); when the reading is cancelled,
// they are cancelled.
async::Task<Lists> requestLists(std::shared_ptr<APIClient> api) {
  std::array<Request, 3> requests = {send(api, kLists[0].path), send(api, kLists[1].path), send(api, kLists[2].path)};
  struct CancelUnfinished {
    const std::array<Request, 3>& requests;
    ~CancelUnfinished() {
      for (const Request& request : requests) request->cancel();
    }
  } cancelUnfinished{requests};

  std::array<JSONValue, 3> lists;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto answer = co_await async::attempt(requests[i]->join());
    std::exception_ptr failure = answer ? nullptr : answer.failure();
    if (answer) {
      try {
        lists[i] = listOf(*answer, kLists[i]);
      } catch (const DorvikError&) {
        failure = std::current_exception();
      }
    }
    if (failure) {
      for (const Request& request : requests) {
        if (request->finished()) continue;
        request->cancel();
        co_await request->settled();
      }
      throw ListFailure{i, failure, i > 0};
    }
  }
  co_return Lists{lists[0], lists[1], lists[2]};
}

// Keeps the three lists in the cache.
async::Task<void> keepLists(std::shared_ptr<EncryptedCache> cache, Lists lists) {
  co_await cache->write(lists.addresses, "addresses");
  co_await cache->write(lists.zones, "zones");
  co_await cache->write(lists.depots, "depots");
}

// Offline: the lists stay as they are; the zones kept in the cache stand in for the server's.
async::Task<void> useSavedZones(std::shared_ptr<AppModel> model, std::shared_ptr<PlannerEngine> engine,
                                std::shared_ptr<EncryptedCache> cache) {
  model->setOffline(true);
  std::optional<JSONValue> saved;
  if (cache) {
    auto read = co_await async::attempt(cache->read("zones"));
    if (read) saved = std::move(*read);  // an unreadable entry counts as none
  }
  if (saved) {
    JSONValue zonesPayload = JSONValue::object({{"zones", *saved}});
    // When the engine refuses them, the map still draws the zones the model holds.
    (void)co_await async::attempt(engine->run("zones", std::move(zonesPayload)));
    model->setZones(saved->array());
  }
  model->setStatus(kOfflineStatus);
}

// What a failed refresh adds about the lists it left in use: saved ones, or none on this computer yet.
async::Task<std::string> listsInUse(std::shared_ptr<EncryptedCache> cache) {
  if (cache) {
    for (const ListSource& list : kLists) {
      auto held = co_await async::attempt(cache->holds(list.member));
      if (!held && isCancellation(held.failure())) std::rethrow_exception(held.failure());
      if (held && *held) co_return kListsKept;
    }
  }
  co_return kNoListsKept;
}

// A plan without a depot starts from the user's own. The plan change reports its own failure.
async::Task<void> planUsersDepot(std::shared_ptr<AppModel> model) {
  if (!model->planner()["depot"].isNull()) co_return;
  const std::string depotId = model->user()["depotId"].string();
  for (const Record& record : model->depots()) {
    if (record.id() != depotId) continue;
    const JSONValue& depot = record.value;
    if (!depot["lat"].doubleValue()) co_return;
    JSONValue payload = JSONValue::object({
        {"name", depot["name"]},
        {"lat", depot["lat"]},
        {"lon", depot["lon"]},
        {"window", depot["windowFrom"].string() + "-" + depot["windowTo"].string()},
    });
    (void)co_await async::attempt(model->mutate("depot", std::move(payload)));
    co_return;
  }
}

}  // namespace

bool keepAskedAddresses(JSONValue& list) {
  const JSONArray& rows = list.array();
  if (rows.size() <= kAddressLimit) return false;
  JSONArray kept(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kAddressLimit));
  list = JSONValue(std::move(kept));
  return true;
}

async::Task<void> AppModel::refreshReferenceData() {
  auto self = shared_from_this();
  if (!api_ || !engine_ || preview_) co_return;
  // A refresh of an older workspace changes nothing.
  co_await workspaceScope(async::ScopeEnd::quiet);
  std::shared_ptr<APIClient> api = api_;
  std::shared_ptr<PlannerEngine> engine = engine_;
  std::shared_ptr<EncryptedCache> cache = cache_;

  auto lists = co_await async::attempt(requestLists(api));
  if (!lists) {
    ListFailure failed{0, lists.failure(), false};
    try {
      std::rethrow_exception(lists.failure());
    } catch (const ListFailure& e) {
      failed = e;
    } catch (...) {
    }
    if (isCancellation(failed.failure)) co_return;
    // Only a server that answered nothing counts as out of reach.
    if (isTransportFailure(failed.failure) && !failed.serverAnswered)
      co_return co_await useSavedZones(self, engine, cache);
    // A server that answers is within reach, whatever it answered.
    setOffline(false);
    const std::string cause = failureText(failed.failure).value_or(std::string());
    const std::string kept = co_await listsInUse(cache);
    co_return setError("Не удалось обновить " + std::string(kLists[failed.list].title) + ". " + asSentence(cause) +
                       " " + kept);
  }
  setOffline(false);
  // What the server sends beyond the limit asked for is not kept: neither indexed, nor cached, nor held.
  const bool cut = keepAskedAddresses(lists->addresses);
  JSONValue indexPayload = JSONValue::object({{"rows", lists->addresses}});
  auto index = co_await async::attempt(engine->run("addressIndex", std::move(indexPayload)));
  // An index the engine cannot build is its own failure, not a lost connection: it is said as it is, and the lists
  // stay as they were, with the index in use.
  if (!index) co_return installAddressIndex(index, true);
  JSONValue zonesPayload = JSONValue::object({{"zones", lists->zones}});
  auto zonesTaken = co_await async::attempt(engine->run("zones", std::move(zonesPayload)));
  if (!zonesTaken) {
    if (isCancellation(zonesTaken.failure())) co_return;
    const std::string kept = co_await listsInUse(cache);
    co_return setError("Не удалось передать зоны доставки планировщику. " +
                       asSentence(failureText(zonesTaken.failure()).value_or(std::string())) + " " + kept);
  }
  // The server answered: what the disk cannot keep stays in use for this session, and is said.
  std::exception_ptr notKept;
  if (cache) {
    auto kept = co_await async::attempt(keepLists(cache, *lists));
    if (!kept) {
      if (isCancellation(kept.failure())) co_return;
      notKept = kept.failure();
    }
  }

  setDepots(JSONValue::records(lists->depots.array()));
  setAddresses(lists->addresses.array());
  setZones(lists->zones.array());
  installAddressIndex(index);
  co_await planUsersDepot(self);
  if (cut) setStatus(kAddressesCut);
  if (notKept) {
    // The corrections wait in memory and in the cache as they are: an upload would have to record its outcome on
    // the same disk.
    co_return setError(std::string(kNotKept) + " " + asSentence(failureText(notKept).value_or(std::string())));
  }
  co_await flushAddresses();
}

}  // namespace dorvik
