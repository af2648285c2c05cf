/*
 * Turns monitoring server answers (JSON) into what the monitoring screens show and send back:
 * request paths, filtered route lists, map pins and lines, day totals, row and status texts, and
 * request bodies. The day's routes flow from routeRecords through filterRoutes and shownRoutes
 * into routeDrawing, while routeOfPin maps a clicked pin back to its route through the "routeID:"
 * prefix that routeDrawing gives every pin. In a route's detail, sortedPoints fixes the list
 * order, PointDragging turns press, move and release (called in that order) into a set of indices,
 * and movePoints and reorderBody turn that set into the new order to send. PointDragging is the
 * only part that keeps state between calls; every other function reads only its arguments.
 */
#include "monitoring/logic/monitoring_rules.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/api/failure.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "shell/toolkit/display.h"

namespace dorvik::monitoring {

namespace {

// One colour for every pin built here: stops, last GPS position, detail points and the track
// player's courier.
const char* const kStopColor = "#2d3e46";
// The single message thrown by checkedPoint for coordinates given by halves or out of range, and
// for a bad number of places.
const char* const kCheckPoint = "Проверьте координаты и количество мест.";

// Overflow can only run in the direction of b's sign, so a positive b clamps to the maximum and a
// negative one to the minimum; for example max + 1 stays max. A zero b never overflows.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A finite reading of a member, or none.
std::optional<double> finiteNumber(const JSONValue& value) {
  // NaN and infinities are refused here so that pointSortKey never hands a NaN to the sort's
  // comparison.
  auto d = value.doubleValue();
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

// ---- Paths

std::string routesPath(std::string_view day) { return "/monitoring/routes?date=" + std::string(day); }

// The route id is encoded as one path segment; routeOperationPath appends its operation name to
// this path as it is.
std::string routePath(std::string_view routeID) { return "/monitoring/routes/" + encodeID(routeID); }

std::string routeOperationPath(std::string_view routeID, std::string_view op) {
  return routePath(routeID) + "/" + std::string(op);
}

std::string photoPath(std::string_view photoID) { return "/monitoring/photos/" + encodeID(photoID); }

// ---- The day's routes

std::vector<Record> routeRecords(const JSONValue& answer) { return JSONValue::records(answer["routes"].array()); }

// The status "all" turns the status test off. The query is folded once, then matched as a
// substring of the folded courier name, courier login and external route id; an empty query keeps
// every route that passes the status test.
std::vector<Record> filterRoutes(const std::vector<Record>& routes, std::string_view status, std::string_view query) {
  const std::string folded = query.empty() ? std::string() : foldedText(query);
  std::vector<Record> out;
  for (const Record& route : routes) {
    if (status != "all" && route["status"].string() != status) continue;
    if (!query.empty()) {
      const bool found = contains(foldedText(route["courier.name"].string()), folded) ||
                         contains(foldedText(route["courier.login"].string()), folded) ||
                         contains(foldedText(route["externalRouteId"].string()), folded);
      if (!found) continue;
    }
    out.push_back(route);
  }
  return out;
}

// With no selection every filtered route is shown; with one, only the route of that id, and none
// at all when the filter has dropped it.
std::vector<Record> shownRoutes(const std::vector<Record>& filtered, const std::optional<std::string>& selection) {
  if (!selection) return filtered;
  std::vector<Record> out;
  for (const Record& route : filtered)
    if (route.id() == *selection) out.push_back(route);
  return out;
}

// Each route reserves one pin per stop plus one for its last GPS position. Exactly one line is
// pushed per shown route, even when no stop has coordinates.
RouteDrawing routeDrawing(const std::vector<Record>& shown) {
  using namespace std::string_view_literals;
  RouteDrawing drawing;
  std::size_t stopCount = 0;
  for (const Record& route : shown) stopCount += route.value["stops"].size() + 1;
  drawing.pins.reserve(stopCount);
  drawing.lines.reserve(shown.size());
  // A large day has tens of thousands of stops, drawn again on every refresh and keystroke: each stop's members
  // are read in one walk over it, its texts are laid out without copies, and the few status words are looked up
  // once each.
  std::vector<std::pair<std::string, std::string>> statusWords;
  // Holds the word for a non-string status; the reference returned for it lasts only until the
  // next lookup, and each stop uses its word before asking again.
  std::string otherWord;
  auto statusWord = [&](const JSONValue& status) -> const std::string& {
    if (!status.isString()) return otherWord = display(status);
    for (const auto& [code, word] : statusWords)
      if (code == status.stringView()) return word;
    return statusWords.emplace_back(status.stringView(), display(status)).second;
  };
  // Strings are appended from their view without a copy; any other value goes through string().
  auto append = [](std::string& out, const JSONValue& value) {
    if (value.isString()) {
      out += value.stringView();
    } else {
      out += value.string();
    }
  };
  // Members a stop lacks point at this null value, so the pointers below are never null.
  static const JSONValue none;
  for (const Record& route : shown) {
    const std::string id = route.id();
    const JSONArray& stops = route.value["stops"].array();
    std::vector<MapPoint> line;
    line.reserve(stops.size());
    for (const JSONValue& stop : stops) {
      // One walk over the stop's members fills all five pointers; with a repeated key the last one
      // wins.
      const JSONValue *coordinates = &none, *address = &none, *pointID = &none, *status = &none, *number = &none;
      for (const auto& [name, member] : stop.object()) {
        const std::string_view key = name;
        if (key == "coordinates"sv) coordinates = &member;
        else if (key == "address"sv) address = &member;
        else if (key == "pointId"sv) pointID = &member;
        else if (key == "status"sv) status = &member;
        else if (key == "stopNumber"sv) number = &member;
      }
      // A stop without readable coordinates gets no pin, and its line simply skips it.
      auto point = MapPoint::from(*coordinates);
      if (!point) continue;
      line.push_back(*point);
      const std::string& word = statusWord(*status);
      std::string label;
      // The 4 is the byte length of " · ": two spaces and a middle dot that takes two bytes in
      // UTF-8.
      label.reserve(address->stringView().size() + 4 + word.size());
      append(label, *address);
      label += " · "sv;
      label += word;
      std::string pinID;
      // Pin ids are "routeID:pointId"; routeOfPin depends on this prefix to find the route of a
      // clicked pin.
      pinID.reserve(id.size() + 1 + pointID->stringView().size());
      pinID += id;
      pinID += ':';
      append(pinID, *pointID);
      drawing.pins.emplace_back(std::move(pinID), std::move(label), number->string(), *point).color = kStopColor;
    }
    drawing.lines.push_back(std::move(line));
    // The GPS pin's id "routeID:gps" carries the same prefix, so clicking it also selects its
    // route.
    if (auto gps = MapPoint::from(route.value["location"])) {
      MapPin& pin =
          drawing.pins.emplace_back(id + ":gps", route["courier.name"].string() + " · последний GPS", "GPS", *gps);
      pin.color = kStopColor;
    }
  }
  return drawing;
}

// Every counter saturates rather than wrapping, so a huge or hostile count in one route cannot
// turn a total negative.
Metrics dayMetrics(const std::vector<Record>& routes) {
  Metrics m;
  for (const Record& route : routes) {
    m.routes = saturatedSum(m.routes, 1);
    if (route["status"].string() == "in_progress") m.inProgress = saturatedSum(m.inProgress, 1);
    m.points = saturatedSum(m.points, route["points"].intValue());
    m.closed = saturatedSum(m.closed, route["closed"].intValue());
    m.problems = saturatedSum(m.problems, route["problem"].intValue());
  }
  return m;
}

// The colon keeps route "r1" from claiming pin "r10:p5"; the first route whose prefix matches
// wins, for stop and GPS pins alike.
std::optional<std::string> routeOfPin(const std::vector<Record>& filtered, std::string_view pinID) {
  for (const Record& route : filtered) {
    std::string prefix = route.id() + ":";
    if (pinID.starts_with(prefix)) return route.id();
  }
  return std::nullopt;
}

// A route without a courier name gets the placeholder text, and the GPS line is filled only when a
// location is present and not null.
RouteRowTexts routeRowTexts(const Record& route) {
  RouteRowTexts t;
  t.courier = route["courier.name"].string();
  if (t.courier.empty()) t.courier = "Курьер не назначен";
  t.status = display(route["status"]);
  t.externalID = route["externalRouteId"].string();
  t.counts = "Точки: " + std::to_string(route["closed"].intValue()) + " / " +
             std::to_string(route["points"].intValue()) + " · проблемы: " + std::to_string(route["problem"].intValue());
  if (!route["location"].isNull()) t.gps = "GPS: " + route["location.at"].string();
  return t;
}

// The empty-list placeholder shows only after loading ends without an issue, so it never covers a
// spinner or an error.
bool showsPlaceholder(bool loading, bool hasIssue, std::size_t filteredCount) {
  return !loading && !hasIssue && filteredCount == 0;
}

// ---- Route detail

double pointSortKey(const JSONValue& point) {
  // courierOrder outranks stopNumber; a point with neither sorts as 0, ahead of every positively
  // numbered point.
  if (auto key = finiteNumber(point["courierOrder"])) return *key;
  if (auto key = finiteNumber(point["stopNumber"])) return *key;
  return 0;
}

std::vector<JSONValue> sortedPoints(const JSONValue& route) {
  std::vector<std::pair<double, JSONValue>> keyed;
  for (const JSONValue& point : route["points"].array()) keyed.emplace_back(pointSortKey(point), point);
  // A stable sort keeps the server's order among equal keys, e.g. two points without keys stay
  // first in the order they came.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<JSONValue> out;
  out.reserve(keyed.size());
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}

// Moved points are lifted out and put back, in their old relative order, before whatever kept
// point stood at destination. Example: points A B C D E, moved {1,3}, destination 4: kept is A C
// when i reaches 4, so insertAt is 2 and the result is A C B D E. A destination at or past the end
// appends them.
std::vector<JSONValue> movePoints(const std::vector<JSONValue>& points, const std::set<std::size_t>& moved,
                                  std::size_t destination) {
  std::vector<JSONValue> taken, kept;
  std::size_t insertAt = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == destination) insertAt = kept.size();
    (moved.count(i) ? taken : kept).push_back(points[i]);
  }
  if (destination >= points.size()) insertAt = kept.size();
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), taken.begin(), taken.end());
  return kept;
}

// A press outside any point passes nullopt, so the drag that follows moves nothing.
void PointDragging::press(std::optional<std::size_t> position) {
  pressed_ = position;
  dragging_ = false;
}

// Reports true only on the first move that crosses the threshold after a press; later moves return
// false because dragging_ is already set. A move of exactly the threshold is not a drag.
bool PointDragging::move(double dx, double dy, double threshold) {
  if (!pressed_ || dragging_) return false;
  // The toolkit's own rule: further than the threshold along either axis.
  dragging_ = std::fabs(dx) > threshold || std::fabs(dy) > threshold;
  return dragging_;
}

// Both states are cleared on every release. A release with no drag, or a pressed index no longer
// inside points, moves nothing.
std::set<std::size_t> PointDragging::release(const std::vector<JSONValue>& points,
                                             const std::set<std::string>& selected) {
  const std::optional<std::size_t> pressed = std::exchange(pressed_, std::nullopt);
  if (!std::exchange(dragging_, false) || !pressed || *pressed >= points.size()) return {};
  std::set<std::size_t> moved{*pressed};
  // Dragging an unselected point moves it alone; dragging a selected one moves every selected
  // point, the pressed one included.
  if (!selected.count(points[*pressed]["pointId"].string())) return moved;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (selected.count(points[i]["pointId"].string())) moved.insert(i);
  return moved;
}

// Only active accounts with the courier role are offered; blocked couriers and other roles are
// dropped.
std::vector<Record> offeredCouriers(const std::vector<Record>& couriers) {
  std::vector<Record> out;
  for (const Record& c : couriers)
    if (c["role"].string() == "courier" && !c["isBlocked"].boolValue()) out.push_back(c);
  return out;
}

// The pin number is the point's 1-based position in the list given, so a point skipped for missing
// coordinates still uses up its number.
std::vector<MapPin> pointPins(const std::vector<JSONValue>& points, const std::set<std::string>& selected) {
  std::vector<MapPin> pins;
  for (std::size_t i = 0; i < points.size(); ++i) {
    auto point = MapPoint::from(points[i]["coordinates"]);
    if (!point) continue;
    MapPin pin(points[i]["pointId"].string(), points[i]["address"].string(), std::to_string(i + 1), *point);
    pin.selected = selected.count(pin.id) > 0;
    pin.color = kStopColor;
    pins.push_back(std::move(pin));
  }
  return pins;
}

// The body lists point ids in the order of the list given, which is how a movePoints result is
// saved.
JSONValue reorderBody(const std::vector<JSONValue>& points) {
  JSONArray order;
  for (const JSONValue& p : points) order.push_back(p["pointId"]);
  return JSONValue::object({{"order", JSONValue(std::move(order))}});
}

JSONValue courierBody(const std::string& courierID) { return JSONValue::object({{"courierId", courierID}}); }

// Clients of all the point's orders are joined with commas; an order's reason, comment and phones
// appear only when present, non-empty or non-null.
PointTexts pointTexts(const JSONValue& point) {
  PointTexts t;
  t.address = point["address"].string();
  const JSONArray& orders = point["orders"].array();
  for (const JSONValue& order : orders) {
    if (!t.clients.empty()) t.clients += ", ";
    t.clients += order["client"].string();
  }
  t.caption = display(point["status"]) + " · план " + point["plannedArrival"].string() + " · факт " +
              display(point["arrivedAt"]);
  for (const Record& order : JSONValue::records(orders)) {
    OrderTexts o;
    o.heading = "№ " + order["orderId"].string() + " · " + order["client"].string() + " · " + display(order["status"]);
    if (order.value.contains("reason") && !order["reason"].isNull()) o.reason = display(order["reason"]);
    if (!order["comment"].string().empty()) o.comment = order["comment"].string();
    o.window = "Окно: " + order["window.from"].string() + "–" + order["window.to"].string() +
               " · Мест: " + display(order["places"]);
    if (order["phones"].isArray() && order["phones"].size() > 0) o.phones = display(order["phones"]);
    t.orders.push_back(std::move(o));
  }
  return t;
}

std::string routeTitle(const JSONValue& route) {
  std::string title = route["externalRouteId"].string();
  return title.empty() ? "Маршрут" : title;
}

std::string routeSubtitle(const JSONValue& route) { return route.path("courier.name").string(); }

// A route not yet read is not an object and so does not count as one without points.
bool routeWithoutPoints(const JSONValue& route) { return route.isObject() && route["points"].array().empty(); }

const char* noPointsText(const JSONValue& route) {
  return routeFinished(route) ? kFinishedNoPointsText : kNoPointsText;
}

bool routeFinished(const JSONValue& route) { return route["status"].string() == "finished"; }

// Writing needs a route id, no call in flight and write rights; every control except photos also
// needs an unfinished route, so photos open even on a finished route. Assigning also needs a
// chosen courier, and transfer needs selected points.
DetailControls detailControls(const DetailFacts& facts) {
  const bool writable = facts.hasRouteID && !facts.busy && facts.canWrite;
  const bool open = writable && !routeFinished(facts.route);
  DetailControls c;
  c.courier = open;
  c.assign = open && facts.courierChosen;
  c.eta = open;
  c.photos = writable && !facts.photosOpening;
  c.add = open;
  c.transfer = open && facts.pointsSelected;
  c.reorder = open;
  c.finish = open;
  return c;
}

// When the outcome of the call is unknown, the text warns that the route may have changed anyway.
std::optional<std::string> operationFailureText(std::exception_ptr failure) {
  std::optional<std::string> text = failureText(failure);
  if (text && outcomeUnknown(failure)) text = asSentence(std::move(*text)) + " " + kRouteMaybeChanged;
  return text;
}

// read is false when the answer carried no route object; finish is then reported as done and
// reorder leaves out the point count.
std::string operationDoneText(std::string_view op, const JSONValue& route) {
  const std::string title = "Маршрут «" + routeTitle(route) + "»";
  const bool read = route.isObject();
  if (op == "courier") {
    const std::string courier = routeSubtitle(route);
    return title + (courier.empty() ? ": курьер назначен." : ": назначен курьер " + courier + ".");
  }
  if (op == "eta") return title + ": время прибытия обновлено.";
  if (op == "reorder") {
    return title + ": порядок точек сохранён" +
           (read ? ", точек: " + std::to_string(route["points"].array().size()) : std::string()) + ".";
  }
  if (op == "finish") return title + (!read || routeFinished(route) ? " завершён." : ": завершение отправлено.");
  return title + ": изменение сохранено.";
}

// A sent point counts as left when its id is still among the answered route's points. Example:
// three sent, one still there gives two of three and the note on marked points. Points without an
// id count as transferred.
std::string transferDoneText(const std::vector<JSONValue>& sent, const JSONValue& route) {
  const std::string total = std::to_string(sent.size());
  if (!route.isObject()) return "Перенос отправлен, точек: " + total + ".";
  std::size_t left = 0;
  for (const JSONValue& point : sent) {
    const JSONValue& id = point["pointId"];
    if (id.isNull()) continue;
    for (const JSONValue& kept : route["points"].array())
      if (kept["pointId"] == id) {
        ++left;
        break;
      }
  }
  std::string text = "Передано точек: " + std::to_string(sent.size() - left) + " из " + total + ".";
  if (left)
    text += " Остались в маршруте: " + std::to_string(left) + " (точки с отметками курьера сервер не переносит).";
  return text;
}

// A photo without a file name is labelled by at most the first eight code points of its id; an id
// that is not valid UTF-8 is kept whole.
std::string photoLabel(const Record& photo) {
  std::string name = photo["fileName"].string();
  if (!name.empty()) return name;
  std::string id = photo["id"].string();
  if (g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr) &&
      g_utf8_strlen(id.data(), static_cast<gssize>(id.size())) > 8) {
    const char* cut = g_utf8_offset_to_pointer(id.data(), 8);
    id.resize(static_cast<std::size_t>(cut - id.data()));
  }
  return "Фото " + id;
}

// ---- Track player

std::vector<JSONValue> trackPings(const JSONValue& answer) {
  // Only fixes MapPoint::from accepts are kept, which lets trackFrame dereference MapPoint::from
  // on each of them.
  std::vector<JSONValue> out;
  for (const JSONValue& fix : answer["pings"].array())
    if (MapPoint::from(fix)) out.push_back(fix);
  return out;
}

// The position is truncated; zero, negatives and NaN (which fails cut > 0) give 0, and the cap at
// 1e15 keeps the cast to size_t defined. Example with 10 pings: 3.7 gives 3, 42 gives 9.
std::size_t trackIndex(std::size_t count, double position) {
  if (count == 0) return 0;
  const double cut = std::trunc(position);
  if (!(cut > 0)) return 0;
  return std::min(count - 1, static_cast<std::size_t>(std::min(cut, 1e15)));
}

TrackFrame trackFrame(const JSONValue& answer, double position) {
  const std::vector<JSONValue> pings = trackPings(answer);
  TrackFrame frame;
  frame.count = pings.size();
  frame.caption = std::to_string(pings.size()) + " GPS-сигналов · " + std::to_string(answer["marks"].array().size()) +
                  " отметок курьера. Это записанный путь, а не текущее положение.";
  if (pings.empty()) {
    frame.fixText = "Нет GPS-сигналов";
    return frame;
  }
  const std::size_t index = trackIndex(pings.size(), position);
  // The line is the recorded path from the first ping up to the chosen one, and the pin sits at
  // its end.
  for (std::size_t i = 0; i <= index; ++i) frame.line.push_back(*MapPoint::from(pings[i]));
  frame.fixText = pings[index]["at"].string();
  MapPin pin("courier", frame.fixText, "GPS", frame.line.back());
  pin.color = kStopColor;
  frame.pins.push_back(std::move(pin));
  return frame;
}

// ---- Transfer of points

std::vector<Record> transferCandidates(const JSONValue& routesAnswer, std::string_view routeID) {
  // The source route and every finished route are left out of the candidates for a transfer.
  std::vector<Record> out;
  for (Record& route : routeRecords(routesAnswer))
    if (route.id() != routeID && route["status"].string() != "finished") out.push_back(std::move(route));
  return out;
}

std::vector<Record> nearestSuggestions(const JSONValue& nearestAnswer) {
  // Keeps at most the first five suggestions, in the order the answer gave them.
  std::vector<Record> all = JSONValue::records(nearestAnswer["candidates"].array());
  if (all.size() > 5) all.resize(5);
  return all;
}

std::string candidateTitle(const Record& route) {
  return route["courier.name"].string() + " · " + route["externalRouteId"].string();
}

std::string suggestionDistances(const Record& row) {
  return "До точки: " + display(row["nearestStopKm"]) + " км · GPS: " + display(row["gpsKm"]) + " км";
}

std::optional<std::string> nearestPath(std::string_view routeDate, const std::vector<JSONValue>& points,
                                       std::string_view routeID) {
  // Only the first point's coordinates are used; without points or coordinates there is no
  // nearest-route request.
  if (points.empty()) return std::nullopt;
  auto point = MapPoint::from(points.front()["coordinates"]);
  if (!point) return std::nullopt;
  return "/monitoring/nearest?date=" + std::string(routeDate) + "&lat=" + coordinateText(point->lat) +
         "&lon=" + coordinateText(point->lon) + "&exclude=" + encodeID(routeID);
}

JSONValue moveBody(const std::vector<JSONValue>& points, const std::string& target) {
  JSONArray ids;
  for (const JSONValue& p : points) ids.push_back(p["pointId"]);
  return JSONValue::object({{"pointIds", JSONValue(std::move(ids))}, {"toRouteId", target}});
}

bool transferAllowed(const std::string& target, bool saving, bool canWrite, std::size_t pointCount) {
  // An empty selection (stale ids after a reload) would send an empty move and close as if it had worked.
  return !target.empty() && !saving && canWrite && pointCount > 0;
}

// ---- Adding a point

const std::vector<FieldSpec>& addPointFields() {
  using K = FieldSpec::Kind;
  // checkedPoint validates the add-point form against this same list.
  static const std::vector<FieldSpec> fields{{"client", "Клиент", K::text, true},
                                             {"address", "Адрес", K::text, true},
                                             {"windowFrom", "Окно с, ЧЧ:ММ", K::text, true},
                                             {"windowTo", "Окно до, ЧЧ:ММ", K::text, true},
                                             {"phone", "Телефон", K::text, false},
                                             {"places", "Мест", K::number, false},
                                             {"lat", "Широта", K::number, false},
                                             {"lon", "Долгота", K::number, false},
                                             {"comment", "Комментарий", K::longText, false}};
  return fields;
}

JSONValue newPointValue() {
  // "best" is one of the two positions checkedPoint accepts, the other being "end".
  return JSONValue::object({{"windowFrom", "09:00"}, {"windowTo", "18:00"}, {"position", "best"}});
}

JSONValue checkedPoint(const JSONValue& value) {
  // Beyond the field check: both window ends must be clock times, latitude and longitude come both
  // or neither, and places, when given, must be a positive number.
  JSONValue result = validated(value, addPointFields(), false);
  for (const char* key : {"windowFrom", "windowTo"})
    if (!isClockTime(result[key].stringView())) throw FieldError(key, kClockFormat);
  const JSONValue& lat = result["lat"];
  const JSONValue& lon = result["lon"];
  if (lat.isNull() != lon.isNull()) throw DorvikError(kCheckPoint, 0);
  // Written as !(… <= limit) so that NaN fails the range check as well.
  if (lat.isNumber() && !(std::fabs(*lat.doubleValue()) <= 90)) throw DorvikError(kCheckPoint, 0);
  if (lon.isNumber() && !(std::fabs(*lon.doubleValue()) <= 180)) throw DorvikError(kCheckPoint, 0);
  const JSONValue& places = result["places"];
  if (!places.isNull() && !(places.isNumber() && *places.doubleValue() > 0)) throw DorvikError(kCheckPoint, 0);
  // The position is read from the raw value, not from the validated result, because no field spec
  // carries it; it is then set back.
  const std::string position = value["position"].string();
  if (position != "best" && position != "end") throw DorvikError("Выберите место новой точки в маршруте.", 0);
  result.set("position", position);
  return result;
}

// A new address clears both coordinates so that a point found for the old address is never sent;
// setting the same address keeps them.
void setPointAddress(JSONValue& value, std::string address) {
  JSONValue next(std::move(address));
  if (value["address"] == next) return;
  value.set("address", std::move(next));
  value.set("lat", nullptr);
  value.set("lon", nullptr);
}

// Compares the form as it was when a lookup began with the form now; any edit of address or
// coordinates makes the answer stale.
bool lookupStillCurrent(const JSONValue& snapshot, const JSONValue& current) {
  for (const char* key : {"address", "lat", "lon"})
    if (!(snapshot[key] == current[key])) return false;
  return true;
}

std::optional<std::string> applyLookup(JSONValue& value, const JSONValue& answer) {
  const JSONValue& found = answer["found"];
  // Only a quality code of "0" is taken; any other answer leaves the coordinates untouched and
  // returns the message to show.
  if (found["qc"].string() != "0") return std::string("Адрес неоднозначен. Уточните город, улицу, дом и корпус.");
  value.set("lat", found["lat"]);
  value.set("lon", found["lon"]);
  return std::nullopt;
}

// One row per order, each with its point's address; the id column is set only when the order has
// an id.
JSONArray routeOrderRows(const JSONValue& route) {
  JSONArray rows;
  for (const JSONValue& point : route["points"].array()) {
    for (const JSONValue& order : point["orders"].array()) {
      JSONValue row = JSONValue::object({{"address", point["address"]},
                                         {"client", order["client"]},
                                         {"comment", order["comment"]},
                                         {"places", order["places"]},
                                         {"windowFrom", order.path("window.from")},
                                         {"windowTo", order.path("window.to")}});
      if (!order["orderId"].isNull()) row.set("id", order["orderId"].string());
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// The same columns as routeOrderRows, taken from the add-point body, without an id.
JSONValue addedPointRow(const JSONValue& body) {
  JSONValue row = JSONValue::object({});
  for (const char* key : {"address", "client", "comment", "places", "windowFrom", "windowTo"}) row.set(key, body[key]);
  return row;
}

}  // namespace dorvik::monitoring
