/*
 * Connects the planner screen to the model. The constructor subscribes so that a new planning
 * document rebuilds the order search and rows, and a new model date pushes a "date" change. Each
 * command copies the PlannerWork callable it needs and spawns a detached coroutine that holds the
 * model by shared pointer, so the work completes without the screen, and an escaped failure goes
 * to the model's alert. The calculation also owns the model's busy flag and status line from the
 * click to its end. The deletion saves a snapshot first and deletes only if that succeeded.
 */
#include "planning/logic/planner_screen.h"

#include <exception>
#include <utility>

#include "core/api/failure.h"
#include "planning/logic/planner_rules.h"

namespace dorvik::planning {

namespace {

// Title of the snapshot saved before orders are deleted, so the plan as it stood is kept in the
// history.
const char* const kBeforeDeletion = "Перед удалением заказов";
// The status line while routes are calculated: the spinner beside it stands for this calculation, not beside the
// result of the last one.
const char* const kCalculating = "Рассчитываем маршруты…";

// A failure that reaches the user through the model's alert (a cancellation shows nothing).
void report(AppModel& model, std::exception_ptr failure) {
  if (auto text = failureText(failure)) model.setError(std::move(*text));
}

// A change started here touches neither busy nor status, and the mutation's bool result is not
// used.
async::Task<void> runChange(std::shared_ptr<AppModel> model, PlannerWork work, std::string action, JSONValue input) {
  std::exception_ptr failure;
  try {
    // The task is made inside the try, so a failure thrown while starting it is caught as well as
    // one thrown while it is awaited.
    async::Task<bool> change = work.mutate(std::move(action), std::move(input));
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) report(*model, failure);
}

async::Task<void> runCalculation(std::shared_ptr<AppModel> model, PlannerWork work, std::string generation) {
  std::exception_ptr failure;
  try {
    async::Task<bool> change = work.mutate("calculate", JSONValue(JSONObject{}));
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the workspace the calculation was started in: another one's flag is not ours to clear.
  if (model->generation() != generation) co_return;
  if (failure) report(*model, failure);
  // A calculation that failed or was superseded wrote no result: its progress line goes.
  if (model->status() == kCalculating) model->setStatus("");
  // The busy flag set in calculate() is cleared here on success and failure alike, but only in the
  // workspace it was set in.
  model->setBusy(false);
}

async::Task<void> runDeletion(std::shared_ptr<AppModel> model, PlannerWork work, JSONValue input) {
  std::exception_ptr failure;
  try {
    async::Task<void> snapshot = work.saveSnapshot(kBeforeDeletion);
    co_await std::move(snapshot);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed snapshot ends the deletion: no order is deleted unless the plan was saved first.
  if (failure) {
    report(*model, failure);
    co_return;
  }
  bool deleted = false;
  try {
    async::Task<bool> change = work.mutate("deleteOrders", std::move(input));
    deleted = co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    report(*model, failure);
    co_return;
  }
  // Only a deletion that returned true clears the selection; false keeps what the user had
  // selected.
  if (deleted) model->setSelectedOrders({});
}

// A workflow that reports its own failures; only an escaped one is shown here.
async::Task<void> runWorkflow(std::shared_ptr<AppModel> model, std::function<async::Task<void>()> start) {
  std::exception_ptr failure;
  try {
    async::Task<void> task = start();
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) report(*model, failure);
}

}  // namespace

PlannerWork modelWork(const std::shared_ptr<AppModel>& model) {
  PlannerWork work;
  work.mutate = [model](std::string action, JSONValue input) {
    return model->mutate(std::move(action), std::move(input));
  };
  work.saveSnapshot = [model](std::string title) { return model->saveSnapshot(std::move(title)); };
  work.geocode = [model](std::optional<std::vector<std::string>> ids) { return model->geocode(std::move(ids)); };
  work.importWorkbook = [model] { return model->importWorkbook(); };
  work.exportWorkbook = [model](std::string kind) { return model->exportWorkbook(std::move(kind)); };
  work.beginNewPlan = [model] { return model->beginNewPlan(); };
  return work;
}

PlannerScreen::PlannerScreen(std::shared_ptr<AppModel> model, PlannerWork work)
    : model_(std::move(model)), work_(std::move(work)) {
  modelConnection_ = model_->observe([this](AppModel::Property property) {
    if (property == AppModel::Property::planner) {
      refreshRows();
    } else if (property == AppModel::Property::date) {
      // dateChange gives no input when the plan is already on the model's day, so an unchanged
      // date starts no mutation.
      if (std::optional<JSONValue> input = dateChange(model_->planner(), model_->date()))
        async::spawn(runChange(model_, work_, "date", std::move(*input)));
    }
  });
  // Builds the rows once for the plan present at construction; the observer fires only on later
  // changes.
  refreshRows();
}

PlannerScreen::~PlannerScreen() = default;

void PlannerScreen::setTab(std::string tab) {
  if (tab == tab_) return;
  tab_ = std::move(tab);
  notify(Change::tab);
}

PlannerScreen::Connection PlannerScreen::whenShownAgain(std::string key, std::function<void()> shown) {
  // `showing` is shared by the callback's copies and starts from the tab shown now, so `shown`
  // fires only on a change from hidden to shown. It never fires for a tab already visible at
  // registration. Example: with key "orders", a tab "bogus" counts as "map"; switching to "orders"
  // then fires once.
  auto showing = std::make_shared<bool>(shownTab(tab_) == key);
  return observe([this, key = std::move(key), shown = std::move(shown), showing](Change change) {
    if (change != Change::tab) return;
    const bool now = shownTab(tab_) == key;
    if (now && !*showing) shown();
    *showing = now;
  });
}

void PlannerScreen::setInspector(bool shown) {
  if (shown == inspector_) return;
  inspector_ = shown;
  notify(Change::inspector);
}

void PlannerScreen::setQuery(std::string query) {
  if (query == query_) return;
  query_ = std::move(query);
  notify(Change::query);
  // Query listeners are told before the rows are recomputed. The rows come from the existing
  // search, which only refreshRows rebuilds.
  rows_ = search_.rows(query_);
  notify(Change::rows);
}

void PlannerScreen::refreshRows() {
  // The search is rebuilt from the current orders but keeps the query, so the rows stay filtered
  // after the plan changes.
  search_ = OrderSearch(model_->planner()["orders"]);
  rows_ = search_.rows(query_);
  notify(Change::rows);
}

void PlannerScreen::importWorkbook() {
  auto start = work_.importWorkbook;
  async::spawn(runWorkflow(model_, std::move(start)));
}

void PlannerScreen::geocode(std::optional<std::vector<std::string>> ids) {
  // The ids are captured by value and passed to the search when the workflow starts.
  auto start = [search = work_.geocode, ids = std::move(ids)] { return search(ids); };
  async::spawn(runWorkflow(model_, std::move(start)));
}

void PlannerScreen::stopGeocoding() { model_->stopGeocoding(); }

void PlannerScreen::calculate() {
  // Set before the click returns, so that the disabled buttons keep a second calculation from starting.
  model_->setBusy(true);
  model_->setStatus(kCalculating);
  // The generation passed now lets runCalculation skip its end if the workspace changed meanwhile,
  // leaving the new workspace's busy flag and status alone.
  async::spawn(runCalculation(model_, work_, model_->generation()));
}

void PlannerScreen::exportWorkbook(std::string kind) {
  auto start = [render = work_.exportWorkbook, kind = std::move(kind)] { return render(kind); };
  async::spawn(runWorkflow(model_, std::move(start)));
}

void PlannerScreen::beginNewPlan() {
  auto start = work_.beginNewPlan;
  async::spawn(runWorkflow(model_, std::move(start)));
}

void PlannerScreen::assign(const std::set<std::string>& ids, std::int64_t vehicle) {
  // The selection is built against the model's current order list, and the vehicle goes into the
  // input as a JSON number.
  JSONValue input = orderSelection(ids, model_->orderIDs());
  input.set("vehicle", JSONValue(static_cast<double>(vehicle)));
  async::spawn(runChange(model_, work_, "assign", std::move(input)));
}

void PlannerScreen::deleteOffered() {
  // The positions are those of the plan at the moment of the confirmation.
  async::spawn(runDeletion(model_, work_, orderSelection(deletionIDs_, model_->orderIDs())));
}

}  // namespace dorvik::planning
