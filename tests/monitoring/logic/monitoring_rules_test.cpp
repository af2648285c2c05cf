// The monitoring screens' decisions over server answers: filters, pins and metrics of the day, the route detail's
// sort and bodies, the transfer's requests, the add-point check and the id encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/errors.h"
#include "monitoring/logic/monitoring_rules.h"

using namespace dorvik;
using namespace dorvik::monitoring;

namespace {

// Builds one stop for the day fixture. Lat and lon are taken as JSONValue so a caller can pass a
// comma-decimal string such as "55,75" or an out-of-range 91, and the pin expectations show how
// each is treated. The address is "Адрес " plus the point id, which the first pin's label relies
// on.
JSONValue stop(JSONValue lat, JSONValue lon, std::string pointId, int number) {
  return JSONValue::object({{"coordinates", JSONValue::object({{"lat", lat}, {"lon", lon}})},
                            {"pointId", pointId},
                            {"address", "Адрес " + pointId},
                            {"status", "delivered"},
                            {"stopNumber", number}});
}

// Returns three routes under "routes". R7 has counts, a full GPS location and three stops: a
// comma-decimal one, one at lat 91 and one without coordinates. R has a fractional count and a
// location with only a time. R77 has both "id" and "routeId", and the expected ids ("R77", not
// "X") show that "id" is the one read.
JSONValue day() {
  JSONValue r7 =
      JSONValue::object({{"routeId", "R7"},
                         {"externalRouteId", "Юг-1"},
                         {"status", "in_progress"},
                         {"courier", JSONValue::object({{"name", "Пётр Иванов"}, {"login", "petr"}})},
                         {"points", 12},
                         {"closed", 5},
                         {"problem", 1},
                         {"location", JSONValue::object({{"lat", 55.7}, {"lon", 37.6}, {"at", "10:15"}})},
                         {"stops", JSONValue::array({stop("55,75", "37,61", "P3", 1), stop(91, 37.6, "P4", 2),
                                                     JSONValue::object({{"pointId", "P5"}})})}});
  // Its "points" of 3.9 is counted as 3 by dayMetrics. The location has only "at", so there is no
  // GPS pin, but the row still gets a GPS text.
  JSONValue r = JSONValue::object({{"routeId", "R"},
                                   {"externalRouteId", "Север"},
                                   {"status", "en_route"},
                                   {"courier", JSONValue::object({{"name", "Анна"}, {"login", "anna b"}})},
                                   {"points", 3.9},
                                   {"location", JSONValue::object({{"at", "09:00"}})}});
  // A stop as another server version might send it: a numeric point id, a status without a Russian word, more
  // members than the page reads.
  JSONValue other = JSONValue::object({{"coordinates", JSONValue::object({{"lat", 55.8}, {"lon", 37.5}})},
                                       {"pointId", 12},
                                       {"address", "Склад"},
                                       {"status", "custom"},
                                       {"stopNumber", "2a"},
                                       {"arrivedAt", "11:00"},
                                       {"zone", JSONValue::object({{"lat", 1}, {"lon", 2}})}});
  // The "finished" status drops this route from an in_progress filter. Its one stop yields pin
  // "R77:12": the numeric point id is printed as text.
  JSONValue r77 = JSONValue::object(
      {{"id", "R77"}, {"routeId", "X"}, {"status", "finished"}, {"points", 1}, {"stops", JSONValue::array({other})}});
  return JSONValue::object({{"routes", JSONValue::array({r7, r, r77})}});
}

// Keeps each record's id in row order, so assertions check order as well as membership.
std::vector<std::string> ids(const std::vector<Record>& rows) {
  std::vector<std::string> out;
  for (const Record& r : rows) out.push_back(r.id());
  return out;
}

}  // namespace

TEST(MonitoringDay, FilterSearchSelectionPinsLinesAndMetrics) {
  const auto routes = routeRecords(day());
  using V = std::vector<std::string>;
  // "all" with an empty query keeps every route in server order.
  EXPECT_EQ(ids(filterRoutes(routes, "all", "")), (V{"R7", "R", "R77"}));
  // The filter compares the raw status code, so en_route fails an in_progress filter even if its
  // caption matches.
  EXPECT_EQ(ids(filterRoutes(routes, "in_progress", "")), (V{"R7"})) << "en_route reads the same but is not kept";
  // The search folds case for Cyrillic letters including Ё, so an upper-case query finds the
  // courier name.
  EXPECT_EQ(ids(filterRoutes(routes, "all", "ПЁТР")), (V{"R7"})) << "Cyrillic folded";
  // The query is also matched against externalRouteId ("Юг-1").
  EXPECT_EQ(ids(filterRoutes(routes, "all", "юг")), (V{"R7"}));
  // A lone space is not trimmed to an empty query: it matches R7's two-word courier name and R's
  // login "anna b". R77, which has no courier, is dropped.
  EXPECT_EQ(ids(filterRoutes(routes, "all", " ")), (V{"R7", "R"})) << "a space in a name or a login";
  EXPECT_TRUE(filterRoutes(routes, "pending", "").empty());

  // A selected id narrows the list to that route. An unknown id yields nothing, not the whole
  // list.
  EXPECT_EQ(ids(shownRoutes(routes, std::string("R"))), (V{"R"}));
  EXPECT_TRUE(shownRoutes(routes, std::string("gone")).empty());

  // Pins follow route order, each route's stops before its GPS pin. The stop at lat 91 and the
  // stop without coordinates get no pin.
  const RouteDrawing drawing = routeDrawing(routes);
  const auto& pins = drawing.pins;
  ASSERT_EQ(pins.size(), 3u) << "lat 91 and a stop without coordinates lose their pins; R has no usable GPS";
  // Pin ids join route id and point id with a colon, and the GPS pin uses "gps" after it. Labels
  // join the address and the status caption with " · ".
  EXPECT_EQ(pins[0].id, "R7:P3");
  EXPECT_EQ(pins[0].label, "Адрес P3 · Доставлен");
  EXPECT_EQ(pins[0].number, "1");
  // The comma decimal "55,75" is parsed as 55.75.
  EXPECT_DOUBLE_EQ(pins[0].point.lat, 55.75);
  EXPECT_EQ(pins[1].id, "R7:gps");
  EXPECT_EQ(pins[1].label, "Пётр Иванов · последний GPS");
  EXPECT_EQ(pins[1].number, "GPS");
  EXPECT_EQ(pins[2].id, "R77:12");
  // An unknown status "custom" appears raw in the label, and a non-numeric stopNumber "2a" is kept
  // as the pin number.
  EXPECT_EQ(pins[2].label, "Склад · custom");
  EXPECT_EQ(pins[2].number, "2a");
  EXPECT_EQ(pins[2].point, (MapPoint{55.8, 37.5}));
  // There is one polyline per route, indexed like routes, so R's empty line keeps R77's line at
  // index 2. R7's line holds only its one valid stop; the GPS fix is not part of it.
  const auto& lines = drawing.lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 1u);
  EXPECT_TRUE(lines[1].empty()) << "an empty line keeps its place";
  EXPECT_EQ(lines[2].size(), 1u);

  // Points sum to 12 + 3 + 1 = 16, with 3.9 truncated. Absent "closed" and "problem" count as 0.
  const Metrics m = dayMetrics(routes);
  EXPECT_EQ(m.routes, 3);
  EXPECT_EQ(m.inProgress, 1);
  EXPECT_EQ(m.points, 16) << "3.9 counts 3";
  EXPECT_EQ(m.closed, 5);
  EXPECT_EQ(m.problems, 1);
  // A "routes" member that is not an array gives no records, so every total is 0.
  const Metrics none = dayMetrics(routeRecords(JSONValue::object({{"routes", "many"}})));
  EXPECT_EQ(none.routes + none.points, 0);

  // A pin id resolves to the route named before the colon when that route exists. "R77:P1"
  // resolves although R77 has no stop P1, and the unknown "Q" gives nullopt.
  EXPECT_EQ(routeOfPin(routes, "R7:P3"), std::optional<std::string>("R7"));
  EXPECT_EQ(routeOfPin(routes, "R77:P1"), std::optional<std::string>("R77"));
  EXPECT_EQ(routeOfPin(routes, "Q:P1"), std::nullopt);

  // Counts read closed / points then problems, here 5 / 12 and 1.
  const RouteRowTexts row = routeRowTexts(routes[0]);
  EXPECT_EQ(row.counts, "Точки: 5 / 12 · проблемы: 1");
  EXPECT_EQ(row.status, "В пути");
  EXPECT_EQ(row.gps, std::optional<std::string>("GPS: 10:15"));
  // The GPS text needs only location.at, so R shows one without having a pin.
  EXPECT_EQ(routeRowTexts(routes[1]).gps, std::optional<std::string>("GPS: 09:00")) << "row without a pin";
  // Without a courier the row shows a placeholder, and without a location it has no GPS text.
  EXPECT_EQ(routeRowTexts(routes[2]).courier, "Курьер не назначен");
  EXPECT_EQ(routeRowTexts(routes[2]).gps, std::nullopt);
}

// Each row adds 9e18 points, so the running sum passes the int64 maximum of about 9.22e18 at the
// second row. The expectations show the sum clamping at the maximum and minimum instead of
// wrapping, and NaN counting as 0.
TEST(MonitoringDay, SumsSaturate) {
  JSONArray many;
  for (int i = 0; i < 3; ++i)
    many.push_back(JSONValue::object({{"points", 9e18}, {"closed", -9e18}, {"problem", NAN}}));
  const Metrics m = dayMetrics(JSONValue::records(many));
  EXPECT_EQ(m.points, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(m.closed, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(m.problems, 0);
}

// Letters and digits, Cyrillic and combining marks included, stay as they are. Every other
// character, even "-" and "_", becomes an upper-case %XX escape, so "../../admin" stays a single
// path segment. A lone "\xff" byte and an empty id both encode to "".
TEST(MonitoringIDs, EncodedAsOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"R-1/2", "R%2D1%2F2"},
      {"Маршрут7", "Маршрут7"},
      {"и\u0306", "и\u0306"},  // a combining breve stays
      {"../../admin", "%2E%2E%2F%2E%2E%2Fadmin"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b_c", "a%20b%5Fc"},
      {"\xff", ""},
      {"", ""},
  };
  for (const auto& [id, encoded] : cases) EXPECT_EQ(encodeID(id), encoded) << id;
  // The encoded id sits between "/monitoring/routes/" and the operation name.
  EXPECT_EQ(routeOperationPath("R-1/2", "finish"), "/monitoring/routes/R%2D1%2F2/finish");
  EXPECT_EQ(routeOperationPath("", "eta"), "/monitoring/routes//eta");
  // Photo paths encode the id the same way.
  EXPECT_EQ(photoPath("ф/1"), "/monitoring/photos/ф%2F1");
}

TEST(RouteDetail, SortRowsPinsAndBodies) {
  const JSONValue route = JSONValue::object(
      {{"points",
        JSONValue::array({
            JSONValue::object({{"pointId", "a"}, {"courierOrder", 2}}),
            JSONValue::object({{"pointId", "b"}, {"stopNumber", "1,5"}}),
            JSONValue::object({{"pointId", "c"}}),
            JSONValue::object({{"pointId", "d"}, {"courierOrder", -1}}),
            JSONValue::object({{"pointId", "e"}, {"courierOrder", "nan"}, {"stopNumber", 2}}),
            JSONValue::object(
                {{"pointId", 7}, {"courierOrder", 0}, {"coordinates", JSONValue::object({{"lat", 55}, {"lon", 37}})}}),
        })}});
  // The key is courierOrder when it is numeric, otherwise stopNumber (comma decimal allowed),
  // otherwise 0. That gives d=-1, c=0, 7=0, b=1.5, a=2, e=2, since "nan" is not accepted as an
  // order. The ties c/7 and a/e keep their server order.
  const auto points = sortedPoints(route);
  std::vector<std::string> order;
  for (const auto& p : points) order.push_back(p["pointId"].string());
  EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "7", "b", "a", "e"})) << "ties keep the server's order";

  // The numeric point id 7 stays a JSON number in the body.
  EXPECT_EQ(reorderBody(points).data(), R"({"order":["d","c",7,"b","a","e"]})");
  // Rows 4 and 5 (a, e) move to the front in their existing relative order.
  const auto moved = movePoints(points, {4, 5}, 0);
  EXPECT_EQ(moved[0]["pointId"].string(), "a");
  EXPECT_EQ(moved[1]["pointId"].string(), "e");
  // A target equal to the list size appends the moved rows at the end.
  EXPECT_EQ(movePoints(points, {0}, 6).back()["pointId"].string(), "d");
  // d leaves index 0 and goes in before the row that was at index 2 (the point 7), which leaves d
  // at index 1.
  EXPECT_EQ(movePoints(points, {0}, 2)[1]["pointId"].string(), "d") << "before position 2, counted before the move";

  // Only the list's own rows move it: a drag starts past the threshold in one motion as well as in many, a press
  // that never left the threshold or began on no row (or on a row gone since) moves nothing.
  struct Drag {
    // The row index under the press, or nullopt when the press hit no row.
    std::optional<std::size_t> pressed;
    // Pointer motions, each given as dx, dy.
    std::vector<std::pair<double, double>> motions;
    std::set<std::string> selected;
    int starts;  // motions that start the drag
    // The indices that release is expected to return.
    std::set<std::size_t> moved;
  };
  // Row 4 is "a", which is selected, so both selected rows move: 7 at index 2 and a at index 4.
  // Row 6 is past the six rows, so its drag starts but moves nothing. In the click case, a motion
  // of (3, -8) stays within a threshold of 8.
  for (const Drag& d : std::vector<Drag>{
           {1, {{0, 240}}, {}, 1, {1}},                          // one quick motion
           {1, {{1, 2}, {3, 6}, {4, 9}, {5, 120}}, {}, 1, {1}},  // a slow one
           {4, {{0, -300}}, {"7", "a"}, 1, {2, 4}},              // a selected row takes the selection along
           {1, {{0, 300}}, {"7", "a"}, 1, {1}},                  // an unselected one goes alone
           {1, {{3, -8}}, {}, 0, {}},                            // never past the threshold: a click
           {std::nullopt, {{0, 300}}, {}, 0, {}},                // pressed on no row: text dropped in, a scrollbar
           {6, {{0, 300}}, {}, 1, {}},                           // a row no longer in the list
       }) {
    // Each case uses a fresh tracker, driven by one press, the motions, then a release.
    PointDragging dragging;
    dragging.press(d.pressed);
    int started = 0;
    // move returns true only for the motion that starts the drag, so the sum counts starts.
    for (const auto& [dx, dy] : d.motions) started += dragging.move(dx, dy, 8);
    EXPECT_EQ(started, d.starts);
    EXPECT_EQ(dragging.release(points, d.selected), d.moved);
    EXPECT_FALSE(dragging.dragging());
    // A second release without a new press returns nothing.
    EXPECT_EQ(dragging.release(points, d.selected), std::set<std::size_t>{}) << "a release ends the drag";
  }

  // Only the point with coordinates gets a pin. Its number is its 1-based position in the sorted
  // list (7 sits at index 2, so "3"), and "selected" comes from the id set.
  const auto pins = pointPins(points, {"7"});
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0].number, "3") << "numbers keep list positions";
  EXPECT_TRUE(pins[0].selected);

  const JSONValue point = JSONValue::object(
      {{"address", "Учебная, 1"},
       {"status", "arrived"},
       {"orders",
        JSONValue::array({JSONValue::object({{"orderId", "Z1"},
                                             {"client", "Иван"},
                                             {"status", "failed"},
                                             {"reason", ""},
                                             {"comment", "Позвонить"},
                                             {"window", JSONValue::object({{"from", "09:00"}, {"to", "12:00"}})},
                                             {"phones", JSONValue::array({"+7 1", "+7 2"})}}),
                          JSONValue::object({{"client", "Олег"}, {"reason", nullptr}, {"places", 2}})})}});
  // Clients are joined with ", ". Status "arrived" is shown as "На адресе".
  const PointTexts t = pointTexts(point);
  EXPECT_EQ(t.clients, "Иван, Олег");
  EXPECT_EQ(t.caption, "На адресе · план  · факт —");
  ASSERT_EQ(t.orders.size(), 2u);
  EXPECT_EQ(t.orders[0].heading, "№ Z1 · Иван · Не доставлен");
  // An empty reason shows "—", while a null reason gives no reason line at all.
  EXPECT_EQ(t.orders[0].reason, std::optional<std::string>("—"));
  // The window shows from–to, and missing places show "—". Order 1 has no window, so it gets "–"
  // and its places value of 2.
  EXPECT_EQ(t.orders[0].window, "Окно: 09:00–12:00 · Мест: —");
  EXPECT_EQ(t.orders[0].phones, std::optional<std::string>("+7 1, +7 2"));
  EXPECT_EQ(t.orders[1].reason, std::nullopt);
  EXPECT_EQ(t.orders[1].window, "Окно: – · Мест: 2");

  const auto couriers =
      JSONValue::records(JSONValue::array({JSONValue::object({{"id", "c1"}, {"role", "courier"}}),
                                           JSONValue::object({{"id", "c2"}, {"role", "courier"}, {"isBlocked", true}}),
                                           JSONValue::object({{"id", "c3"}, {"role", "logist"}})})
                             .array());
  // Only users with role "courier" who are not blocked are offered.
  EXPECT_EQ(ids(offeredCouriers(couriers)), (std::vector<std::string>{"c1"}));
  // An empty externalRouteId falls back to the generic title.
  EXPECT_EQ(routeTitle(JSONValue::object({{"externalRouteId", ""}})), "Маршрут");
  // Without a fileName the label is "Фото " plus the first 8 characters of the id. The count is in
  // characters, not bytes: ten Cyrillic letters become eight, and a shorter id is kept whole. A
  // fileName takes precedence.
  EXPECT_EQ(photoLabel(Record(JSONValue::object({{"id", "абвгдеёжзи"}}), "0")), "Фото абвгдеёж");
  EXPECT_EQ(photoLabel(Record(JSONValue::object({{"id", "abcde"}}), "0")), "Фото abcde");
  EXPECT_EQ(photoLabel(Record(JSONValue::object({{"id", "x"}, {"fileName", "1.jpg"}}), "0")), "1.jpg");
}

TEST(Transfer, CandidatesSuggestionsAndRequests) {
  const JSONValue routes = JSONValue::object(
      {{"routes", JSONValue::array({JSONValue::object({{"routeId", "R-1/2"}, {"status", "in_progress"}}),
                                    JSONValue::object({{"routeId", "A"}, {"status", "finished"}}),
                                    JSONValue::object({{"routeId", "B"}, {"status", "Finished"}}),
                                    JSONValue::object({{"routeId", "C"},
                                                       {"status", "finished "},
                                                       {"externalRouteId", "Юг"},
                                                       {"courier", JSONValue::object({{"name", "Олег"}})}})})}});
  // The source route is excluded, as is any route whose status is exactly "finished". "Finished"
  // and "finished " stay in, so the comparison is exact.
  const auto candidates = transferCandidates(routes, "R-1/2");
  EXPECT_EQ(ids(candidates), (std::vector<std::string>{"B", "C"}));
  // The title joins the courier name and externalRouteId with " · ".
  EXPECT_EQ(candidateTitle(candidates[1]), "Олег · Юг");

  JSONArray near;
  for (int i = 0; i < 7; ++i) near.push_back(JSONValue::object({{"routeId", std::to_string(i)}, {"gpsKm", 1.5}}));
  // Seven equal candidates are cut to the first five.
  const auto suggestions = nearestSuggestions(JSONValue::object({{"candidates", JSONValue(near)}}));
  EXPECT_EQ(suggestions.size(), 5u);
  // A missing distance to the point shows "—".
  EXPECT_EQ(suggestionDistances(suggestions[0]), "До точки: — км · GPS: 1.5 км");

  auto at = [](JSONValue lat, JSONValue lon) {
    return JSONValue::object({{"coordinates", JSONValue::object({{"lat", lat}, {"lon", lon}})}});
  };
  // The coordinates come from the first point. 55 is written as "55.0", and the exclude id is
  // encoded like a path segment.
  EXPECT_EQ(nearestPath("2026-10-06", {at(55, 37.6173)}, "R-1/2"),
            std::optional<std::string>("/monitoring/nearest?date=2026-10-06&lat=55.0&lon=37.6173&exclude=R%2D1%2F2"));
  // A small value keeps its exponent form and negative zero keeps its sign.
  EXPECT_EQ(nearestPath("d", {at(5e-05, -0.0)}, "R"),
            std::optional<std::string>("/monitoring/nearest?date=d&lat=5e-05&lon=-0.0&exclude=R"));
  EXPECT_EQ(nearestPath("d", {}, "R"), std::nullopt);
  // The first point's lat of 91 rejects the request even though the second point is valid.
  EXPECT_EQ(nearestPath("d", {at(91, 0), at(1, 1)}, "R"), std::nullopt) << "only the first point counts";

  // Point ids are listed in order, with null for a point that has none, followed by the target
  // route.
  const JSONValue body = moveBody({JSONValue::object({{"pointId", "p1"}}), JSONValue::object({})}, "B");
  EXPECT_EQ(body.data(), R"({"pointIds":["p1",null],"toRouteId":"B"})");
  // The call is allowed only with a non-empty target, the second flag false, the third true and a
  // count above 0. Each failed condition on its own blocks it, as the cases below show.
  EXPECT_TRUE(transferAllowed("B", false, true, 1));
  EXPECT_FALSE(transferAllowed("", false, true, 1));
  EXPECT_FALSE(transferAllowed("B", true, true, 1));
  EXPECT_FALSE(transferAllowed("B", false, false, 1));
  EXPECT_FALSE(transferAllowed("B", false, true, 0)) << "no selected point";
}

// checkedPoint throws DorvikError carrying the message of the first failing check, and otherwise
// returns the request body.
TEST(AddPoint, ChecksInTheirOrder) {
  using Members = std::vector<std::pair<std::string, JSONValue>>;
  // Filling client and address first lets each case reach the later checks.
  auto with = [](const Members& members) {
    JSONValue v = newPointValue();
    v.set("client", "Иван");
    v.set("address", "Учебная, 1");
    for (const auto& [k, val] : members) v.set(k, val);
    return v;
  };
  // An empty string means the value passed every check.
  auto message = [](const JSONValue& v) -> std::string {
    try {
      checkedPoint(v);
      return "";
    } catch (const DorvikError& e) {
      return e.message();
    }
  };
  const std::string time = "Время должно быть в формате ЧЧ:ММ.";
  const std::string place = "Проверьте координаты и количество мест.";
  EXPECT_EQ(message(newPointValue()), "Заполните поле «Клиент».");
  // An address made only of spaces counts as empty.
  EXPECT_EQ(message(with(Members{{"address", "  "}})), "Заполните поле «Адрес».");
  // Times must be exactly two ASCII digits, a colon and two more, with hours up to 23. Leading
  // spaces, a trailing newline and non-ASCII digits are rejected, while a start later than the end
  // is accepted. Lat alone, lat beyond ±90, lon beyond ±180, and places of 0 or below share one
  // message. Non-numeric text gets its own message naming the field.
  const std::pair<Members, std::string> cases[] = {
      {{{"windowFrom", "9:00"}}, time},
      {{{"windowTo", "24:00"}}, time},
      {{{"windowFrom", " 09:00"}}, time},
      {{{"windowFrom", "09:00\n"}}, time},
      {{{"windowFrom", "\u0661\u0662:00"}}, time},  // Arabic-Indic digits
      {{{"windowFrom", "00:00"}, {"windowTo", "23:59"}}, ""},
      {{{"windowFrom", "18:00"}, {"windowTo", "09:00"}}, ""},
      {{{"lat", "55"}}, place},
      {{{"lat", "91"}, {"lon", "37"}}, place},
      {{{"lat", "55"}, {"lon", "-180.5"}}, place},
      {{{"lat", "55,75"}, {"lon", "37.6"}}, ""},
      {{{"lat", "abc"}, {"lon", "37.6"}}, "«Широта» должно быть числом."},
      {{{"places", "0"}}, place},
      {{{"places", "-1"}}, place},
      {{{"places", "1,5"}}, ""},
      {{{"position", "middle"}}, "Выберите место новой точки в маршруте."},
  };
  for (const auto& [members, expected] : cases) EXPECT_EQ(message(with(members)), expected) << with(members).data();

  // Comma decimals become numbers and the unknown "extra" member is dropped. Defaults come from
  // newPointValue: 09:00–18:00, position "best", and an empty comment and phone.
  const JSONValue body =
      checkedPoint(with(Members{{"lat", "55,75"}, {"lon", "37.6"}, {"places", "1,5"}, {"extra", 1}}));
  EXPECT_EQ(body.data(),
            R"({"address":"Учебная, 1","client":"Иван","comment":"","lat":55.75,"lon":37.6,"phone":"","places":1.5,)"
            R"("position":"best","windowFrom":"09:00","windowTo":"18:00"})");
  // With no places given, the body carries null.
  EXPECT_TRUE(checkedPoint(with(Members{}))["places"].isNull());
}

TEST(AddPoint, AddressEditsAndLookupAnswers) {
  JSONValue v = newPointValue();
  setPointAddress(v, "Учебная, 1");
  v.set("lat", 55.7);
  v.set("lon", 37.6);
  // Setting the same address again keeps the coordinates, while a different address clears lat and
  // lon.
  setPointAddress(v, "Учебная, 1");
  EXPECT_EQ(v["lat"].doubleValue(), 55.7) << "the same address keeps its coordinates";
  setPointAddress(v, "Учебная, 2");
  EXPECT_TRUE(v["lat"].isNull());
  EXPECT_TRUE(v["lon"].isNull());

  const JSONValue snapshot = v;
  // Any later edit, even to lon alone, marks a lookup started from the snapshot as stale.
  EXPECT_TRUE(lookupStillCurrent(snapshot, v));
  JSONValue edited = v;
  edited.set("lon", "37");
  EXPECT_FALSE(lookupStillCurrent(snapshot, edited));

  const JSONValue found =
      JSONValue::object({{"found", JSONValue::object({{"lat", "55.8"}, {"lon", 37.7}, {"qc", 0}})}});
  // Found coordinates are copied as sent, so the string "55.8" stays a string, and success returns
  // nullopt.
  EXPECT_EQ(applyLookup(v, found), std::nullopt);
  EXPECT_EQ(v["lat"], JSONValue("55.8")) << "copied unchanged in type";
  JSONValue other = newPointValue();
  EXPECT_EQ(applyLookup(other, JSONValue::object({{"found", nullptr}})),
            std::optional<std::string>("Адрес неоднозначен. Уточните город, улицу, дом и корпус."));
  // A null "found" returns the ambiguity message and adds no coordinates.
  EXPECT_FALSE(other.contains("lat"));
}

TEST(Track, FixesCaptionPinAndLine) {
  const JSONValue answer = JSONValue::object(
      {{"pings", JSONValue::array({JSONValue::object({{"lat", "55,75"}, {"lon", 37.6}, {"at", "10:00"}}),
                                   JSONValue::object({{"lat", 55.7}, {"lon", 181}, {"at", "bad"}}),
                                   JSONValue::object({{"lat", 55.8}, {"lon", 37.7}, {"at", "10:05"}})})},
       {"marks", JSONValue::array({1, 2})}});
  struct Case {
    double position;
    std::size_t line;
    const char* at;
  };
  // The fraction is cut off; a position beyond the last fix (a shorter answer replacing a longer one) shows it.
  for (const Case& c : std::vector<Case>{{0, 1, "10:00"}, {1.9, 2, "10:05"}, {-3, 1, "10:00"}, {7, 2, "10:05"}}) {
    // The ping with lon 181 is dropped, leaving two fixes. The position is truncated and clamped
    // to the fixes: 1.9 becomes 1, -3 becomes 0 and 7 becomes 1. The line runs up to that fix, and
    // the courier pin sits at the line's last point.
    const TrackFrame frame = trackFrame(answer, c.position);
    EXPECT_EQ(frame.count, 2u);
    EXPECT_EQ(frame.caption, "2 GPS-сигналов · 2 отметок курьера. Это записанный путь, а не текущее положение.");
    EXPECT_EQ(frame.line.size(), c.line) << c.position;
    EXPECT_EQ(frame.fixText, c.at) << c.position;
    ASSERT_EQ(frame.pins.size(), 1u);
    EXPECT_EQ(frame.pins[0].id, "courier");
    EXPECT_EQ(frame.pins[0].label, c.at);
    EXPECT_EQ(frame.pins[0].point, frame.line.back());
  }
  // An answer without pings gives no pin and no line, only the "Нет GPS-сигналов" text.
  const TrackFrame none = trackFrame(JSONValue::object({}), 4);
  EXPECT_TRUE(none.pins.empty());
  EXPECT_TRUE(none.line.empty());
  EXPECT_EQ(none.fixText, "Нет GPS-сигналов");
}
