// Local history of the planning day: named snapshots of the planner component's archive, newest first, in the
// model and in the workspace cache. Cache entries: "history" (the list), "history-entry-<id>" (one archive each)
// and "history-workbook-<sha256>" (a source workbook, stored once however many snapshots share it).
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/digest.h"
#include "core/base/dorvik_date.h"
#include "core/base/errors.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "model/app_model.h"
#include "model/plan_archive.h"

namespace dorvik {

namespace {

const char* const kSaveRunning = "Дождитесь сохранения текущего снимка.";
const char* const kWaitForAction = "Дождитесь завершения текущего действия.";
const char* const kSnapshotMissing = "Снимок не найден в локальной истории.";
const char* const kWorkbookMissing = "Исходная книга снимка недоступна. Текущий план не изменён.";
const char* const kBeforeRestore = "Перед восстановлением истории";
const char* const kRestored = "Сохранённое планирование открыто. Публикация курьерам выполняется отдельно.";

}  // namespace

// Returns quietly when there is no engine or no orders, so an empty plan is never saved. It throws
// when another save is running. The entry holds the counts from the archive. With a cache, the
// workbook and the archive go to their own entries and only references stay behind. Without a
// cache, the entry keeps the whole archive in memory.
async::Task<void> AppModel::saveSnapshot(std::string title) {
  auto self = shared_from_this();
  if (!engine_) co_return;
  if (planner_["orders"].array().empty()) co_return;
  // The savingHistory flag is held below for the whole save, so a second call made during one of
  // its waits is refused here.
  if (savingHistory()) throw DorvikError(kSaveRunning, 0);
  co_await workspaceScope();
  FlagHold saving = hold(Property::savingHistory);
  // The store of the workspace the snapshot was taken in.
  std::shared_ptr<EncryptedCache> cache = cache_;
  std::shared_ptr<PlannerEngine> engine = engine_;

  JSONValue archive = co_await engine->run("archive", JSONValue(JSONObject{}));
  const std::string id = randomUUID();
  JSONValue entry = JSONValue::object({
      {"id", id},
      {"title", title},
      {"createdAt", utcTimestamp(std::chrono::system_clock::now())},
      {"date", archive["routeDate"]},
      {"fileName", archive["fileName"]},
      {"orders", JSONValue(static_cast<double>(archive["orders"].array().size()))},
      {"routes", JSONValue(static_cast<double>(archive["routes"].array().size()))},
      {"archive", archive},
  });

  if (cache) {
    const std::string workbook = archive["workbook"].string();
    if (!workbook.empty()) {
      // The name comes from the workbook's digest, so snapshots of the same workbook share one
      // entry. It is read first, so an existing entry is not written again.
      const std::string name = "history-workbook-" + sha256Hex(workbook);
      std::optional<JSONValue> stored = co_await cache->read(name);
      if (!stored) {
        JSONValue book = archive["workbook"];
        co_await cache->write(std::move(book), name);
      }
      // The stored archive keeps only the reference; restoreSnapshot reads the workbook back
      // through workbookRef.
      archive.set("workbook", nullptr);
      archive.set("workbookRef", name);
    }
    const std::string ref = "history-entry-" + id;
    co_await cache->write(archive, ref);
    entry.set("archive", nullptr);
    entry.set("archiveRef", ref);

    // The new entry goes first and the model's older entries follow, so the list stays newest
    // first.
    JSONValue list = JSONValue(JSONArray{entry});
    for (const JSONValue& older : history_) list.push(older);
    co_await cache->write(std::move(list), "history");
  }

  std::vector<JSONValue> updated;
  updated.reserve(history_.size() + 1);
  updated.push_back(std::move(entry));
  updated.insert(updated.end(), history_.begin(), history_.end());
  setHistory(std::move(updated));
}

// Every check runs before the current plan is touched: the archive is found, its shape is
// verified, and its workbook is reattached. Then the current plan is saved, and only after that is
// the snapshot loaded.
async::Task<void> AppModel::restoreSnapshot(JSONValue entry) {
  auto self = shared_from_this();
  if (savingHistory() || busy() || geocoding()) throw DorvikError(kWaitForAction, 0);
  co_await workspaceScope();
  std::shared_ptr<EncryptedCache> cache = cache_;
  JSONValue archive = entry["archive"];

  // A workspace without a cache keeps the archive inside the entry itself, so no read is needed
  // there.
  if (archive.isNull() && cache) {
    std::optional<JSONValue> saved = co_await cache->read(entry["archiveRef"].string());
    if (saved) archive = std::move(*saved);
  }
  if (archive.isNull()) throw DorvikError(kSnapshotMissing, 0);
  // Refused before anything is saved: a snapshot that is no plan would otherwise open as an empty one.
  if (!readableArchive(archive)) throw DorvikError(kPlanUnreadable, 0);

  const std::string workbookRef = archive["workbookRef"].string();
  if (!workbookRef.empty()) {
    // An archive that refers to a workbook cannot open without it, and it fails here, before any
    // snapshot is saved.
    if (!cache) throw DorvikError(kWorkbookMissing, 0);
    std::optional<JSONValue> book = co_await cache->read(workbookRef);
    if (!book) throw DorvikError(kWorkbookMissing, 0);
    archive.set("workbook", std::move(*book));
  }

  // The plan in use becomes a snapshot first, so the restore can be undone from the history. If
  // this save throws, nothing is loaded.
  co_await saveSnapshot(kBeforeRestore);
  const bool loaded = co_await mutate("load", std::move(archive));
  // mutate returns false when the load failed, when a later change superseded it, or when the plan
  // was taken in only in part. In those cases the date, page and selection are left as they were.
  if (loaded) {
    setSelectedOrders({});
    setEditRevisions({});
    setDate(DorvikDate::parse(entry["date"].string()));
    setPage(PanelPage::planning);
    setPlanStatus(kRestored);
  }
}

}  // namespace dorvik
