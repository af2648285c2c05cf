// The plan history page without a display: the search over the snapshots, when a snapshot can be saved by hand,
// what a save by hand says, and the model's refusal of a reopening while other work runs.
#include <gtest/gtest.h>

#include <tuple>

#include "core/engine/planner_engine.h"
#include "model/app_model.h"
#include "planning/logic/plan_history.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::planning;
using dorvik::testing::spinUntil;

namespace {

// Builds a history row whose order and route counts are always 5 and 2, so only the id, title,
// date and file name differ between rows, and those three text members are what the search reads.
JSONValue entry(const char* id, const char* title, const char* date, const char* file) {
  return JSONValue::object(
      {{"id", id}, {"title", title}, {"date", date}, {"fileName", file}, {"orders", 5}, {"routes", 2}});
}

// Keeps the ids in the order historyRows returns them, so each comparison checks which snapshots
// matched and also that history order is kept.
std::vector<std::string> idsOf(const std::vector<Record>& rows) {
  std::vector<std::string> ids;
  for (const Record& row : rows) ids.push_back(row.id());
  return ids;
}

}  // namespace

TEST(PlanHistory, TheSearchIgnoresLetterCaseAndMatchesAnyPartOfTitleDateOrFile) {
  // Row C has an empty file name and row D has only an id. The table shows D only for the empty
  // query, so a missing title, date or file matches nothing, while an empty query keeps every row.
  const std::vector<JSONValue> history{entry("A", "Расчёт маршрутов", "2026-09-22", "Вторник.xlsx"),
                                       entry("B", "Перед новым планированием", "2026-10-06", "Заказы ЮГ.xlsx"),
                                       entry("C", "Сохранённый план", "2026-09-23", ""),
                                       JSONValue::object({{"id", "D"}})};
  // A query and the ids it must return, listed in history order.
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  // "-09-" finds A and C through their dates but not B, whose date holds another month. " план"
  // with its leading space matches B, where it starts "планированием", and C, where it ends the
  // title.
  for (const Case& c : std::vector<Case>{{"", {"A", "B", "C", "D"}},
                                         {"РАСЧЁТ", {"A"}},
                                         {"заказы юг", {"B"}},
                                         {"-09-", {"A", "C"}},  // the month part of a date
                                         {"вторник", {"A"}},
                                         {" план", {"B", "C"}},  // not trimmed
                                         {"нет такого", {}}})
    EXPECT_EQ(idsOf(historyRows(history, c.query)), c.ids) << c.query;
  // Composed and decomposed "ё" are one letter.
  EXPECT_EQ(idsOf(historyRows(history, "расче\xCC\x88т")), std::vector<std::string>{"A"});
}

// canSaveSnapshot needs at least one order in the planner and each of the three flags below to be
// off.
TEST(PlanHistory, SavingByHandNeedsOrdersAndNoOtherWork) {
  auto model = AppModel::create();
  EXPECT_FALSE(canSaveSnapshot(*model)) << "no orders";
  // One order holding only a native id is enough, so the check counts the orders and does not look
  // at what is in them.
  model->setPlanner(JSONValue::object({{"orders", JSONValue::array({JSONValue::object({{"_nativeID", "n1"}})})}}));
  EXPECT_TRUE(canSaveSnapshot(*model));
  // Each setter is called through a pointer to member and reset to false before the next one, so
  // each flag is tested alone. Without the reset, a later flag would fail the check for the
  // earlier flag's reason.
  for (auto set : {&AppModel::setSavingHistory, &AppModel::setBusy, &AppModel::setGeocoding}) {
    (model.get()->*set)(true);
    EXPECT_FALSE(canSaveSnapshot(*model));
    (model.get()->*set)(false);
  }
}

// Each save by hand says what it stored; a refused one says nothing in the status line.
TEST(PlanHistory, ASaveByHandSaysWhatItStored) {
  auto model = AppModel::create();
  // A real engine, created to completion, so that the load action below has something to apply to.
  model->setEngine(async::runBlocking(PlannerEngine::create()));
  const JSONValue order = JSONValue::object({{"id", "1"}});
  ASSERT_TRUE(
      async::runBlocking(model->mutate("load", JSONValue::object({{"orders", JSONValue::array({order, order})}}))));
  for (const auto& [title, refused, status] : std::vector<std::tuple<const char*, bool, const char*>>{
           {"Утро", false, "Снимок «Утро» сохранён в истории: заказов 2, маршрутов 0."},
           {"", false, "Снимок сохранён в истории: заказов 2, маршрутов 0."},
           {"Вечер", true, "Готово"}}) {
    // Resetting the status each round gives the wait below a change to detect.
    model->setStatus("Готово");
    // A save already running makes this save refused.
    model->setSavingHistory(refused);
    saveSnapshot(model, title);
    // A refused save never changes the status, so in that case the wait ends only because an error
    // was set. If neither happens, spinUntil returns false and the assertion stops the loop.
    ASSERT_TRUE(spinUntil([&] { return model->status() != "Готово" || model->error().has_value(); })) << title;
    EXPECT_EQ(model->status(), status) << title;
  }
}

TEST(PlanHistory, ReopeningWhileACalculationRunsLeavesThePlanAndSaysWhy) {
  auto model = AppModel::create();
  const JSONValue plan = JSONValue::object({{"orders", JSONValue::array({JSONValue::object({{"id", "1"}})})}});
  model->setPlanner(plan);
  // The busy flag stands for the calculation that is running.
  model->setBusy(true);
  // The page is set to history first, so the last check shows that the refusal does not move the
  // user to another page.
  model->setPage(PanelPage::history);
  restoreSnapshot(model, entry("A", "Расчёт маршрутов", "2026-09-22", "Вторник.xlsx"));
  ASSERT_TRUE(spinUntil([&] { return model->error().has_value(); }));
  EXPECT_EQ(model->error(), "Дождитесь завершения текущего действия.");
  // The refused reopening leaves the planner value equal to what was set before it.
  EXPECT_EQ(model->planner(), plan);
  EXPECT_EQ(model->page(), PanelPage::history);
}
