/*
 * Implements the order table's decisions. OrderSearch keeps one orders array and builds folded and
 * canonical search keys for it lazily, on the first non-empty query. The remaining functions
 * compute cells, empty-table text, context-menu targets and contents, and the position/id pairs a
 * plan change uses.
 */
#include "planning/logic/order_rows.h"

#include <glib.h>

#include <unordered_map>
#include <utility>

#include "core/base/dorvik_date.h"
#include "core/base/map_point.h"
#include "core/base/text.h"

namespace dorvik::planning {

std::string orderID(const JSONValue& order) { return order["_nativeID"].string(); }

Record orderRecord(const JSONValue& order) { return Record(order, orderID(order)); }

OrderSearch::OrderSearch(JSONValue orders) : orders_(std::move(orders)) {}

// Keys are built once and kept in plan order, so keys_[i] describes the i-th order. orders_ never
// changes after construction, which keeps the cache valid.
void OrderSearch::index() const {
  if (indexed_) return;
  const JSONArray& list = orders_.array();
  keys_.clear();
  keys_.reserve(list.size());
  // Texts are read in place; other values (a number as the order number) through their text.
  auto text = [](const JSONValue& value, const auto& use) {
    return value.isString() ? use(value.stringView()) : use(value.string());
  };
  const auto fold = [](std::string_view t) { return foldedText(t); };
  const auto exact = [](std::string_view t) { return canonicalText(t); };
  for (const JSONValue& order : list)
    keys_.push_back(Keys{text(order["address"], fold), text(order["title"], fold), text(order["id"], exact)});
  indexed_ = true;
}

// The empty query returns every position without building the index.
std::vector<std::size_t> OrderSearch::matches(std::string_view query) const {
  const std::size_t count = orders_.array().size();
  std::vector<std::size_t> shown;
  if (query.empty()) {
    shown.reserve(count);
    for (std::size_t i = 0; i < count; ++i) shown.push_back(i);
    return shown;
  }
  index();
  const std::string folded = foldedText(query);
  const std::string exact = canonicalText(query);
  // Address and title are matched by folded text, the number by canonical text.
  for (std::size_t i = 0; i < count; ++i) {
    const Keys& k = keys_[i];
    if (k.address.find(folded) != std::string::npos || k.title.find(folded) != std::string::npos ||
        k.number.find(exact) != std::string::npos)
      shown.push_back(i);
  }
  return shown;
}

std::vector<Record> OrderSearch::rows(std::string_view query) const {
  const JSONArray& list = orders_.array();
  std::vector<Record> rows;
  const std::vector<std::size_t> shown = matches(query);
  rows.reserve(shown.size());
  for (std::size_t i : shown) rows.push_back(orderRecord(list[i]));
  return rows;
}

std::string arrivalText(const JSONValue& order) { return DorvikDate::time(order["_arr"].doubleValue()); }

FoundCell foundCell(const JSONValue& order) {
  // An order that MapPoint rejects is flagged; only then is "source" looked at.
  if (!MapPoint::from(order)) return {"Уточнить", "exclamationmark.circle", true};
  // Only the exact string "manual" counts as manual; any other source reads as found.
  if (order["source"].isString() && order["source"].stringView() == "manual")
    return {"Вручную", "checkmark.circle", false};
  return {"Да", "checkmark.circle", false};
}

EmptyTable emptyOrderTable(std::size_t planOrders, std::string_view query) {
  // With orders present and an empty query, the table does not normally show empty, so the
  // invitation only appears for an empty plan. For example, 12 orders and the query "abc" give
  // "Среди 12 заказов…".
  if (planOrders == 0 || query.empty())
    return {"Добавьте заказы", "Откройте рабочую книгу Excel или добавьте заказ вручную.", "shippingbox"};
  return {"Ничего не найдено",
          "Среди " + std::to_string(planOrders) + " заказов нет таких, где номер, адрес или клиент содержат «" +
              std::string(query) + "».",
          "magnifyingglass"};
}

UnreadCell unreadCell(const JSONValue& order, std::string_view key, std::string_view title) {
  UnreadCell cell;
  cell.text = order[key].string();
  // Only the first entry for this key is used.
  for (const JSONValue& entry : order["_unread"].array()) {
    if (!entry["key"].isString() || entry["key"].stringView() != key) continue;
    const std::string typed = entry["text"].string();
    // A window that does not read keeps its text in the member; a number that does not read leaves it empty.
    if (trimmed(cell.text).empty()) cell.text = typed;
    cell.unread = true;
    cell.spoken = std::string(title) + " «" + typed + "» не прочитано";
    break;
  }
  return cell;
}

// For example, selection {a, b}: clicking b targets {a, b}, and clicking c targets {c}.
std::set<std::string> menuTargets(const std::set<std::string>& selection, const std::optional<std::string>& clicked) {
  if (!clicked) return {};
  if (selection.count(*clicked)) return selection;
  return {*clicked};
}

std::optional<Record> firstShownRow(const std::set<std::string>& ids, const std::vector<Record>& rows) {
  if (ids.empty()) return std::nullopt;
  // A std::set orders strings lexicographically. If that first id is not among the rows, the
  // result is nullopt even when other ids are shown.
  const std::string& first = *ids.begin();
  for (const Record& row : rows)
    if (orderID(row.value) == first) return row;
  return std::nullopt;
}

OrderMenu orderMenu(const std::set<std::string>& ids, const std::vector<Record>& rows, const JSONValue& planner,
                    bool busy, bool geocoding) {
  OrderMenu menu;
  menu.target = firstShownRow(ids, rows);
  // Deleting needs targets and no running work. Assigning depends only on the plan being planned.
  menu.canDelete = !ids.empty() && !busy && !geocoding;
  menu.canAssign = planner["planned"].boolValue();
  for (const JSONValue& vehicle : planner["vehicles"].array()) menu.couriers.push_back(vehicle["ref"].string());
  return menu;
}

JSONValue orderSelection(const std::set<std::string>& ids, const std::vector<std::string>& orderIDs) {
  // The string_view keys point into orderIDs, which outlives the map. emplace keeps the first
  // position of a repeated id.
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(orderIDs.size());
  for (std::size_t i = 0; i < orderIDs.size(); ++i) first.emplace(orderIDs[i], i);
  JSONArray positions, named;
  // For example, ids {"b"} with orderIDs ["a", "b", "b"] gives {"indices": [1], "ids": ["b"]}.
  for (const std::string& id : ids) {
    auto found = first.find(id);
    if (found == first.end()) continue;
    positions.emplace_back(static_cast<double>(found->second));
    named.emplace_back(id);
  }
  return JSONValue::object({{"indices", JSONValue(std::move(positions))}, {"ids", JSONValue(std::move(named))}});
}

}  // namespace dorvik::planning
