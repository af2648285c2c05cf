// Changes of the planning document through the real planner components: installation, archiving, the status
// line, overlapping changes, stale workspaces, failures, order edits and a new plan.
#include <gtest/gtest.h>

#include <string>

#include "core/base/dorvik_date.h"
#include "model/app_model.h"
#include "planning_fixture.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;

namespace {
// Builds the payload of a "date" change with the day passed on as text, so an impossible day such
// as 2026-02-30 still reaches the change and makes it fail there.
JSONValue datePayload(const char* day) { return JSONValue::object({{"date", day}}); }
}  // namespace

TEST_F(PlanningWorkspace, EveryChangeReplacesTheDocumentAndArchivesIt) {
  // A publication waiting before the load is expected to be dropped once a change installs a new
  // document.
  model->setPendingPublication(PendingPublication{JSONValue::object({}), "replace", "key-1"});
  model->setStatus("Перед изменением");
  loadSample();
  EXPECT_EQ(model->orders().size(), 5u);
  EXPECT_EQ(model->planner()["routeDate"].string(), "2026-09-22");
  EXPECT_FALSE(model->pendingPublication().has_value());
  // The installed document is also written to the workspace cache under "planner", so the archive
  // holds the same five orders.
  const auto archived = cached("planner");
  ASSERT_TRUE(archived);
  EXPECT_EQ((*archived)["orders"].size(), 5u);

  // A result without a status text leaves the status line as it was.
  EXPECT_TRUE(change("date", datePayload("2026-09-23")));
  EXPECT_EQ(model->planner()["routeDate"].string(), "2026-09-23");
  EXPECT_EQ(model->status(), "Перед изменением");
  EXPECT_EQ((*cached("planner"))["routeDate"].string(), "2026-09-23");
  // The counter rises once per installed change: the sample load made it 1 and this date change
  // makes it 2.
  EXPECT_EQ(model->mutation(), 2);

  // A result with one copies it.
  EXPECT_TRUE(change("calculate", JSONValue::object({})));
  // The calculation puts a non-empty "status" into the document, and the model's status line is
  // copied from that field.
  EXPECT_FALSE(model->planner()["status"].string().empty());
  EXPECT_EQ(model->status(), model->planner()["status"].string());
  EXPECT_FALSE(model->routes().empty());
  // The archive is rewritten after the calculation, so its routes match the ones in use.
  EXPECT_EQ((*cached("planner"))["routes"].size(), model->routes().size());
}

// While a vehicle carries more than its places, every change of the plan says so, one that moves nothing
// included; once the load fits again a later change withdraws the warning, unless the line says something else.
TEST_F(PlanningWorkspace, AnOverloadIsSaidAfterEveryChangeWhileItLasts) {
  JSONValue day = sampleDay();
  // Limiting the first vehicle to 3 places makes the five sample orders, which load it with 10, an
  // overload.
  day.mutableObject()["vehicles"].mutableArray()[0].set("capacity", 3);
  ASSERT_TRUE(change("load", day));
  ASSERT_TRUE(change("calculate", JSONValue::object({})));
  const std::string warning = "Превышена вместимость машины «Тарен»: загружено 10 при вместимости 3.";
  const JSONValue all = JSONValue::array({0, 1, 2, 3, 4});
  // Assigning all five orders to vehicle 0 overloads it, so the change's own message and the
  // warning are joined with ". ".
  ASSERT_TRUE(change("assign", JSONValue::object({{"indices", all}, {"vehicle", 0}})));
  EXPECT_TRUE(model->status().starts_with("Назначено заказов на «Тарен»: ") &&
              model->status().ends_with(". " + warning))
      << model->status();
  // Reassigning order 0 to the vehicle it already has still counts as a successful change and
  // still repeats the warning.
  ASSERT_TRUE(change("assign", JSONValue::object({{"indices", JSONValue::array({0})}, {"vehicle", 0}})))
      << "a stop assigned to its own courier moves nothing";
  EXPECT_EQ(model->status(), "Эти заказы уже назначены выбранному курьеру. " + warning);
  // A date change has no message of its own, so the status line is just the warning.
  ASSERT_TRUE(change("date", JSONValue::object({{"date", "2026-09-25"}})));
  EXPECT_EQ(model->status(), warning);
  const JSONValue& route = model->planner()["routes"].at(0);
  // The reorder names the vehicle by the route's "ci" value and lists the stops in reversed order.
  ASSERT_TRUE(change("reorder", JSONValue::object({{"vehicle", route["ci"]},
                                                   {"indices", JSONValue::array({4, 3, 2, 1, 0})}})));
  EXPECT_EQ(model->status(), "Порядок маршрута изменён. " + warning);
  // Vehicle -1 takes the orders off the route, which empties the load and ends the warning.
  ASSERT_TRUE(change("assign", JSONValue::object({{"indices", all}, {"vehicle", -1}})));
  EXPECT_EQ(model->status(), "Снято с маршрута заказов: 5.") << "the overload is over";
  ASSERT_TRUE(change("date", JSONValue::object({{"date", "2026-09-26"}})));
  EXPECT_EQ(model->status(), "") << "a change with nothing to say withdraws the line of the last one";

  // A line another workflow wrote meanwhile is not the change's to withdraw.
  ASSERT_TRUE(change("assign", JSONValue::object({{"indices", all}, {"vehicle", 0}})));
  ASSERT_TRUE(change("assign", JSONValue::object({{"indices", all}, {"vehicle", -1}})));
  // The status is set directly here, not by a change, so the following change has no line of its
  // own to withdraw.
  model->setStatus("Файл открыт.");
  ASSERT_TRUE(change("date", JSONValue::object({{"date", "2026-09-27"}})));
  EXPECT_EQ(model->status(), "Файл открыт.");
}

TEST_F(PlanningWorkspace, CalculateAlsoSavesASnapshot) {
  loadSample();
  // Loading does not save a snapshot; only the calculation does.
  EXPECT_TRUE(model->history().empty());
  EXPECT_TRUE(change("calculate", JSONValue::object({})));
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0]["title"].string(), "Расчёт маршрутов");
  EXPECT_EQ(model->history()[0]["routes"].intValue(), static_cast<std::int64_t>(model->routes().size()));
  // By the time the change returns, the snapshot has been saved and the saving flag is cleared
  // again.
  EXPECT_FALSE(model->savingHistory());
  // Other changes save none.
  EXPECT_TRUE(change("date", datePayload("2026-09-24")));
  EXPECT_EQ(model->history().size(), 1u);
}

TEST_F(PlanningWorkspace, OfOverlappingChangesOnlyTheLaterIsApplied) {
  loadSample();
  // Both changes are started before either finishes; the earlier one resolves to false rather than
  // reporting an error.
  const auto first = start(model->mutate("date", datePayload("2026-10-01")));
  const auto second = start(model->mutate("date", datePayload("2026-10-02")));
  ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
  EXPECT_EQ(first->value, std::optional<bool>(false));
  EXPECT_EQ(second->value, std::optional<bool>(true));
  EXPECT_EQ(model->planner()["routeDate"].string(), "2026-10-02");
  EXPECT_EQ((*cached("planner"))["routeDate"].string(), "2026-10-02");
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(PlanningWorkspace, AChangeOfAnOlderWorkspaceIsDroppedSilently) {
  loadSample();
  const JSONValue before = model->planner();
  const auto change = start(model->mutate("date", datePayload("2026-11-11")));
  // Replacing the generation while the change is in flight makes its result stale, so the
  // document, the archive and the error all stay as they were.
  model->replaceGeneration();
  ASSERT_TRUE(spinUntil([&] { return change->done; }));
  EXPECT_EQ(change->value, std::optional<bool>(false));
  EXPECT_EQ(model->planner(), before);
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ((*cached("planner"))["routeDate"].string(), "2026-09-22");

  // A failure of an older workspace is dropped as well.
  const auto failing = start(model->mutate("date", datePayload("не дата")));
  model->replaceGeneration();
  ASSERT_TRUE(spinUntil([&] { return failing->done; }));
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(PlanningWorkspace, AFailedChangeShowsItsTextAndLeavesThePlan) {
  loadSample();
  const JSONValue before = model->planner();
  // Unlike a successful change, a failed one keeps the waiting publication.
  model->setPendingPublication(PendingPublication{JSONValue::object({}), "append", "key-2"});
  EXPECT_FALSE(change("date", datePayload("2026-02-30")));
  EXPECT_EQ(model->error(), std::optional<std::string>("Неверная дата рейса."));
  EXPECT_EQ(model->planner(), before);
  EXPECT_TRUE(model->pendingPublication().has_value());
}

TEST_F(PlanningWorkspace, WithoutAnEngineNothingChanges) {
  // Without an engine the change is refused outright: the counter stays 0, the document stays an
  // empty object and no error is set.
  model->setEngine(nullptr);
  EXPECT_FALSE(change("load", sampleDay()));
  EXPECT_EQ(model->mutation(), 0);
  EXPECT_EQ(model->planner(), JSONValue(JSONObject{}));
  EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(PlanningWorkspace, WithoutACacheAChangeStillInstalls) {
  // With no cache the snapshot still carries its archive in the "archive" field, and nothing can
  // be read back from the cache.
  model->setCache(nullptr);
  loadSample();
  EXPECT_TRUE(change("calculate", JSONValue::object({})));
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_FALSE(model->history()[0]["archive"].isNull());
  EXPECT_EQ(cached("planner"), std::nullopt);
}

TEST_F(PlanningWorkspace, PatchOrderEditsTheOrderByItsIdentifier) {
  loadSample();
  const std::string id = model->orderIDs().at(2);
  // An unknown identifier is refused without recording an edit revision.
  EXPECT_FALSE(async::runBlocking(model->patchOrder("нет-такого", JSONValue::object({{"title", "X"}}))));
  EXPECT_TRUE(model->editRevisions().empty());
  const std::int64_t mutations = model->mutation();

  // A successful edit installs one change and counts revision 1 for that order only.
  EXPECT_TRUE(async::runBlocking(model->patchOrder(id, JSONValue::object({{"title", "Ресторан у пруда"}}))));
  EXPECT_EQ(model->mutation(), mutations + 1);
  EXPECT_EQ(model->editRevisions().at(id), 1);
  EXPECT_EQ(model->orders().at(2)["title"].string(), "Ресторан у пруда");
  EXPECT_EQ(model->orders().at(0)["title"].string(), "Кофейня");
}

TEST_F(PlanningWorkspace, ANewPlanKeepsVehiclesDepotAndConfigAfterASnapshot) {
  loadSample();
  model->setSelectedOrders({model->orderIDs().at(0)});
  model->setEditRevisions({{model->orderIDs().at(0), 3}});
  // The date set on the model becomes the new plan's routeDate.
  model->setDate(DorvikDate::parse("2026-12-01"));
  const JSONValue vehicles = model->planner()["vehicles"];

  // The five sample orders are saved in a snapshot before the plan is cleared; vehicles and depot
  // carry over, while the selection and the edit revisions are reset.
  async::runBlocking(model->beginNewPlan());
  EXPECT_TRUE(model->orders().empty());
  EXPECT_EQ(model->planner()["vehicles"], vehicles);
  EXPECT_EQ(model->planner()["depot"]["name"].string(), "Склад");
  EXPECT_EQ(model->planner()["routeDate"].string(), "2026-12-01");
  EXPECT_TRUE(model->selectedOrders().empty());
  EXPECT_TRUE(model->editRevisions().empty());
  EXPECT_FALSE(model->busy());
  ASSERT_EQ(model->history().size(), 1u);
  EXPECT_EQ(model->history()[0]["title"].string(), "Перед новым планированием");
  EXPECT_EQ(model->history()[0]["orders"].intValue(), 5);

  // An empty plan saves no snapshot and still begins anew; a busy model does nothing.
  async::runBlocking(model->beginNewPlan());
  EXPECT_EQ(model->history().size(), 1u);
  // While the model is busy, beginNewPlan installs nothing and leaves the busy flag set.
  model->setBusy(true);
  const std::int64_t mutations = model->mutation();
  async::runBlocking(model->beginNewPlan());
  EXPECT_EQ(model->mutation(), mutations);
  EXPECT_TRUE(model->busy());
}
