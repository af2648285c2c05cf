// The order table's rules without a display: the search, the computed cells, the context menu and the positions
// that the plan changes receive.
#include <gtest/gtest.h>

#include <tuple>

#include "planning/logic/order_rows.h"

using namespace dorvik;
using namespace dorvik::planning;

namespace {

// Builds one order with the four members the search reads; orderID gives back _nativeID here,
// since the expected lists name n1 to n3 rather than the numbers.
JSONValue order(const char* nativeID, const char* number, const char* title, const char* address) {
  return JSONValue::object({{"_nativeID", nativeID}, {"id", number}, {"title", title}, {"address", address}});
}

// Keeps the rows in the order the search returns them, so each case also checks that hits stay in
// plan order.
std::vector<std::string> ids(const std::vector<Record>& rows) {
  std::vector<std::string> out;
  for (const Record& row : rows) out.push_back(orderID(row.value));
  return out;
}

// The numbers differ in case and form so the case-sensitive number match can be told from the
// folded address and client. n3's address is stored decomposed, to be matched by a composed query.
const JSONValue kOrders = JSONValue::array({
    order("n1", "A-17", "Кофейня «Зерно»", "Москва, Тверская улица, 6"),
    order("n2", "b-20", "ООО Ёлка", "Москва, улица Петровка, 12"),
    // "й" written as "и" and a combining breve.
    order("n3", "1003", "Пекарня", "Москва, Хорошёвское шоссе, 3, корпус Ии\xCC\x86"),
});

}  // namespace

// Letters fold case in the address and the client, so "ТВЕРСКАЯ" finds n1. The number only matches
// as typed, so "a-17" finds nothing while "A-17" finds n1. Hits are whole-string containment, so
// "b-2" finds "b-20".
TEST(OrderSearch, LettersIgnoreCaseInAddressAndClientButTheNumberMatchesAsTyped) {
  const OrderSearch search(kOrders);
  struct Case {
    const char* query;
    std::vector<std::string> shown;
  };
  // The single space is not trimmed and every address contains a space, so it shows all three
  // rows, as the empty query does.
  for (const Case& c : std::vector<Case>{
           {"", {"n1", "n2", "n3"}},
           {"ТВЕРСКАЯ", {"n1"}},       // address, another case
           {"зерно", {"n1"}},          // client
           {"ёлка", {"n2"}},           // Ё folds like any letter
           {"корпус ий", {"n3"}},      // composed query, decomposed text
           {"a-17", {}},               // the number is case-sensitive
           {"A-17", {"n1"}},           // ... and found as typed
           {"b-2", {"n2"}},            // containment in the number
           {" ", {"n1", "n2", "n3"}},  // not trimmed: a space is a search
           {"Мясницкая", {}},
       }) {
    // The query is streamed into the failure message, so a failing case names itself.
    EXPECT_EQ(ids(search.rows(c.query)), c.shown) << c.query;
  }
  // An orders member that is not an array yields no rows, even for the empty query that otherwise
  // shows everything.
  EXPECT_TRUE(OrderSearch(JSONValue("none")).rows("").empty()) << "a plan whose orders are not a list";
}

TEST(OrderCells, ArrivalAndAddressFoundReadTheirOwnMembersOnly) {
  // 545 minutes is 9 h 5 min, printed as "09:05". Numeric text converts the same way. A missing or
  // non-numeric member gives the dash.
  EXPECT_EQ(arrivalText(JSONValue::object({{"_arr", 545}})), "09:05");
  EXPECT_EQ(arrivalText(JSONValue::object({{"_arr", "545"}})), "09:05");
  EXPECT_EQ(arrivalText(JSONValue::object({})), "—");
  EXPECT_EQ(arrivalText(JSONValue::object({{"_arr", "скоро"}})), "—");

  struct Case {
    JSONValue order;
    const char* text;
    bool warning;
  };
  // A pin needs both lat and lon readable, and "55,7" with a decimal comma counts. Only the exact
  // source "manual" gives the manual label; "Manual" falls back to the plain found label.
  for (const Case& c : std::vector<Case>{
           {JSONValue::object({}), "Уточнить", true},
           {JSONValue::object({{"lat", nullptr}, {"lon", 37.6}, {"source", "manual"}}), "Уточнить", true},
           {JSONValue::object({{"lat", 55.7}}), "Уточнить", true},  // no longitude: no pin either
           {JSONValue::object({{"lat", "55,7"}, {"lon", 37.6}, {"source", "dadata"}}), "Да", false},
           {JSONValue::object({{"lat", 55.7}, {"lon", 37.6}, {"source", "manual"}}), "Вручную", false},
           {JSONValue::object({{"lat", 55.7}, {"lon", 37.6}, {"source", "Manual"}}), "Да", false},
       }) {
    const FoundCell cell = foundCell(c.order);
    EXPECT_EQ(cell.text, c.text) << c.order.data();
    EXPECT_EQ(cell.warning, c.warning) << c.order.data();
    // The symbol follows the warning flag alone.
    EXPECT_EQ(cell.symbol, c.warning ? "exclamationmark.circle" : "checkmark.circle");
  }
}

// A value the import could not read (the window keeps its text, a number is left empty) is shown as typed and
// spoken as not read; another member's entry marks nothing. An empty table tells an empty plan from a search.
TEST(OrderCells, AValueThatWasNotReadIsShownAsTypedAndMarked) {
  // Each unread entry names the member key, its column heading and the text as typed.
  const JSONValue unread = JSONValue::array({JSONValue::object({{"key", "window"}, {"column", "Окно"}, {"text", "18:00–09:00"}}),
                                             JSONValue::object({{"key", "units"}, {"column", "Места"}, {"text", "три"}})});
  const JSONValue order = JSONValue::object({{"window", "18:00–09:00"}, {"units", nullptr}, {"_unread", unread}});
  // Each tuple holds an order, a member key, the shown text and the spoken text; an empty spoken
  // text means the cell is not marked.
  const std::tuple<JSONValue, const char*, const char*, const char*> cases[] = {
      {order, "window", "18:00–09:00", "Окно «18:00–09:00» не прочитано"},
      {order, "units", "три", "Мест «три» не прочитано"},
      {JSONValue::object({{"units", 2}, {"_unread", JSONValue::array({unread.at(0)})}}), "units", "2", ""},
      {JSONValue::object({{"window", "09:00-18:00"}}), "window", "09:00-18:00", ""}};
  for (const auto& [value, key, text, spoken] : cases) {
    // The third argument is the word that begins the spoken text, as the expected spoken strings
    // show.
    const UnreadCell cell = unreadCell(value, key, std::string(key) == "window" ? "Окно" : "Мест");
    // unread must be true exactly when spoken is non-empty. units is null in the order, so it
    // shows the typed "три" from its entry. In the third case the only entry is for window, so
    // units shows its own value 2 unmarked.
    EXPECT_EQ(std::tie(cell.text, cell.spoken, cell.unread), std::tuple(text, spoken, *spoken != 0)) << key;
  }
  // With zero orders the title asks to add orders, whatever the query is. With orders, the
  // description gives the count and quotes the query.
  EXPECT_EQ(emptyOrderTable(0, "кафе").title, "Добавьте заказы");
  EXPECT_EQ(emptyOrderTable(150, "кафе").description,
            "Среди 150 заказов нет таких, где номер, адрес или клиент содержат «кафе».");
}

TEST(OrderMenu, TheMenuActsOnTheSelectionOnlyWhenTheClickedRowBelongsToIt) {
  const std::set<std::string> selection{"n1", "n2"};
  // A click on a selected row targets the whole selection. A click on another row targets that row
  // alone, and a click outside every row (nullopt) targets nothing.
  EXPECT_EQ(menuTargets(selection, std::string("n2")), selection);
  EXPECT_EQ(menuTargets(selection, std::string("n3")), (std::set<std::string>{"n3"}));
  EXPECT_EQ(menuTargets(selection, std::nullopt), std::set<std::string>{}) << "outside every row";
}

TEST(OrderMenu, ItemsFollowTheTargetsThePlanAndTheModel) {
  const std::vector<Record> rows = OrderSearch(kOrders).rows("");
  JSONValue plan = JSONValue::object(
      {{"orders", kOrders},
       {"planned", true},
       {"vehicles", JSONValue::array({JSONValue::object({{"ref", "Тарен"}}), JSONValue::object({{"id", "V2"}})})}});

  // The fourth and fifth arguments are the busy and geocoding flags, as the messages below show.
  // The target is the row of the set's first identifier; the set sorts, so n2 comes before n3.
  OrderMenu menu = orderMenu({"n2", "n3"}, rows, plan, false, false);
  ASSERT_TRUE(menu.target);
  EXPECT_EQ(orderID(menu.target->value), "n2") << "the first identifier of the set";
  EXPECT_TRUE(menu.canDelete);
  EXPECT_TRUE(menu.canAssign);
  // One entry per vehicle, taken from its ref. The vehicle with only an id gives an empty string,
  // so the id is not used as a name.
  EXPECT_EQ(menu.couriers, (std::vector<std::string>{"Тарен", ""}));

  menu = orderMenu({}, rows, plan, false, false);
  EXPECT_FALSE(menu.target);
  EXPECT_FALSE(menu.canDelete) << "nothing to delete";
  EXPECT_TRUE(menu.canAssign) << "the submenu stays, with nothing to move";

  // Deleting needs targets and neither flag set, while assigning only depends on the plan being
  // calculated.
  menu = orderMenu({"n1"}, rows, plan, false, true);
  EXPECT_FALSE(menu.canDelete) << "while geocoding";
  EXPECT_TRUE(menu.canAssign) << "assignment works during a search";
  EXPECT_FALSE(orderMenu({"n1"}, rows, plan, true, false).canDelete) << "while busy";

  // The first target filtered out by the search: no edit, no coordinate search.
  menu = orderMenu({"n1", "n2"}, OrderSearch(kOrders).rows("Ёлка"), plan, false, false);
  // The search shows only n2. n1, the set's first identifier, is hidden, so there is no target
  // although n2 is shown.
  EXPECT_FALSE(menu.target);
  // Only the set's first identifier is looked up, so the shown n2 does not stand in for it.
  EXPECT_FALSE(firstShownRow({"n1", "n2"}, OrderSearch(kOrders).rows("Ёлка")));

  // The text "0" reads as not planned.
  plan.set("planned", "0");
  EXPECT_FALSE(orderMenu({"n1"}, rows, plan, false, false).canAssign) << "not calculated";
}

TEST(OrderMenu, PositionsFollowTheSetAndSkipOrdersNoLongerInThePlan) {
  const std::vector<std::string> plan{"n3", "n1", "n2", "n1"};
  // Identifiers are taken in set order, each with the index of its first place in the plan. n1 is
  // at 1 (its repeat at 3 is ignored) and n2 at 2; "gone" is dropped.
  EXPECT_EQ(orderSelection({"n2", "gone", "n1"}, plan),
            JSONValue::object({{"indices", JSONValue::array({1, 2})}, {"ids", JSONValue::array({"n1", "n2"})}}))
      << "set order: n1 before n2";
  // An empty set, or an empty plan, gives empty index and identifier arrays.
  EXPECT_EQ(orderSelection({}, plan), JSONValue::object({{"indices", JSONArray{}}, {"ids", JSONArray{}}}));
  EXPECT_EQ(orderSelection({"n3"}, {})["indices"], JSONValue(JSONArray{}));
}
