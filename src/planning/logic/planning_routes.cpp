/*
 * Turns the plan's routes and stops into the texts of the routes tab, and builds the "reorder" and
 * "assign" payloads that a stop drag or the stop menu sends. RoutesTab::move and RoutesTab::assign
 * first check that the stop list is enabled, then spawn runChange without awaiting it. runChange
 * holds the model, not the tab, so a change can outlive the tab. A move records the route and the
 * order list it asked for in sent_. focusAfterMove and takeFocusAfterMove use that record to hand
 * out a focus position only once, and only while the current route shows exactly that order.
 */
#include "planning/logic/planning_routes.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include "core/api/failure.h"
#include "core/base/dorvik_date.h"

namespace dorvik::planning {

namespace {

// A number with one decimal and a decimal point, whatever the process locale; 0 when the value has no finite
// reading.
std::string oneDecimal(const JSONValue& value) {
  const std::optional<double> number = value.doubleValue();
  // A missing value and a non-finite one (NaN, infinity) are both shown as "0.0".
  const double shown = number && std::isfinite(*number) ? *number : 0.0;
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  // g_ascii_formatd always writes '.' as the decimal point, whatever LC_NUMERIC says, so 12.345
  // becomes "12.3".
  return g_ascii_formatd(text, sizeof text, "%.1f", shown);
}

// The order a stop stands for, or none when its position lies outside the plan.
const JSONValue* stopOrder(const JSONValue& stop, const JSONValue& planner) {
  const JSONArray& orders = planner["orders"].array();
  const std::int64_t index = stop["index"].intValue();
  // The index is signed, so both ends are checked. With 5 orders, an index of 5 or -1 gives null.
  if (index < 0 || index >= static_cast<std::int64_t>(orders.size())) return nullptr;
  return &orders[static_cast<std::size_t>(index)];
}

// Plan changes report their own failures; only one that escapes is shown here.
async::Task<void> runChange(std::shared_ptr<AppModel> model, RoutesTab::Mutate mutate, std::string action,
                            JSONValue payload) {
  // The generation is read before the change starts. A failure that arrives after the workspace
  // switched is then dropped instead of being shown over another workspace.
  const std::string generation = model->generation();
  std::exception_ptr failure;
  try {
    // Both the call to mutate and the awaited task may throw; either one ends up in the catch.
    async::Task<bool> change = mutate(std::move(action), std::move(payload));
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || model->generation() != generation) co_return;
  // Only a failure that failureText turns into text reaches setError.
  if (auto text = failureText(failure)) model->setError(std::move(*text));
}

}  // namespace

std::optional<Record> currentRoute(const std::vector<Record>& routes, const std::optional<std::string>& selection) {
  if (routes.empty()) return std::nullopt;
  if (selection) {
    for (const Record& route : routes) {
      // The selection is matched by route id. A selection whose route is gone falls back to the
      // first route.
      if (route.id() == *selection) return route;
    }
  }
  return routes.front();
}

RouteRowText routeRowText(const Record& route) {
  RouteRowText text;
  text.courier = route["vehicle.ref"].string();
  // With 12 orders and a "km" of 34.56, this reads "12 заказов · 34.6 км".
  text.summary = std::to_string(route["orders"].array().size()) + " заказов · " + oneDecimal(route["km"]) + " км";
  text.finish = "Финиш " + DorvikDate::time(route["end"].doubleValue()) + " · опоздание " +
                std::to_string(route["over"].intValue()) + " мин";
  return text;
}

RouteHeaderText routeHeaderText(const Record& route) {
  return RouteHeaderText{route["vehicle.ref"].string(), "Смена: " + route["vehicle.shift"].string()};
}

StopRowText stopRowText(const JSONValue& stop, const JSONValue& planner) {
  StopRowText text;
  const JSONValue* order = stopOrder(stop, planner);
  // A stop outside the plan returns a row with shown false and every text empty.
  if (!order) return text;
  text.shown = true;
  text.arrival = DorvikDate::time(stop["arr"].doubleValue());
  text.title = (*order)["title"].string();
  text.address = (*order)["address"].string();
  const std::int64_t late = stop["late"].intValue();
  text.detail = "Окно " + (*order)["window"].string() + " · ожидание " + std::to_string(stop["wait"].intValue()) +
                " мин · опоздание " + std::to_string(late) + " мин";
  // The row counts as late from one minute of lateness upward.
  text.late = late >= 1;
  return text;
}

std::vector<std::string> assignItems(const JSONValue& planner) {
  std::vector<std::string> items;
  // Items follow the plan's vehicle order, so item i of the menu stands for vehicle i.
  for (const JSONValue& vehicle : planner["vehicles"].array()) items.push_back(vehicle["ref"].string());
  return items;
}

JSONValue assignPayload(const JSONValue& stop, std::int64_t vehicle) {
  // The stop's "index" is copied as it stands. The vehicle is stored as a double because it
  // becomes a JSON number.
  return JSONValue::object(
      {{"indices", JSONValue::array({stop["index"]})}, {"vehicle", JSONValue(static_cast<double>(vehicle))}});
}

std::optional<JSONArray> movedByOffsets(const JSONArray& orders, const std::vector<std::size_t>& sources,
                                        std::size_t destination) {
  // A destination equal to the size is allowed; it inserts at the end.
  if (destination > orders.size()) return std::nullopt;
  const std::set<std::size_t> moving(sources.begin(), sources.end());
  // The set is sorted, so checking its largest element covers every source. Duplicate sources
  // collapse into one.
  if (!moving.empty() && *moving.rbegin() >= orders.size()) return std::nullopt;
  JSONArray kept, moved;
  std::size_t insertAt = destination;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (moving.count(i)) {
      moved.push_back(orders[i]);
      // Each moved element that lies before the destination shifts the insertion point down by
      // one. For [a,b,c,d] with source 0 and destination 3: kept is [b,c,d], insertAt becomes 2,
      // and the result is [b,c,a,d].
      if (i < destination) --insertAt;
    } else {
      kept.push_back(orders[i]);
    }
  }
  // The moved elements keep their original relative order.
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
  return kept;
}

std::optional<JSONValue> reorderPayload(const Record& route, const std::vector<std::size_t>& sources,
                                        std::size_t destination) {
  const JSONArray& orders = route["orders"].array();
  // If the lengths differ, the stop list's offsets would not line up with the route's orders.
  if (orders.size() != route["stops"].array().size()) return std::nullopt;
  std::optional<JSONArray> moved = movedByOffsets(orders, sources, destination);
  if (!moved) return std::nullopt;
  return JSONValue::object({{"vehicle", route["ci"]}, {"indices", JSONValue(std::move(*moved))}});
}

bool RoutesTab::move(std::size_t source, std::size_t destination) {
  if (!stopsEnabled()) return false;
  const std::optional<Record> route = current();
  if (!route) return false;
  std::optional<JSONValue> payload = reorderPayload(*route, {source}, destination);
  // A drop where the stop already stands changes nothing.
  if (!payload || (*payload)["indices"] == (*route)["orders"]) return false;
  // The sent move is recorded before the change is spawned, so a later focusAfterMove can follow
  // it. Resetting focus_ drops any position left over from an earlier move.
  sent_ = SentMove{route->id(), (*payload)["indices"]};
  focus_.reset();
  // True only means the change was sent; the model may still refuse it.
  async::spawn(runChange(model_, mutate_, "reorder", std::move(*payload)));
  return true;
}

void RoutesTab::focusAfterMove(std::size_t position) {
  // Without a sent move, the position is ignored.
  if (sent_) focus_ = position;
}

std::optional<std::size_t> RoutesTab::takeFocusAfterMove() {
  // The position is taken out whether or not the checks below pass, so it is handed out at most
  // once.
  const std::optional<std::size_t> position = std::exchange(focus_, std::nullopt);
  const std::optional<Record> route = current();
  if (!position || !sent_ || !route || route->id() != sent_->route || (*route)["orders"] != sent_->orders)
    return std::nullopt;
  return position;
}

void RoutesTab::assign(const JSONValue& stop, std::int64_t vehicle) {
  if (!stopsEnabled()) return;
  async::spawn(runChange(model_, mutate_, "assign", assignPayload(stop, vehicle)));
}

}  // namespace dorvik::planning
