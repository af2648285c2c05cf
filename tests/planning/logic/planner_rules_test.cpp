// The planner screen's frame without a display: which commands the action bar offers in each state of the day,
// the header and geocoding-bar texts, where the properties pane goes, and the inputs of the vehicle editor and
// the date change.
#include <gtest/gtest.h>

#include "core/base/dorvik_date.h"
#include "model/app_model.h"
#include "planning/logic/planner_rules.h"

using namespace dorvik;
using namespace dorvik::planning;

namespace {

// One row of the action table: a name for failure messages, the facts given, and the seven flags
// expected in the order enabledOf lists them.
struct ActionCase {
  const char* name;
  PlanFacts facts;
  // open, geocode, calculate, new plan, roads, export, publish
  std::array<bool, 7> enabled;
};

// Puts the flags in the same order as the ActionCase comment, so a whole row compares in one
// EXPECT_EQ.
std::array<bool, 7> enabledOf(const PlanActions& a) {
  return {a.open, a.geocode, a.calculate, a.newPlan, a.roads, a.exportMenu, a.publish};
}

// Builds facts from positional flags. The exporting flag has no parameter and is set on the result
// where a case needs it. Trailing defaults give a plan with 2 routes that is online, not a
// preview, and idle.
PlanFacts facts(std::size_t orders, bool planned, bool canWriteServer, bool offline = false, bool preview = false,
                bool busy = false, bool geocoding = false, std::size_t routes = 2) {
  PlanFacts f;
  f.orders = orders;
  f.planned = planned;
  // Only a calculated plan has routes: facts(5, false, true) gets 0 routes whatever the routes
  // argument is.
  f.routes = planned ? routes : 0;
  f.canWriteServer = canWriteServer;
  f.offline = offline;
  f.preview = preview;
  f.busy = busy;
  f.geocoding = geocoding;
  return f;
}

}  // namespace

TEST(PlannerActions, EachCommandFollowsThePlanAndTheModel) {
  // Reading the table: with 0 orders only open and new plan are on. Geocode, calculate and export
  // need orders. Roads and publish also need a calculated plan and canWriteServer, so demo and
  // offline lose both. Busy or geocoding turns every command off. A calculated plan with 0 routes
  // loses roads but keeps publish, and exporting turns off only the export menu.
  const std::vector<ActionCase> cases{
      {"empty plan", facts(0, false, true), {true, false, false, true, false, false, false}},
      {"orders, not calculated", facts(5, false, true), {true, true, true, true, false, true, false}},
      {"calculated, online", facts(5, true, true), {true, true, true, true, true, true, true}},
      {"demo", facts(5, true, false, true, true), {true, true, true, true, false, true, false}},
      {"offline", facts(5, true, false, true), {true, true, true, true, false, true, false}},
      // Nothing sends or writes a plan that a calculation, an import, a new plan or a coordinate search is changing.
      {"busy", facts(5, true, true, false, false, true), {false, false, false, false, false, false, false}},
      {"geocoding", facts(5, true, true, false, false, false, true), {false, false, false, false, false, false, false}},
      {"calculated without routes",
       facts(5, true, true, false, false, false, false, 0),
       {true, true, true, true, false, true, true}},
      {"exporting", [] { PlanFacts f = facts(5, true, true); f.exporting = true; return f; }(),
       {true, true, true, true, true, false, true}},
  };
  for (const ActionCase& c : cases) {
    const PlanActions actions = planActions(c.facts);
    EXPECT_EQ(enabledOf(actions), c.enabled) << c.name;
    // The geocode title follows only the geocoding fact, whether or not the command is enabled.
    EXPECT_EQ(actions.geocodeTitle, c.facts.geocoding ? "Геокодирование…" : "Геокодирование") << c.name;
  }
}

TEST(PlannerActions, FactsReadPlannedLenientlyAndCountTheOrders) {
  auto model = AppModel::create();
  // "planned" is the string "1", not a boolean, and orders and routes are counted from the lengths
  // of their arrays, whatever the elements hold.
  model->setPlanner(JSONValue::object({{"planned", "1"},
                                       {"orders", JSONValue::array({JSONValue::object({})})},
                                       {"routes", JSONValue::array({JSONValue::object({})})}}));
  // The "logist" role is what gives canWriteServer here.
  model->setUser(JSONValue::object({{"role", "logist"}}));
  PlanFacts f = planFacts(*model);
  EXPECT_TRUE(f.planned);
  EXPECT_EQ(f.orders, 1u);
  EXPECT_EQ(f.routes, 1u);
  EXPECT_TRUE(f.canWriteServer);
  // Orders given as a string instead of an array count as zero orders.
  model->setPlanner(JSONValue::object({{"orders", "none"}}));
  f = planFacts(*model);
  EXPECT_FALSE(f.planned) << "a missing member is false";
  EXPECT_EQ(f.orders, 0u);
}

TEST(PlannerHeader, SummaryFallsBackForAMissingNameOrDepotAndShowsReviewOnlyWhenNeeded) {
  // Shows the source of each field: the title comes from the file name, the depot from the depot's
  // name, and the counts from array lengths with the same word form whatever the number. The
  // review line comes from the second argument, here 2.
  const JSONValue named = JSONValue::object({{"fileName", "Заказы.xlsx"},
                                             {"depot", JSONValue::object({{"name", "Склад Север"}})},
                                             {"orders", JSONValue::array({1, 2, 3})},
                                             {"routes", JSONValue::array({1})}});
  PlanSummary s = planSummary(named, 2);
  EXPECT_EQ(s.title, "Заказы.xlsx");
  EXPECT_EQ(s.depot, "Склад Север");
  EXPECT_EQ(s.orders, "3 заказов");
  EXPECT_EQ(s.routes, "1 маршрутов");
  EXPECT_EQ(s.review, "Уточнить: 2");

  // Three plans that all fall back: members missing, members present but empty, and members of the
  // wrong type (a number as the file name, a null depot).
  for (const JSONValue& plan :
       {JSONValue::object({}), JSONValue::object({{"fileName", ""}, {"depot", JSONValue::object({{"name", ""}})}}),
        JSONValue::object({{"fileName", 42}, {"depot", nullptr}})}) {
    s = planSummary(plan, 0);
    EXPECT_EQ(s.title, "Новый рабочий день") << plan.data();
    EXPECT_EQ(s.depot, "Указать склад") << plan.data();
    EXPECT_EQ(s.orders, "0 заказов");
    EXPECT_EQ(s.review, "") << "nothing to review at 0";
  }
}

TEST(PlannerHeader, GeocodingBarNeverDividesByZeroAndTheStopButtonWaitsWhileStopping) {
  // fraction is checked over done divided by total. Here 0 of 0 gives 0.0 instead of a division, 3
  // of 4 gives 0.75, and 5 of 4 is held at 1.0. The last argument, stopping, changes the button's
  // title and disables it.
  GeocodingBar bar = geocodingBar(0, 0, false);
  EXPECT_EQ(bar.fraction, 0.0);
  EXPECT_EQ(bar.progress, "Проверено 0 из 0");
  EXPECT_EQ(bar.stopTitle, "Остановить");
  EXPECT_TRUE(bar.stopEnabled);

  bar = geocodingBar(3, 4, true);
  EXPECT_DOUBLE_EQ(bar.fraction, 0.75);
  EXPECT_EQ(bar.progress, "Проверено 3 из 4");
  EXPECT_EQ(bar.stopTitle, "Останавливаем…");
  EXPECT_FALSE(bar.stopEnabled);
  EXPECT_EQ(geocodingBar(5, 4, false).fraction, 1.0);
}

TEST(PlannerLayout, ThePropertiesPaneSitsBesideWideContentAndOverNarrowContent) {
  // The content width given and the place and pane width expected for it.
  struct Case {
    bool shown;
    int width;
    InspectorPlace place;
    int paneWidth;
  };
  // Side placement holds down to a width of 900 inclusive and overlay starts at 899. Overlay
  // widths are pinned at 320, 300 and 260 for the widths shown, and a hidden pane has width 0 at
  // any width.
  for (const Case& c : std::vector<Case>{{true, 1400, InspectorPlace::side, 300},
                                         {true, 900, InspectorPlace::side, 300},
                                         {true, 899, InspectorPlace::overlay, 320},
                                         {true, 300, InspectorPlace::overlay, 300},
                                         {true, 250, InspectorPlace::overlay, 260},
                                         {false, 1400, InspectorPlace::hidden, 0}}) {
    const InspectorLayout layout = inspectorLayout(c.shown, c.width);
    EXPECT_EQ(layout.place, c.place) << c.width;
    EXPECT_EQ(layout.width, c.paneWidth) << c.width;
  }
}

TEST(PlannerTabs, UnknownTabsShowTheMapAndTheSegmentsKeepTheirOrder) {
  std::vector<std::string> titles;
  // The titles are compared as a whole vector, so the segment order is checked along with the
  // names.
  for (const PlanTab& tab : planTabs()) titles.push_back(tab.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Карта", "Заказы", "Транспорт", "Маршруты", "Окна", "Проверка"}));
  // shownTab keeps a known id such as "check" and turns any other id, including "history" and the
  // empty string, into "map".
  EXPECT_EQ(shownTab("check"), "check");
  EXPECT_EQ(shownTab("history"), "map");
  EXPECT_EQ(shownTab(""), "map");
}

TEST(PlannerSheets, TheVehicleEditorGetsThePositionOfTheFirstEqualRecord) {
  // b is stored twice, at positions 1 and 2. Only the Record's second argument tells those two
  // equal values apart, so "1" finds position 1 and "2" finds position 2.
  const JSONValue a = JSONValue::object({{"id", "V1"}, {"ref", "Тарен"}});
  const JSONValue b = JSONValue::object({{"id", "V2"}, {"ref", "Ведил"}});
  const JSONValue plan = JSONValue::object({{"vehicles", JSONValue::array({a, b, b})}});
  EXPECT_EQ(vehicleEditorIndex(plan, Record(b, "1")), 1);
  EXPECT_EQ(vehicleEditorIndex(plan, Record(b, "2")), 2) << "the fallback identity is part of the record";
  // An id that still matches is not enough: a Record whose whole value matches no element gives
  // -1, as does a plan with no vehicles member.
  EXPECT_EQ(vehicleEditorIndex(plan, Record(JSONValue::object({{"id", "V1"}, {"ref", "Старое"}}), "0")), -1)
      << "a record edited away meanwhile";
  EXPECT_EQ(vehicleEditorIndex(JSONValue::object({}), Record(a, "0")), -1);
}

TEST(PlannerDate, AnotherDayMovesThePlanAndTheSameDayChangesNothing) {
  const JSONValue plan = JSONValue::object({{"routeDate", "2026-09-22"}});
  // 23:30 in Moscow on the 22nd is still the plan's day.
  EXPECT_EQ(dateChange(plan, DorvikDate::parse("2026-09-22") + std::chrono::minutes(23 * 60 + 30)), std::nullopt);
  // The next day at noon is another day, so the change is an object holding that day's date
  // string.
  std::optional<JSONValue> next = dateChange(plan, DorvikDate::parse("2026-09-23") + std::chrono::hours(12));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, JSONValue::object({{"date", "2026-09-23"}}));
  // A plan with no route date always gets a change.
  EXPECT_TRUE(dateChange(JSONValue::object({}), DorvikDate::parse("2026-09-22"))) << "a plan without a day";
}
