/*
 * Builds the lines of the plan's check panel. These are a readiness section, a data section with
 * missing or repeated order numbers and unread values, a section of orders still lacking
 * coordinates, and one limit line per route. Each line is a CheckLine with a kind, a key, text,
 * optional detail and a symbol. checkLines assembles them in this fixed order and draws the data
 * section from orderDataLines. reviewOrder sends the planner screen to a single order.
 */
#include "planning/logic/plan_checks.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "core/base/map_point.h"
#include "core/base/text.h"
#include "model/app_model.h"
#include "planning/logic/order_rows.h"
#include "planning/logic/planner_screen.h"

namespace dorvik::planning {

namespace {

CheckLine line(CheckLine::Kind kind, std::string key, std::string text, std::string detail = {},
               std::string symbol = {}) {
  CheckLine made;
  made.kind = kind;
  made.key = std::move(key);
  made.text = std::move(text);
  made.detail = std::move(detail);
  made.symbol = std::move(symbol);
  return made;
}

// An order without coordinates as the address list shows it: its address, or why it cannot be found.
std::string addressOf(const JSONValue& order) {
  std::string address = order["address"].string();
  // A blank or whitespace-only address reads as "нет адреса".
  return trimmed(address).empty() ? "нет адреса" : address;
}

}  // namespace

std::vector<UnreadValue> unreadValues(const JSONValue& order) {
  // One value per "_unread" entry, in stored order, with no merging of repeated keys.
  std::vector<UnreadValue> values;
  for (const JSONValue& entry : order["_unread"].array())
    values.push_back({entry["key"].string(), entry["column"].string(), entry["text"].string()});
  return values;
}

// For example, id " 17 " with no title gives "№17"; no id with title "Альфа" gives "Без номера ·
// Альфа".
std::string orderLabel(const JSONValue& order) {
  const std::string number = trimmed(order["id"].string());
  const std::string title = trimmed(order["title"].string());
  if (number.empty()) return title.empty() ? "Заказ без номера" : "Без номера · " + title;
  return "№" + number + (title.empty() ? "" : " · " + title);
}

std::string unreadText(const UnreadValue& value) {
  return "«" + value.column + "»: «" + value.text + "» — не прочитано";
}

std::vector<CheckLine> orderDataLines(const JSONValue& planner) {
  using Kind = CheckLine::Kind;
  const JSONArray& orders = planner["orders"].array();
  std::unordered_map<std::string, std::size_t> counts;
  counts.reserve(orders.size());
  // Counting every trimmed number first lets each repeated order report the full total. For
  // example, three orders numbered "17" each read "заказов с ним — 3".
  for (const JSONValue& order : orders) ++counts[trimmed(order["id"].string())];

  std::vector<CheckLine> problems;
  std::size_t ordersToMend = 0;
  for (const JSONValue& order : orders) {
    const std::string id = orderID(order);
    const std::string number = trimmed(order["id"].string());
    const JSONValue& row = order["_row"];
    // The "_row" number, when present, prefixes each problem as "Строка N: ".
    const std::string where = row.isNumber() ? "Строка " + row.string() + ": " : "";
    const std::size_t before = problems.size();
    auto add = [&](std::string what, std::string text) {
      CheckLine entry = line(Kind::problem, "problem:" + id + ":" + what, orderLabel(order), where + text);
      entry.id = id;
      problems.push_back(std::move(entry));
    };
    // A blank number is reported as missing rather than as repeated, even though blanks are
    // counted too.
    if (number.empty()) add("number", "нет номера заказа");
    else if (const std::size_t same = counts[number]; same > 1)
      add("repeated", "номер повторяется: заказов с ним — " + std::to_string(same));
    for (const UnreadValue& value : unreadValues(order)) add("unread:" + value.key, unreadText(value));
    // Counts orders, not problems, so an order with three problems adds one.
    if (problems.size() > before) ++ordersToMend;
  }

  std::vector<CheckLine> lines;
  lines.push_back(line(Kind::section, "data", "Данные заказов"));
  const std::string summary = planner["importSummary"].string();
  if (!summary.empty()) lines.push_back(line(Kind::note, "data.summary", summary));
  // The status line always precedes the individual problems, which keep order and problem order.
  lines.push_back(ordersToMend == 0
                      ? line(Kind::status, "data.state", "Номера заказов не повторяются, все значения прочитаны", {},
                             "checkmark.circle")
                      : line(Kind::status, "data.state", "Требуют проверки: " + std::to_string(ordersToMend), {},
                             "exclamationmark.circle"));
  std::move(problems.begin(), problems.end(), std::back_inserter(lines));
  return lines;
}

std::string fixedDecimals(double value, int decimals) {
  // NaN and infinities are spelled out before to_chars, and any to_chars error yields "0". For
  // example, (12.345, 1) gives "12.3".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string routeLimit(const JSONValue& route) {
  // A missing "over" or "km" reads as 0. For example, over 12.6 and km 3.04 give "13 мин опоздания
  // · 3.0 км", followed by places only when routeOverload reports one.
  const double over = route["over"].doubleValue().value_or(0);
  const double km = route["km"].doubleValue().value_or(0);
  std::string text = fixedDecimals(over, 0) + " мин опоздания · " + fixedDecimals(km, 1) + " км";
  if (const std::optional<Overload> load = routeOverload(route))
    text += " · мест " + JSONValue(load->load).string() + " из " + JSONValue(load->capacity).string();
  return text;
}

std::vector<CheckLine> checkLines(const JSONValue& planner, const std::vector<Record>& routes) {
  using Kind = CheckLine::Kind;
  const JSONArray& orders = planner["orders"].array();
  std::vector<CheckLine> review;
  for (const JSONValue& order : orders) {
    // Orders that MapPoint accepts need no address review.
    if (MapPoint::from(order)) continue;
    // An order without a client's name is named by its number rather than by an empty line.
    const std::string title = order["title"].string();
    CheckLine entry =
        line(Kind::review, "order:" + orderID(order), trimmed(title).empty() ? orderLabel(order) : title, addressOf(order));
    entry.id = orderID(order);
    review.push_back(std::move(entry));
  }

  std::vector<CheckLine> lines;
  lines.push_back(line(Kind::section, "ready", "Готовность плана"));
  // The count with coordinates is the total minus the review lines, since exactly one review line
  // is made per order MapPoint rejects.
  lines.push_back(line(Kind::status, "ready.coordinates",
                       "Заказов с координатами: " + std::to_string(orders.size() - review.size()) + " из " +
                           std::to_string(orders.size()),
                       {}, review.empty() ? "checkmark.circle" : "exclamationmark.circle"));
  const bool depot = !planner["depot"].isNull();
  lines.push_back(line(Kind::status, "ready.depot", depot ? "Склад указан" : "Укажите склад", {},
                       depot ? "checkmark.circle" : "exclamationmark.circle"));
  lines.push_back(line(Kind::status, "ready.unassigned",
                       std::to_string(planner["unassigned"].array().size()) + " заказов не назначено"));
  lines.push_back(
      line(Kind::note, "ready.estimate", "Без уточнения по дорогам расстояние и время являются расчётной оценкой."));
  std::vector<CheckLine> data = orderDataLines(planner);
  std::move(data.begin(), data.end(), std::back_inserter(lines));

  lines.push_back(line(Kind::section, "review", "Нужна проверка адреса"));
  std::move(review.begin(), review.end(), std::back_inserter(lines));

  lines.push_back(line(Kind::section, "limits", "Ограничения маршрутов"));
  // Limit keys use the route's position, and only an overloaded route gets the warning symbol.
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const JSONValue& route = routes[i].value;
    lines.push_back(
        line(Kind::limit, "limit." + std::to_string(i), route.path("vehicle.ref").string(), routeLimit(route),
             routeOverload(route) ? "exclamationmark.circle" : ""));
  }
  return lines;
}

void reviewOrder(PlannerScreen& screen, const std::string& id) {
  // Selects only this order, then shows it on the map with the inspector open.
  screen.model()->setSelectedOrders({id});
  screen.setTab("map");
  screen.setInspector(true);
}

}  // namespace dorvik::planning
