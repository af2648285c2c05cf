/*
 * Runs the history page's save and restore as detached tasks that hold the model by shared
 * pointer, so they finish after the page is gone. Each task is wrapped by reportFailure, which
 * turns an escaped exception into the model's alert. Saving reads the workspace generation and the
 * newest entry's id before awaiting the model, and it speaks only if both show a new entry in the
 * same workspace. historyRows filters the model's entries by case-folded text.
 */
#include "planning/logic/plan_history.h"

#include <exception>
#include <utility>

#include "core/api/failure.h"
#include "model/app_model.h"
#include "core/base/text.h"
#include "planning/logic/order_rows.h"

namespace dorvik::planning {

namespace {

async::Task<void> reportFailure(std::shared_ptr<AppModel> model, async::Task<void> work) {
  std::exception_ptr failure;
  try {
    co_await std::move(work);
  } catch (...) {
    failure = std::current_exception();
  }
  // A task that finished leaves failure null and skips failureText; when failureText gives no
  // text, the alert is left untouched.
  if (std::optional<std::string> text = failure ? failureText(failure) : std::nullopt) model->setError(std::move(text));
}

std::string newestID(const AppModel& model) {
  return model.history().empty() ? std::string() : model.history().front()["id"].string();
}

// The snapshot saved, then said: only when the history got a new entry in the same workspace (the model saves
// nothing for a plan without orders).
async::Task<void> saveAndSay(std::shared_ptr<AppModel> model, std::string title) {
  const std::string generation = model->generation();
  const std::string newest = newestID(*model);
  co_await model->saveSnapshot(std::move(title));
  // Example: the newest id is "a" before and still "a" after, so the model saved nothing (a plan
  // without orders) and no status is set; a changed generation means the entry belongs to another
  // workspace.
  if (model->generation() != generation || newestID(*model) == newest) co_return;
  model->setStatus(snapshotSavedText(model->history().front()));
}

}  // namespace

std::string snapshotSavedText(const JSONValue& entry) {
  const std::string title = entry["title"].string();
  return "Снимок " + (title.empty() ? std::string() : "«" + title + "» ") + "сохранён в истории: заказов " +
         entry["orders"].string() + ", маршрутов " + entry["routes"].string() + ".";
}

std::vector<Record> historyRows(const std::vector<JSONValue>& history, std::string_view query) {
  std::vector<Record> rows = JSONValue::records(history);
  if (query.empty()) return rows;
  const std::string folded = foldedText(query);
  std::vector<Record> shown;
  for (Record& row : rows) {
    for (const char* key : {"title", "date", "fileName"}) {
      // The query is folded once, and each field is folded for its own check. A row is taken on
      // the first field that matches, so it appears once even when title and file name both match.
      // Rows are moved out of `rows`, which is not read again.
      if (foldedText(row.value.path(key).string()).find(folded) != std::string::npos) {
        shown.push_back(std::move(row));
        break;
      }
    }
  }
  return shown;
}

bool canSaveSnapshot(const AppModel& model) {
  return !model.planner()["orders"].array().empty() && !model.savingHistory() && !model.busy() && !model.geocoding();
}

void saveSnapshot(const std::shared_ptr<AppModel>& model, std::string title) {
  async::spawn(reportFailure(model, saveAndSay(model, std::move(title))));
}

void restoreSnapshot(const std::shared_ptr<AppModel>& model, JSONValue entry) {
  async::spawn(reportFailure(model, model->restoreSnapshot(std::move(entry))));
}

}  // namespace dorvik::planning
