// The planner screen's state and commands over the application model, with its workflows played by a recorder:
// what each command sends, in which order, and what it leaves in the model when a step fails.
#include <gtest/gtest.h>

#include "core/base/dorvik_date.h"
#include "core/base/errors.h"
#include "planning/logic/planner_screen.h"
#include "planning/logic/planning_map.h"
#include "planning/logic/planning_routes.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::planning;
using dorvik::testing::spinFor;
using dorvik::testing::spinUntil;

namespace {

// Plays the model's workflows: records each call and answers as told.
struct Recorder {
  std::vector<std::string> calls;  // "mutate <action> <input>", "snapshot <title>", "geocode <ids>"
  // What every mutate answers. False plays a model that refused the change.
  bool changeApplies = true;
  // When set, each snapshot throws a DorvikError with this message after its call has been
  // recorded.
  std::optional<std::string> snapshotFailure;
  std::function<void()> duringChange;  // runs inside every change, before it answers
};

// The call is recorded before the yield, so it shows up as soon as the command starts. The yield
// gives the tests a point in the middle of the change where they can change the model, and only
// after it do duringChange and the answer follow.
async::Task<bool> recordChange(std::shared_ptr<Recorder> r, std::string action, JSONValue input) {
  r->calls.push_back("mutate " + action + " " + input.data());
  co_await async::yield();
  if (r->duringChange) r->duringChange();
  co_return r->changeApplies;
}

// A snapshot that fails is still recorded, which is how the tests show a failed snapshot being the
// only call.
async::Task<void> recordSnapshot(std::shared_ptr<Recorder> r, std::string title) {
  r->calls.push_back("snapshot " + title);
  co_await async::yield();
  if (r->snapshotFailure) throw DorvikError(*r->snapshotFailure);
}

// No ids records "geocode all". With ids, each id is followed by ";", so {"n2"} records "geocode
// n2;".
async::Task<void> recordGeocode(std::shared_ptr<Recorder> r, std::optional<std::vector<std::string>> ids) {
  std::string list = ids ? "" : "all";
  if (ids)
    for (const std::string& id : *ids) list += id + ";";
  r->calls.push_back("geocode " + list);
  co_return;
}

// Records the call and completes without suspending.
async::Task<void> recordCall(std::shared_ptr<Recorder> r, std::string call) {
  r->calls.push_back(std::move(call));
  co_return;
}

// Each PlannerWork member holds its own copy of the shared recorder, so every workflow the screen
// starts writes into the same calls list the test reads.
PlannerWork recordedWork(const std::shared_ptr<Recorder>& r) {
  PlannerWork work;
  work.mutate = [r](std::string action, JSONValue input) {
    return recordChange(r, std::move(action), std::move(input));
  };
  work.saveSnapshot = [r](std::string title) { return recordSnapshot(r, std::move(title)); };
  work.geocode = [r](std::optional<std::vector<std::string>> ids) { return recordGeocode(r, std::move(ids)); };
  work.importWorkbook = [r] { return recordCall(r, "import"); };
  work.exportWorkbook = [r](std::string kind) { return recordCall(r, "export " + kind); };
  work.beginNewPlan = [r] { return recordCall(r, "new plan"); };
  return work;
}

// _nativeID is the id that rows, the selection and deletion use, id is the order number, and
// address is one of the texts the search matches.
JSONValue order(const char* nativeID, const char* number, const char* address) {
  return JSONValue::object({{"_nativeID", nativeID}, {"id", number}, {"title", "Клиент"}, {"address", address}});
}

class PlannerScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A planned day with three orders, n1 to n3 at positions 0 to 2. The screen is built after
    // this, so it starts from this plan.
    model->setPlanner(JSONValue::object(
        {{"routeDate", "2026-09-22"},
         {"planned", true},
         {"orders", JSONValue::array({order("n1", "1001", "Тверская, 6"), order("n2", "1002", "Петровка, 12"),
                                      order("n3", "1003", "Арбат, 10")})}}));
    screen = std::make_unique<PlannerScreen>(model, recordedWork(recorder));
  }
  bool waitForCalls(std::size_t n) {
    // Commands run asynchronously, so the test waits until at least n calls are recorded rather
    // than for an exact count.
    return spinUntil([&] { return recorder->calls.size() >= n; });
  }

  // Members are initialised in declaration order before SetUp runs, and they are destroyed in
  // reverse order, so the screen goes before the model and the recorder it uses.
  std::shared_ptr<AppModel> model = AppModel::create();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<PlannerScreen> screen;
};

std::vector<std::string> rowIDs(const PlannerScreen& screen) {
  std::vector<std::string> ids;
  // The expected ids are the _nativeID values, which orderID returns for these orders.
  for (const Record& row : screen.rows()) ids.push_back(orderID(row.value));
  return ids;
}

}  // namespace

TEST_F(PlannerScreenTest, RowsFollowThePlanAndTheSearchWhichTabsKeep) {
  EXPECT_EQ(rowIDs(*screen), (std::vector<std::string>{"n1", "n2", "n3"}));
  int rowChanges = 0;
  // Counts only notices of the rows kind.
  auto connection = screen->observe([&](PlannerScreen::Change c) { rowChanges += c == PlannerScreen::Change::rows; });
  screen->setTab("orders");
  // Lower case "петровка" matches only n2's address.
  screen->setQuery("петровка");
  EXPECT_EQ(rowIDs(*screen), std::vector<std::string>{"n2"});
  screen->setTab("map");
  screen->setTab("orders");
  EXPECT_EQ(screen->query(), "петровка");

  JSONValue plan = model->planner();
  // A fourth order on the same street is added through a new planner value.
  plan.mutableObject()["orders"].push(order("n4", "1004", "Петровка, 20"));
  model->setPlanner(plan);
  EXPECT_EQ(rowIDs(*screen), (std::vector<std::string>{"n2", "n4"})) << "a new plan is searched again";
  // Two rows notices over the five calls above: the query and the new plan changed the rows, while
  // the tab switches did not.
  EXPECT_EQ(rowChanges, 2);
}

// Tab contents live as long as the screen, yet the map and the routes start afresh each time the user comes back
// to them: the map in view mode (no pin dragged by surprise), the routes with none chosen.
TEST_F(PlannerScreenTest, ComingBackToTheMapOrTheRoutesStartsThemAfresh) {
  // An empty MapWork is enough, because only the map's mode and toggles are read here.
  std::shared_ptr<PlanningMap> map = PlanningMap::create(model, MapWork{});
  RoutesTab routes(model, {});
  // The returned handles are kept until the end of the test, alongside the map and routes they
  // call.
  auto mapShown = screen->whenShownAgain("map", [&] { map->shownAgain(); });
  auto routesShown = screen->whenShownAgain("routes", [&] { routes.shownAgain(); });

  map->setMode(PlanningMapMode::coordinates);
  map->setShowZones(true);
  screen->setTab("bogus");  // an unknown tab shows the map: the map never left
  EXPECT_EQ(map->mode(), PlanningMapMode::coordinates);
  screen->setTab("check");
  // Leaving the map for "check" changes nothing on the map.
  EXPECT_EQ(map->mode(), PlanningMapMode::coordinates) << "leaving changes nothing";
  // Coming back resets the map's mode to view and leaves its zone toggle on.
  screen->setTab("map");
  EXPECT_EQ(map->mode(), PlanningMapMode::view);
  EXPECT_TRUE(map->showZones()) << "the view toggles stay";

  screen->setTab("routes");
  routes.select("1");
  map->setMode(PlanningMapMode::transfer);
  // Choosing the tab already shown is not a comeback, so the route selection stays.
  screen->setTab("routes");  // already shown
  EXPECT_EQ(routes.selection(), std::optional<std::string>("1"));
  screen->setTab("windows");
  screen->setTab("routes");
  EXPECT_EQ(routes.selection(), std::nullopt);
  EXPECT_EQ(map->mode(), PlanningMapMode::transfer) << "only the tab shown again starts afresh";
}

TEST_F(PlannerScreenTest, AssignmentSendsThePositionsOfTheSetAndTheVehicle) {
  // The set is ordered as gone, n1, n3. "gone" is not in the plan and is dropped, and n1 and n3
  // sit at positions 0 and 2, which are sent with the vehicle index as it was given.
  screen->assign({"n3", "gone", "n1"}, 1);
  ASSERT_TRUE(waitForCalls(1));
  EXPECT_EQ(recorder->calls[0], R"(mutate assign {"ids":["n1","n3"],"indices":[0,2],"vehicle":1})")
      << "set order: gone, n1, n3";
  // An empty set with vehicle -1 is still sent, as empty arrays.
  screen->assign({}, -1);
  ASSERT_TRUE(waitForCalls(2));
  EXPECT_EQ(recorder->calls[1], R"(mutate assign {"ids":[],"indices":[],"vehicle":-1})");
}

TEST_F(PlannerScreenTest, DeletionSavesASnapshotFirstThenDeletesThePositionsOfTheConfirmationAndClearsTheSelection) {
  model->setSelectedOrders({"n1", "n3"});
  screen->offerDeletion({"n1", "n3"});
  // Deletion runs in two steps: offerDeletion keeps the ids the user confirms, and deleteOffered
  // acts on them.
  screen->deleteOffered();
  // The plan changes while the snapshot is saved: the positions stay those of the confirmation.
  JSONValue plan = model->planner();
  // Removes n1 while the snapshot is still pending, which moves n3 to position 1 in the model.
  plan.mutableObject()["orders"].mutableArray().erase(plan.mutableObject()["orders"].mutableArray().begin());
  model->setPlanner(plan);
  ASSERT_TRUE(waitForCalls(2));
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"snapshot Перед удалением заказов",
                                      R"(mutate deleteOrders {"ids":["n1","n3"],"indices":[0,2]})"}))
      << "the component refuses them when the orders at those positions are others by then";
  // A deletion that applied clears the selection, but not at once, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return model->selectedOrders().empty(); }));

  // A refused deletion keeps the selection (the model has reported it).
  recorder->calls.clear();
  // Every following change answers false, as a refusal.
  recorder->changeApplies = false;
  model->setSelectedOrders({"n2"});
  screen->offerDeletion({"n2"});
  screen->deleteOffered();
  ASSERT_TRUE(waitForCalls(2));
  // Waits a little longer than the two calls, so a late clearing of the selection would be seen.
  spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"n2"});
}

TEST_F(PlannerScreenTest, AFailedSnapshotDeletesNothingAndShowsItsMessage) {
  // The snapshot's message is what the model's error shows, and no deletion follows it.
  recorder->snapshotFailure = "Дождитесь сохранения текущего снимка.";
  model->setSelectedOrders({"n2"});
  screen->offerDeletion({"n2"});
  screen->deleteOffered();
  ASSERT_TRUE(spinUntil([&] { return model->error().has_value(); }));
  spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(model->error(), "Дождитесь сохранения текущего снимка.");
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"snapshot Перед удалением заказов"});
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"n2"});
}

TEST_F(PlannerScreenTest, CalculationHoldsBusyFromTheClickToItsEndWhateverItsOutcome) {
  for (bool applies : {true, false}) {
    recorder->calls.clear();
    // The loop runs once for a calculation that applied and once for one that was refused.
    recorder->changeApplies = applies;
    bool busyDuringChange = false;
    std::string statusDuringChange;
    // Runs while the change is still in progress and records what the model shows then.
    recorder->duringChange = [&] {
      busyDuringChange = model->busy();
      statusDuringChange = model->status();
    };
    // An earlier result line, so that both its replacement during the run and its absence
    // afterwards can be seen.
    model->setStatus("Маршруты рассчитаны: 2, не назначено заказов: 0.");
    screen->calculate();
    EXPECT_TRUE(model->busy()) << "set before the click returns";
    ASSERT_TRUE(spinUntil([&] { return !model->busy(); }));
    EXPECT_TRUE(busyDuringChange);
    EXPECT_EQ(statusDuringChange, "Рассчитываем маршруты…") << "not the last result beside the spinner";
    // The recorder writes no result, so the progress line set during the run is cleared, not left
    // behind, for both outcomes.
    EXPECT_EQ(model->status(), "") << "a calculation that wrote no result leaves no progress line";
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"mutate calculate {}"});
  }

  // A workspace change while it runs: the new workspace's busy flag is not the calculation's to clear.
  recorder->duringChange = [&] {
    // Mid-run, the workspace is replaced and the new one is marked busy. The calculation's end
    // must leave that flag set.
    model->replaceGeneration();
    model->setBusy(true);
  };
  screen->calculate();
  // The last loop round left one call, so this calculation is the second.
  ASSERT_TRUE(waitForCalls(2));
  spinFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(model->busy());
}

TEST_F(PlannerScreenTest, EveryChangeOfTheModelsDateToAnotherDayMovesThePlanOnce) {
  // The plan's own day at noon makes no change.
  model->setDate(DorvikDate::parse("2026-09-22") + std::chrono::hours(12));
  spinFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(recorder->calls.empty()) << "the plan is already on that day";

  model->setDate(DorvikDate::parse("2026-09-24") + std::chrono::hours(12));
  ASSERT_TRUE(waitForCalls(1));
  // The extra wait shows that the one date change is sent once and not again.
  spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder->calls, std::vector<std::string>{R"(mutate date {"date":"2026-09-24"})"});
}

TEST_F(PlannerScreenTest, CommandsStartTheModelsWorkflows) {
  // The first call passes no ids, so it records "geocode all".
  screen->geocode();
  screen->geocode(std::vector<std::string>{"n2"});
  screen->importWorkbook();
  screen->exportWorkbook("routes");
  screen->beginNewPlan();
  ASSERT_TRUE(waitForCalls(5));
  // The commands are started without awaiting one another, so their record order is not fixed.
  // Sorting compares only which calls were made.
  std::sort(recorder->calls.begin(), recorder->calls.end());
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"export routes", "geocode all", "geocode n2;", "import", "new plan"}));
}
