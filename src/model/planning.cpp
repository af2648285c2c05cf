// Changes of the planning document. The document belongs to the planner component: every change is one named
// action whose result replaces the whole document, followed by the component's archive written to the workspace
// cache under "planner"; a publication waiting for a retry is forgotten, in memory and in the cache. Overlapping
// changes are ordered by the mutation counter: only the one started last is installed.
#include <glib.h>

#include <optional>
#include <string>
#include <utility>

#include "core/async/attempt.h"
#include "core/base/dorvik_date.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "model/app_model.h"
#include "model/plan_archive.h"

namespace dorvik {

namespace {
const char* const kCalculateSnapshot = "Расчёт маршрутов";
const char* const kNewPlanSnapshot = "Перед новым планированием";
}  // namespace

async::Task<bool> AppModel::mutate(std::string action, JSONValue payload) {
  auto self = shared_from_this();
  std::optional<JSONValue> installed = co_await change(std::move(action), std::move(payload));
  co_return installed.has_value();
}

async::Task<std::optional<JSONValue>> AppModel::change(std::string action, JSONValue payload) {
  auto self = shared_from_this();
  if (!engine_) co_return std::nullopt;
  const std::int64_t ticket = incrementMutation();
  // A change of an older workspace is dropped silently, its failures too.
  co_await workspaceScope(async::ScopeEnd::quiet);
  std::shared_ptr<PlannerEngine> engine = engine_;

  // A plan to open is kept until the component has read it: the plan it opened must hold all of it.
  const JSONValue opened = action == "load" ? payload : JSONValue();
  auto changed = co_await async::attempt(engine->run(action, std::move(payload)));
  if (reportIfFailed(changed)) co_return std::nullopt;
  if (action == "load" && !holdsArchive(opened, *changed)) {
    // The component took less than the whole plan (a fault of its own): nothing of it is shown or stored, and the
    // engine goes back to the plan in use, as the cache keeps it (or, without a cache, as the model shows it).
    setError(std::string(kPlanUnreadable));
    co_await restoreEngine(engine);
    co_return std::nullopt;
  }
  // A later change began: this result is stale.
  if (mutation_ != ticket) co_return std::nullopt;

  setPendingPublication(std::nullopt);
  std::string status = (*changed)["status"].string();
  JSONValue installed = *changed;
  setPlanner(std::move(*changed));
  setPlanStatus(std::move(status));

  // The archive is only stored: it travels as the component's JSON text, never as a second copy of the plan. A
  // workspace without a cache (the demo) stores nothing, so asks for none.
  if (std::shared_ptr<EncryptedCache> cache = cache_) {
    // A publication kept for a retry after a restart was built from the plan as it was.
    auto forgotten = co_await async::attempt(forgetKeptPublication(cache));
    if (reportIfFailed(forgotten)) co_return std::nullopt;
    auto archive = co_await async::attempt(engine->runText("archive", JSONValue(JSONObject{})));
    if (reportIfFailed(archive)) co_return std::nullopt;
    auto stored = co_await async::attempt(cache->writeText(std::move(*archive), "planner"));
    if (reportIfFailed(stored)) co_return std::nullopt;
  }
  if (action == "calculate") {
    auto saved = co_await async::attempt(saveSnapshot(kCalculateSnapshot));
    if (reportIfFailed(saved)) co_return std::nullopt;
  }
  co_return installed;
}

std::optional<Overload> routeOverload(const JSONValue& route) {
  const JSONValue& capacity = route["capacity"];
  const JSONValue& load = route["load"];
  if (!capacity.isNumber() || !load.isNumber() || !(*load.doubleValue() > *capacity.doubleValue())) return std::nullopt;
  return Overload{route.path("vehicle.ref").string(), *load.doubleValue(), *capacity.doubleValue()};
}

std::string overloadWarning(const JSONValue& planner) {
  std::string text;
  for (const JSONValue& route : planner["routes"].array()) {
    const std::optional<Overload> over = routeOverload(route);
    if (!over) continue;
    if (!text.empty()) text += ' ';
    text += "Превышена вместимость машины «" + over->vehicle + "»: загружено " + JSONValue(over->load).string() +
            " при вместимости " + JSONValue(over->capacity).string() + ".";
  }
  return text;
}

// The plan's line speaks of the plan as it stands: a change's own note, and the overload for as long as it lasts,
// whatever the change (one that moves nothing included). A later change with neither withdraws the line (a move
// taken back leaves no stale warning), unless the line says something else meanwhile.
void AppModel::setPlanStatus(std::string note) {
  const std::string warning = overloadWarning(planner_);
  if (!warning.empty()) note = note.empty() ? warning : note + " " + warning;
  if (!note.empty()) {
    planNote_ = note;
    setStatus(std::move(note));
  } else if (!planNote_.empty() && status_ == planNote_) {
    planNote_.clear();
    setStatus("");
  }
}

async::Task<void> AppModel::restoreEngine(std::shared_ptr<PlannerEngine> engine) {
  auto self = shared_from_this();
  std::optional<JSONValue> kept;
  if (std::shared_ptr<EncryptedCache> cache = cache_) {
    auto read = co_await async::attempt(cache->read("planner"));
    if (read) kept = std::move(*read);
  }
  JSONValue plan = kept ? std::move(*kept) : planner_;
  auto reloaded = co_await async::attempt(engine->run("load", std::move(plan)));
  if (!reloaded) g_warning("the planner engine could not take the plan in use back");
}

async::Task<bool> AppModel::patchOrder(std::string nativeID, JSONValue changes) {
  auto self = shared_from_this();
  const std::vector<std::string> ids = orderIDs();
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == nativeID) {
      index = i;
      break;
    }
  }
  if (!index) co_return false;
  // Counted before the change runs, and kept when it fails.
  auto revisions = editRevisions_;
  revisions[nativeID] += 1;
  setEditRevisions(std::move(revisions));
  JSONValue payload =
      JSONValue::object({{"index", JSONValue(static_cast<double>(*index))}, {"changes", std::move(changes)}});
  co_return co_await mutate("order", std::move(payload));
}

async::Task<void> AppModel::beginNewPlan() {
  auto self = shared_from_this();
  if (busy() || geocoding() || savingHistory()) co_return;
  co_await workspaceScope(async::ScopeEnd::quiet);
  FlagHold busy = hold(Property::busy);

  auto saved = co_await async::attempt(saveSnapshot(kNewPlanSnapshot));
  if (reportIfFailed(saved)) co_return;
  JSONValue plan = JSONValue::object({
      {"orders", JSONArray{}},
      {"vehicles", planner_["vehicles"]},
      {"depot", planner_["depot"]},
      {"config", planner_["config"]},
      {"routeDate", DorvikDate::day(date_)},
  });
  const bool loaded = co_await mutate("load", std::move(plan));
  if (loaded) {
    setSelectedOrders({});
    setEditRevisions({});
  }
}

}  // namespace dorvik
