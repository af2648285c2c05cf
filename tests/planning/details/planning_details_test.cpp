// The routes tab, the order inspector and the windows tab without a display: which route and order they show, what
// their rows read (also under a locale with a decimal comma), and the plan changes a stop's drag and its menu send.
#include <gtest/gtest.h>

#include <clocale>
#include <tuple>

#include "planning/logic/order_details.h"
#include "planning/logic/planning_routes.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::planning;
using dorvik::testing::spinFor;
using namespace std::chrono_literals;

namespace {

// The texts must not follow a process locale that writes a decimal comma.
class CommaLocale : public ::testing::Test {
 protected:
  // The current LC_NUMERIC name is copied into a string before switching, since the pointer
  // setlocale returns may be overwritten by the next call. The first of the three comma locales
  // that is installed is kept; if none is, the tests run under the previous locale.
  void SetUp() override {
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name)) break;
    }
  }
  // Restores the saved locale so later tests are unaffected.
  void TearDown() override { std::setlocale(LC_NUMERIC, previous_.c_str()); }

 private:
  std::string previous_;
};

// A route row: "end" 1020 is read as minutes and shows as 17:00 in the finish text below, and "km"
// 12.345 shows rounded to one decimal.
JSONValue route(JSONValue ci, JSONArray orders, JSONArray stops) {
  return JSONValue::object({{"ci", ci},
                            {"vehicle", JSONValue::object({{"ref", "Тарен"}, {"shift", "09:00-18:00"}})},
                            {"orders", JSONValue(std::move(orders))},
                            {"stops", JSONValue(std::move(stops))},
                            {"km", 12.345},
                            {"end", 1020},
                            {"over", 0}});
}

// A stop: arr is minutes after midnight, so the default 600 is 10:00.
JSONValue stop(JSONValue index, double arr = 600, int wait = 0, int late = 0) {
  return JSONValue::object({{"index", index}, {"arr", arr}, {"wait", wait}, {"late", late}});
}

// A shared plan: order B has a numeric id and an empty title, C has no address, and the two
// vehicles give the assign menu's items.
const JSONValue kPlanner = JSONValue::object({
    {"orders", JSONValue::array({
                   JSONValue::object({{"_nativeID", "A"},
                                      {"id", "1001"},
                                      {"title", "Аптека"},
                                      {"address", "Тверская, 6"},
                                      {"window", "09:00-12:00"}}),
                   JSONValue::object({{"_nativeID", "B"}, {"id", 42}, {"title", ""}, {"address", "Арбат, 10"}}),
                   JSONValue::object({{"_nativeID", "C"}, {"id", "1003"}, {"title", "Кафе"}}),
               })},
    {"vehicles", JSONValue::array({JSONValue::object({{"ref", "Тарен"}}), JSONValue::object({{"ref", "Ведил"}})})},
});

// Records each change as the action followed by the payload's JSON, and reports success.
async::Task<bool> recordChange(std::shared_ptr<std::vector<std::string>> sent, std::string action, JSONValue payload) {
  sent->push_back(action + " " + payload.data());
  co_return true;
}

}  // namespace

using RoutesText = CommaLocale;

TEST_F(RoutesText, CurrentRouteRowsAndStops) {
  std::vector<Record> routes = JSONValue::records({route(0, {}, {}), route(1, {}, {})});
  // currentRoute below matches the rows by these fallbackIDs.
  routes[0].fallbackID = "0";
  routes[1].fallbackID = "1";
  EXPECT_EQ(currentRoute({}, std::nullopt), std::nullopt);
  EXPECT_EQ(currentRoute(routes, std::nullopt)->fallbackID, "0") << "nothing clicked: the first route";
  EXPECT_EQ(currentRoute(routes, "1")->fallbackID, "1");
  EXPECT_EQ(currentRoute(routes, "7")->fallbackID, "0") << "the chosen route is gone: the first";

  // Three orders and no stops.
  const Record shown(route(0, {0, 1, 2}, {}), "0");
  const RouteRowText row = routeRowText(shown);
  EXPECT_EQ(row.courier, "Тарен");
  // The distance keeps a decimal point under the comma locale.
  EXPECT_EQ(row.summary, "3 заказов · 12.3 км");
  EXPECT_EQ(row.finish, "Финиш 17:00 · опоздание 0 мин") << "the lateness shows also at 0";
  // A non-numeric km and no orders read as zero, and a missing end shows a dash.
  const RouteRowText bare = routeRowText(Record(JSONValue::object({{"km", "много"}}), "0"));
  EXPECT_EQ(bare.summary, "0 заказов · 0.0 км");
  EXPECT_EQ(bare.finish, "Финиш — · опоздание 0 мин");
  EXPECT_EQ(routeHeaderText(shown).shift, "Смена: 09:00-18:00");

  // arr 605 = 10 × 60 + 5 gives 10:05, and index 0 is order A.
  const StopRowText first = stopRowText(stop(0, 605, 3, 0), kPlanner);
  EXPECT_TRUE(first.shown);
  EXPECT_EQ(first.arrival, "10:05");
  EXPECT_EQ(first.title, "Аптека");
  EXPECT_EQ(first.address, "Тверская, 6");
  EXPECT_EQ(first.detail, "Окно 09:00-12:00 · ожидание 3 мин · опоздание 0 мин");
  EXPECT_FALSE(first.late);
  // Any positive lateness marks the row late.
  EXPECT_TRUE(stopRowText(stop(1, 600, 0, 1), kPlanner).late);
  // Negative, past-the-end and huge numeric indices hide the row; only the text index still yields
  // a shown row.
  for (const JSONValue& index : {JSONValue(-1), JSONValue(3), JSONValue(1e300), JSONValue("x")}) {
    EXPECT_EQ(stopRowText(stop(index), kPlanner).shown, index.isString()) << index.data();
  }
  // The items are the vehicle refs in plan order.
  EXPECT_EQ(assignItems(kPlanner), (std::vector<std::string>{"Тарен", "Ведил"}));
}

TEST(RoutesChanges, MovesByOffsetsAndThePayloadsSent) {
  const JSONArray orders{4, 7, 2, 9};
  // Offsets pick stops in the original list, and the second argument is a gap from 0 to the list's
  // length: moving offset 0 to gap 2 puts 4 before the old third element, giving 7, 4, 2, 9.
  EXPECT_EQ(movedByOffsets(orders, {3}, 0), (JSONArray{9, 4, 7, 2})) << "the last stop to the top";
  EXPECT_EQ(movedByOffsets(orders, {0}, 4), (JSONArray{7, 2, 9, 4}));
  EXPECT_EQ(movedByOffsets(orders, {0}, 2), (JSONArray{7, 4, 2, 9}));
  EXPECT_EQ(movedByOffsets(orders, {1}, 1), orders);
  // Several picked stops keep their relative order at the gap, so 4 and 2 both go to the end.
  EXPECT_EQ(movedByOffsets(orders, {0, 2}, 4), (JSONArray{7, 9, 4, 2}));
  // An offset or gap outside the list yields nothing.
  EXPECT_EQ(movedByOffsets(orders, {4}, 0), std::nullopt);
  EXPECT_EQ(movedByOffsets(orders, {0}, 5), std::nullopt);

  const Record matching(route("2", {4, 7, 2}, {stop(4), stop(7), stop(2)}), "2");
  // Offset 2 moved to gap 0 turns orders 4, 7, 2 into 2, 4, 7.
  EXPECT_EQ(reorderPayload(matching, {2}, 0)->data(), R"({"indices":[2,4,7],"vehicle":"2"})")
      << "the route's ci goes back as it stands";
  const Record noCI(JSONValue::object({{"orders", JSONValue::array({1, 0})}, {"stops", JSONValue::array({1, 2})}}),
                    "0");
  // Without a ci the vehicle is null.
  EXPECT_EQ(reorderPayload(noCI, {1}, 0)->data(), R"({"indices":[0,1],"vehicle":null})");
  // The stop list and the orders differ in length: the offsets would move other orders than the ones dragged.
  const Record mismatched(route(0, {4, 7, 2}, {stop(4), stop(7)}), "0");
  EXPECT_EQ(reorderPayload(mismatched, {1}, 0), std::nullopt);

  // The stop's index goes into a one-element list as it stands, text or number, and a vehicle of
  // -1 passes unchanged.
  EXPECT_EQ(assignPayload(stop("5"), -1).data(), R"({"indices":["5"],"vehicle":-1})");
  EXPECT_EQ(assignPayload(stop(2), 1).data(), R"({"indices":[2],"vehicle":1})");
}

TEST(RoutesChanges, TheTabSendsThroughTheModelAndNothingWhileBlocked) {
  auto model = AppModel::create();
  JSONValue planner = kPlanner;
  // Route 1 has one order but two stops, which blocks reorders on it.
  planner.set("routes", JSONValue::array({route(0, {0, 1}, {stop(0), stop(1)}), route(1, {2}, {stop(2), stop(5)})}));
  model->setPlanner(planner);
  auto sent = std::make_shared<std::vector<std::string>>();
  RoutesTab tab(model, [sent](std::string action, JSONValue payload) {
    return recordChange(sent, std::move(action), std::move(payload));
  });
  // With nothing selected the tab shows the first route.
  EXPECT_EQ(tab.current()->value["ci"], JSONValue(0));
  // Moving offset 1 to gap 0 sends indices 1, 0 for vehicle 0.
  EXPECT_TRUE(tab.move(1, 0));
  EXPECT_FALSE(tab.move(0, 0)) << "dropped where it stood";
  tab.assign(stop(1), 1);
  tab.select("1");
  EXPECT_FALSE(tab.move(1, 0)) << "orders and stops differ in length";
  // While geocoding, the stop controls are off, and the move and the assignment below send
  // nothing.
  model->setGeocoding(true);
  EXPECT_FALSE(tab.stopsEnabled());
  tab.select(std::nullopt);
  EXPECT_FALSE(tab.move(1, 0));
  tab.assign(stop(1), -1);
  // Lets the change coroutines run before the sent list is read.
  spinFor(20ms);
  EXPECT_EQ(*sent, (std::vector<std::string>{R"(reorder {"indices":[1,0],"vehicle":0})",
                                             R"(assign {"indices":[1],"vehicle":1})"}));
}

// A stop moved from the keyboard takes the focus once the plan shows the move, and only then: not after a move the
// model refused, nor on another route chosen meanwhile.
TEST(RoutesChanges, TheFocusFollowsAKeyboardMoveOnlyWhenThePlanShowsIt) {
  auto model = AppModel::create();
  JSONValue planner = kPlanner, moved = kPlanner;
  planner.set("routes", JSONValue::array({route(0, {0, 1}, {stop(0), stop(1)}), route(1, {2}, {stop(2)})}));
  moved.set("routes", JSONValue::array({route(0, {1, 0}, {stop(1), stop(0)}), route(1, {2}, {stop(2)})}));
  // Each case gives whether the plan shows the move, whether another route gets selected, and the
  // focus then expected.
  for (const auto& [shown, other, focus] : std::vector<std::tuple<bool, bool, std::optional<std::size_t>>>{
           {true, false, 0}, {false, false, std::nullopt}, {true, true, std::nullopt}}) {
    // The plan is reset so every case starts from the unmoved routes.
    model->setPlanner(planner);
    RoutesTab tab(model, [](std::string, JSONValue) -> async::Task<bool> { co_return true; });
    ASSERT_TRUE(tab.move(1, 0));
    // Asks for focus at the moved stop's new offset, 0.
    tab.focusAfterMove(0);
    if (shown) model->setPlanner(moved);
    if (other) tab.select("1");
    EXPECT_EQ(tab.takeFocusAfterMove(), focus) << shown << other;
  }
}

using InspectorText_ = CommaLocale;

TEST_F(InspectorText_, TheFirstSelectedOrderInPlanOrderAndItsTexts) {
  EXPECT_EQ(inspectedOrder(kPlanner, {}), std::nullopt);
  EXPECT_EQ(inspectedOrder(kPlanner, {"zz"}), std::nullopt);
  // A comes before C in the plan's orders, so it wins although C was selected first.
  EXPECT_EQ((*inspectedOrder(kPlanner, {"C", "A"}))["_nativeID"].string(), "A");
  EXPECT_EQ((*inspectedOrder(kPlanner, {"C", "B"}))["_nativeID"].string(), "B");

  // The numeric id 42 fills the heading since the title is empty, and _arr 615 shows as 10:15.
  JSONValue order = JSONValue::object({{"id", 42}, {"title", ""}, {"lat", 55.75}, {"comments", ""}, {"_arr", 615}});
  InspectorText text = inspectorText(order);
  EXPECT_EQ(text.heading, "Заказ 42");
  EXPECT_EQ(text.arrival, "10:15");
  EXPECT_EQ(text.comments, "");
  // Without a longitude the point is not shown as a made-up 0.
  EXPECT_EQ(text.coordinates, "Нужно уточнить");
  // A longitude written with a decimal comma is read as 37.6 and printed with six decimals and a
  // point.
  order.set("lon", "37,6");
  EXPECT_EQ(inspectorText(order).coordinates, "55.750000, 37.600000");
  order.erase("lat");
  EXPECT_EQ(inspectorText(order).coordinates, "Нужно уточнить");
  // A latitude of "inf" is not a usable coordinate.
  order.set("lat", "inf");
  EXPECT_EQ(inspectorText(order).coordinates, "Нужно уточнить");
  // A null arrival shows a dash.
  EXPECT_EQ(inspectorText(JSONValue::object({{"_arr", nullptr}})).arrival, "—");

  // Source names match exactly: a different case, an empty text or null all show as unconfirmed.
  const std::vector<std::pair<JSONValue, std::string>> sources{
      {"manual", "Исправлено вручную"},
      {"osm", "OpenStreetMap"},
      {"dadata", "DaData"},
      {"saved", "Справочник склада"},
      {"file", "Из файла"},
      {"Manual", "Координаты не подтверждены"},
      {"", "Координаты не подтверждены"},
      {nullptr, "Координаты не подтверждены"},
  };
  for (const auto& [source, label] : sources) {
    EXPECT_EQ(inspectorText(JSONValue::object({{"source", source}})).source, label) << source.data();
  }
}

TEST(WindowsColumns, TitlesAndCells) {
  const auto& columns = windowsColumns();
  std::vector<std::string> titles;
  for (const WindowsColumn& column : columns) titles.push_back(column.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Заказ", "Клиент", "Курьер", "Окно доставки", "Прибытие",
                                              "Обслуживание, сек", "Адрес"}));
  auto cells = [&](const JSONValue& order) {
    std::vector<std::string> out;
    for (const WindowsColumn& column : columns) out.push_back(column.cell(Record(order, "")));
    return out;
  };
  // An empty order leaves the text cells blank and shows a dash for arrival and service time.
  EXPECT_EQ(cells(JSONValue::object({})), (std::vector<std::string>{"", "", "", "", "—", "—", ""}));
  // _arr 545.4 minutes shows as 09:05, and the numeric id shows as 7.
  EXPECT_EQ(cells(JSONValue::object({{"id", 7},
                                     {"title", "Аптека"},
                                     {"_drv", "Тарен"},
                                     {"window", "09:00-12:00"},
                                     {"_arr", 545.4},
                                     {"serviceS", 300},
                                     {"address", "Тверская, 6"}})),
            (std::vector<std::string>{"7", "Аптека", "Тарен", "09:00-12:00", "09:05", "300", "Тверская, 6"}));
  // The address column takes two lines.
  EXPECT_EQ(columns.back().lines, 2);
}
