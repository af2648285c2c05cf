// Address memory: where an address lies once somebody settled it. Each remembered address waits in
// pendingAddresses (and in the cache entry "pendingAddresses") under its address key until the upload has carried
// it; the lookup consults that map before anything else, so a correction is found again at once, also offline.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/attempt.h"
#include "core/base/errors.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "model/app_model.h"

namespace dorvik {

namespace {

const char* const kCatalogueLoading = "Каталог ещё загружается.";
const char* const kCorrected = "Координаты исправлены. Адрес заказа сохранён.";
const char* const kManual = "manual";

// A hand-made entry is never replaced by an address found or read from a file.
bool handMade(const JSONValue& entry) { return entry["pinned"].boolValue() || entry["source"].string() == kManual; }

// The remembered names of an address with more: no empty texts, no repeats, in code point order.
JSONValue mergedNames(const JSONValue* pending, std::vector<std::string> more) {
  std::vector<std::string> names;
  if (pending) {
    for (const JSONValue& element : (*pending)["clientNames"].array()) names.push_back(element.string());
  }
  names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
  names.erase(std::unique(names.begin(), names.end()), names.end());
  JSONArray array;
  array.reserve(names.size());
  for (std::string& each : names) array.emplace_back(std::move(each));
  return JSONValue(std::move(array));
}

bool samePoint(const JSONValue& a, const JSONValue& b) {
  return a["lat"].doubleValue() == b["lat"].doubleValue() && a["lon"].doubleValue() == b["lon"].doubleValue();
}

}  // namespace

bool AppModel::keyNamesBuilding(const std::string& key) {
  // The component writes "city|street|house".
  const std::size_t bar = key.rfind('|');
  return bar != std::string::npos && bar + 1 < key.size();
}

std::string AppModel::memoryKey(const std::string& addressKey, const std::string& storageKey) {
  // Neither key holds "#": the component's keys are made of letters, digits, blanks, "/", "-" and "|".
  return keyNamesBuilding(addressKey) ? addressKey : addressKey + "#" + storageKey;
}

async::Task<AppModel::RefiledAddresses> AppModel::refileAddresses(std::shared_ptr<PlannerEngine> engine,
                                                                  JSONValue stored) {
  RefiledAddresses out;
  const JSONObject& old = stored.object();
  std::vector<std::pair<std::string, JSONValue>> calls;
  calls.reserve(old.size());
  for (const auto& [key, entry] : old) {
    calls.emplace_back("addressIdentity", JSONValue::object({{"address", JSONValue(entry["address"].string())}}));
  }
  std::vector<JSONValue> keys = co_await engine->runEach(std::move(calls));

  // The entries of each memory key, in the order of the stored map.
  struct Filed {
    const std::string* was;
    const JSONValue* entry;
  };
  std::map<std::string, std::vector<Filed>> filed;
  std::size_t i = 0;
  for (const auto& [key, entry] : old) {
    // The storage key is the one stored with the entry: the server knows the entry by it.
    filed[memoryKey(keys[i++]["key"].string(), entry["key"].string())].push_back(Filed{&key, &entry});
  }
  for (auto& [key, entries] : filed) {
    // A hand correction wins over a point found; among equals the entry already filed under this key, else the
    // first.
    auto rank = [&key](const Filed& each) {
      return (handMade(*each.entry) ? 2 : 0) + (*each.was == key ? 1 : 0);
    };
    const Filed* chosen = &entries.front();
    for (const Filed& each : entries) {
      if (rank(each) > rank(*chosen)) chosen = &each;
    }
    JSONValue entry = *chosen->entry;
    if (entries.size() > 1) {
      std::vector<std::string> names;
      for (const Filed& each : entries) {
        if (&each == chosen) continue;
        for (const JSONValue& name : (*each.entry)["clientNames"].array()) names.push_back(name.string());
        names.push_back((*each.entry)["clientName"].string());
        if (handMade(*each.entry) && !samePoint(*each.entry, entry)) {
          out.lost.push_back((*each.entry)["address"].string());
        }
      }
      entry.set("clientNames", mergedNames(chosen->entry, std::move(names)));
    }
    out.changed = out.changed || entries.size() > 1 || *chosen->was != key;
    out.entries.emplace(key, std::move(entry));
  }
  co_return out;
}

async::Task<std::string> AppModel::addressKey(std::string address) {
  std::vector<std::string> addresses;
  addresses.push_back(std::move(address));
  std::vector<std::string> keys = co_await addressKeys(std::move(addresses));
  co_return std::move(keys.front());
}

async::Task<std::vector<std::string>> AppModel::addressKeys(std::vector<std::string> addresses) {
  auto self = shared_from_this();
  std::shared_ptr<PlannerEngine> engine = engine_;
  if (!engine) throw DorvikError(kCatalogueLoading, 0);
  std::vector<std::pair<std::string, JSONValue>> calls;
  calls.reserve(addresses.size());
  for (std::string& address : addresses) {
    calls.emplace_back("addressIdentity", JSONValue::object({{"address", JSONValue(std::move(address))}}));
  }
  std::vector<JSONValue> results = co_await engine->runEach(std::move(calls));
  std::vector<std::string> keys;
  keys.reserve(results.size());
  for (const JSONValue& result : results) keys.push_back(result["key"].string());
  co_return keys;
}

async::Task<void> AppModel::remember(std::string address, double lat, double lon, std::string source, std::string name,
                                     bool synchronize, bool persist) {
  std::vector<FoundAddress> found;
  found.push_back(FoundAddress{std::move(address), lat, lon, std::move(source), std::move(name)});
  co_await rememberAll(std::move(found), synchronize, persist);
}

async::Task<void> AppModel::rememberAll(std::vector<FoundAddress> found, bool synchronize, bool persist) {
  auto self = shared_from_this();
  std::erase_if(found, [](const FoundAddress& each) { return each.address.empty(); });
  if (found.empty() || !engine_) co_return;
  std::shared_ptr<PlannerEngine> engine = engine_;
  // Outside the workspace's scope on purpose: failures of the engine or the cache are reported even when the
  // workspace changed meanwhile, while a change during a wait ends it silently before anything is written.
  const async::CancelToken workspace = workspaceToken();

  // An existing hand-made entry protects the address against anything but another hand correction.
  auto protectedKey = [this](const std::string& filed, const std::string& key) {
    if (auto pending = pendingAddresses_.find(filed); pending != pendingAddresses_.end()) {
      return handMade(pending->second);
    }
    if (auto known = addressIndex_.find(key); known != addressIndex_.end()) return handMade(known->second);
    return false;
  };

  // Both keys of every address in one trip to the engine.
  std::vector<std::pair<std::string, JSONValue>> calls;
  calls.reserve(2 * found.size());
  for (const FoundAddress& each : found) {
    JSONValue payload = JSONValue::object({{"address", JSONValue(each.address)}});
    calls.emplace_back("addressIdentity", payload);
    calls.emplace_back("addressStorageKey", std::move(payload));
  }
  auto keys = co_await async::attempt(engine->runEach(std::move(calls)));
  if (reportIfFailed(keys) || workspace.isCancelled()) co_return;

  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundAddress& each = found[i];
    const bool manual = each.source == kManual;
    const std::string identity = (*keys)[2 * i]["key"].string();
    const std::string storageKey = (*keys)[2 * i + 1]["key"].string();
    const std::string key = memoryKey(identity, storageKey);
    if (!manual && protectedKey(key, identity)) continue;
    // Without the company's index its hand-made entries cannot be told apart: until the index stands again only a
    // hand correction is remembered, so no coordinates from a file or a search are sent over them.
    if (!manual && addressIndexFailure_) continue;
    auto pending = pendingAddresses_.find(key);
    JSONValue names = mergedNames(pending == pendingAddresses_.end() ? nullptr : &pending->second, {each.name});
    JSONValue entry = JSONValue::object({
        {"key", JSONValue(storageKey)},
        {"address", JSONValue(each.address)},
        {"lat", JSONValue(each.lat)},
        {"lon", JSONValue(each.lon)},
        {"source", JSONValue(each.source)},
        {"quality", JSONValue(manual ? kManual : "0")},
        {"pinned", JSONValue(manual)},
        {"clientName", JSONValue(each.name)},
        {"clientNames", std::move(names)},
    });
    setPendingAddress(key, std::move(entry));
  }

  std::shared_ptr<EncryptedCache> cache = cache_;
  if (persist && cache) {
    // Written whatever becomes of the caller: the entries are in the model already.
    auto written = co_await async::attempt(async::shielded(cache->write(pendingAddressesValue(), "pendingAddresses")));
    if (reportIfFailed(written)) co_return;
  }
  if (synchronize && !workspace.isCancelled()) co_await flushAddresses();
}

async::Task<void> AppModel::correctCoordinate(std::string id, double latitude, double longitude) {
  auto self = shared_from_this();
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
    co_return;
  }
  const std::vector<std::string> ids = orderIDs();
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) co_return;
  const JSONValue& order = planner_["orders"].at(static_cast<std::size_t>(found - ids.begin()));
  const std::string address = order["address"].string();
  const std::string title = order["title"].string();
  co_await workspaceScope(async::ScopeEnd::quiet);

  JSONValue changes = JSONValue::object({
      {"lat", JSONValue(latitude)},
      {"lon", JSONValue(longitude)},
      {"source", JSONValue(kManual)},
      {"qc", JSONValue(kManual)},
      {"found", JSONValue(address)},
  });
  const bool applied = co_await patchOrder(id, std::move(changes));
  if (!applied) co_return;
  co_await remember(address, latitude, longitude, kManual, title, true, true);
  setPlanStatus(kCorrected);
}

JSONValue AppModel::pendingAddressesValue() const {
  JSONValue value = JSONValue::object({});
  for (const auto& [key, entry] : pendingAddresses_) value.set(key, entry);
  return value;
}

}  // namespace dorvik
