// The generic data screen without a display: rows of odd answers, the search, the export, the reload rules (stale
// answers and failures dropped, cancellations never shown), and the commands over the selection.
#include <gtest/gtest.h>

#include "admin/logic/fake_gateway.h"
#include "admin/logic/data_screen.h"
#include "core/base/dorvik_date.h"

using namespace dorvik;
using namespace dorvik::admin;
using namespace dorvik::admin::testing;

namespace {

// The three clients c1, c2 and c3 in this answer order. Only c2 and c3 carry a "note", so a search
// on the words of a note picks among those two. c1 alone has its phones as an array.
JSONValue clientsAnswer() {
  return JSONValue::object(
      {{"clients",
        JSONValue::array({
            JSONValue::object(
                {{"id", "c1"}, {"name", "Кофейня «Зёрна»"}, {"phones", JSONValue::array({"+7 900", "+7 901"})}}),
            JSONValue::object({{"id", "c2"}, {"name", "Аптека № 12"}, {"note", "Вход со двора"}}),
            JSONValue::object({{"id", "c3"}, {"name", "ООО Север"}, {"note", "звонить заранее"}}),
        })}});
}

// A set, so the checks that use it do not depend on the order in which the screen keeps its rows.
std::set<std::string> ids(const std::vector<Record>& rows) {
  std::set<std::string> out;
  for (const Record& row : rows) out.insert(row.id());
  return out;
}

// The parsed day moved twelve hours on, so the time point given to a screen lies in the middle of
// that day.
DataScreenController::TimePoint dayOf(const char* day) { return DorvikDate::parse(day) + std::chrono::hours(12); }

}  // namespace

// Each of these gives no rows: an object without the collection's key, an array at the top, a
// collection that is not an array, and a null answer.
TEST(DataScreenRows, OddAnswersGiveNoRowsAndRowsWithoutKeysArePositions) {
  EXPECT_TRUE(listRows(JSONValue::object({{"other", JSONValue::array({1})}}), "clients").empty());
  EXPECT_TRUE(listRows(JSONValue::array({JSONValue::object({{"id", "x"}})}), "clients").empty());
  EXPECT_TRUE(listRows(JSONValue::object({{"clients", "text"}}), "clients").empty());
  EXPECT_TRUE(listRows(JSONValue(), "clients").empty());
  // A row with no "id" takes its position as its id ("0"). A row that has one keeps it ("k").
  auto rows = listRows(
      JSONValue::object(
          {{"clients", JSONValue::array({JSONValue::object({{"note", "a"}}), JSONValue::object({{"id", "k"}})})}}),
      "clients");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id(), "0");
  EXPECT_EQ(rows[1].id(), "k");
}

TEST(DataScreenRows, SearchFoldsCaseAndCompositionOverEveryColumnsCellText) {
  const DataScreen live = DataScreen::configuration(PanelPage::live, "2026-03-05");
  const JSONValue answer = JSONValue::object(
      {{"routes", JSONValue::array({
                      JSONValue::object({{"routeId", "r1"},
                                         {"externalRouteId", "М-1"},
                                         {"courier", JSONValue::object({{"name", "Йосиф Петров"}})},
                                         {"status", "active"}}),
                      JSONValue::object({{"routeId", "r2"},
                                         {"externalRouteId", "М-2"},
                                         {"courier", JSONValue::object({{"name", "Анна"}})},
                                         {"problem", JSONValue::array({"опоздание", "брак"})}}),
                      JSONValue::object({{"routeId", "r3"}, {"externalRouteId", "Б3"}, {"courier", "Ира"}}),
                  })}});
  // Built once over the rows and the columns. matches gives the indexes of the matching rows in
  // answer order, so each case lists its rows ascending.
  const RowSearch search(listRows(answer, live.collection), live.columns);
  struct Case {
    std::string query;
    std::vector<std::size_t> rows;
  };
  // A query matches a row when any column's cell text holds it. Case and Unicode composition are
  // folded, so a decomposed query finds a composed letter. "м-" finds both "М-1" and "М-2" through
  // the case fold.
  const Case cases[] = {
      {"", {0, 1, 2}},
      {" ", {0, 1}},              // "Йосиф Петров" and the joined problems
      {"й", {0}},                 // composed query, composed text
      {"\xD0\xB8\xCC\x86", {0}},  // "и" + combining breve finds "Й"
      {"ПЕТРОВ", {0}},            // case
      {"анна", {1}},              // nested courier.name
      {"брак", {1}},              // array joined
      {"опоздание, брак", {1}},   // joined with ", "
      {"м-", {0, 1}},
      {"ира", {}},  // a courier given as text has no name: its cell is "—"
      {"нет такого", {}},
  };
  // The query is streamed after a failed check, so the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(search.matches(c.query), c.rows) << c.query;
  // An array cell is joined with ", ". A courier given as a plain string has no "name" and reads
  // "—", which is why "ира" found nothing.
  EXPECT_EQ(live.columns[5].text(listRows(answer, "routes")[1]), "опоздание, брак");
  EXPECT_EQ(live.columns[1].text(listRows(answer, "routes")[2]), "—");
}

// routeIDOf reads only the top-level "routeId" and never "id". Integers become their digits, and a
// whole double reads without a fraction (7.0 gives "7"). A null, a nested or a missing key gives
// "".
TEST(DataScreenRows, TheRouteOfARowIsTheTextOfItsRouteId) {
  const struct {
    JSONValue row;
    std::string routeID;
  } cases[] = {
      {JSONValue::object({{"routeId", "R-1/ю"}, {"id", "other"}}), "R-1/ю"},
      {JSONValue::object({{"routeId", 42}}), "42"},
      {JSONValue::object({{"routeId", 7.0}}), "7"},
      {JSONValue::object({{"routeId", nullptr}}), ""},
      {JSONValue::object({{"courier", JSONValue::object({{"routeId", "nested"}})}}), ""},
      {JSONValue::object({}), ""},
  };
  // Each row is wrapped with the position id "0". The test shows that routeIDOf does not read that
  // id.
  for (const auto& c : cases) EXPECT_EQ(routeIDOf(Record(c.row, "0")), c.routeID) << "expected " << c.routeID;
}

// The first row of the table holds the column titles, and each record gives one more row. A number
// is written as text (17 becomes "17"), and a missing client is written as "—", as it is shown.
TEST(DataScreenRows, ExportWritesTheHeaderAndTheShownCellsAsTexts) {
  const DataScreen orders = DataScreen::configuration(PanelPage::orders, "2026-09-22");
  const std::vector<Record> rows = JSONValue::records(
      JSONValue::array({JSONValue::object({{"orderId", 17}, {"status", "delivered"}}),
                        JSONValue::object({{"orderId", "A-2"}, {"client", JSONValue::object({{"name", "Зёрна"}})}})})
          .array());
  const JSONArray table = exportTable(rows, orders.columns);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], JSONValue::array({"Заказ", "Клиент", "Адрес", "Курьер", "Статус", "Плановое время"}));
  EXPECT_EQ(table[1].at(0), JSONValue("17"));
  EXPECT_EQ(table[1].at(1), JSONValue("—"));
  EXPECT_EQ(table[2].at(1), JSONValue("Зёрна"));
  // The file name is the page title and the day, joined by "-".
  EXPECT_EQ(exportFileName(PanelPage::orders, "2026-09-22"), "Заказы-2026-09-22.xlsx");
  EXPECT_EQ(countText(0), "0 записей");
}

// Names and identifiers read as they are wherever the list shows them; only the code columns read as words. The
// logins "admin" and "logist" are no roles: the table, the search and the export all carry the login itself.
TEST(DataScreenRows, LoginsAndNamesShowAsTheyAreAndOnlyCodesReadAsWords) {
  // The vehicles page, with no day given. Its five columns show the full name, the login, the
  // phone, the role and one more cell that is "—" for this row.
  const DataScreen couriers = DataScreen::configuration(PanelPage::vehicles, "");
  const std::vector<Record> rows = JSONValue::records(
      JSONValue::array({JSONValue::object({{"id", "u1"},
                                           {"fullName", "courier"},
                                           {"login", "admin"},
                                           {"phone", "+7 900"},
                                           {"role", "admin"}}),
                        JSONValue::object({{"id", "u2"}, {"fullName", "Ольга"}, {"login", "logist"}, {"role", "courier"}})})
          .array());
  // The login "admin" stays as it is in column 1. The same code in the role column reads as
  // "Администратор".
  const std::vector<std::string> first{"courier", "admin", "+7 900", "Администратор", "—"};
  for (std::size_t c = 0; c < first.size(); ++c) EXPECT_EQ(couriers.columns[c].text(rows[0]), first[c]) << c;
  EXPECT_EQ(couriers.columns[1].text(rows[1]), "logist");
  EXPECT_EQ(couriers.columns[3].text(rows[1]), "Курьер");

  // The search runs over the shown texts, not over the raw values. "admin" matches only row 0,
  // because row 1's role reads "Курьер". "Логист" matches nothing, because "logist" is only a
  // login and never a role.
  const RowSearch search(rows, couriers.columns);
  EXPECT_EQ(search.matches("admin"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(search.matches("LOGIST"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(search.matches("Администратор"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(search.matches("Логист"), (std::vector<std::size_t>{}));

  // The export writes the same texts as the table, so the login "admin" and the role word sit side
  // by side.
  const JSONArray table = exportTable(rows, couriers.columns);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1], JSONValue::array({"courier", "admin", "+7 900", "Администратор", "—"}));
  EXPECT_EQ(table[2].at(1), JSONValue("logist"));
}

// Each screen is built on the gateway of `fake` and set at noon of `day`. The default day is the
// one that the follow test expects in its first request.
class DataScreenScreen : public GatewayTest {
 protected:
  std::shared_ptr<DataScreenController> screen(PanelPage page, const char* day = "2026-03-05") {
    return DataScreenController::create(page, fake.gateway(), dayOf(day));
  }
};

TEST_F(DataScreenScreen, AcceptsTheCurrentAnswerAndDropsStaleAnswersFailuresAndCancellations) {
  auto live = screen(PanelPage::live);
  // follow starts one keyed GET for the screen's day. While it runs, the count stays empty, so no
  // zero shows under the loading overlay.
  live->follow();
  ASSERT_EQ(fake.log(), std::vector<std::string>{"GET /monitoring/routes?date=2026-03-05"});
  EXPECT_TRUE(live->loading());
  EXPECT_EQ(live->overlay(), DataScreenController::Overlay::loading);
  EXPECT_EQ(live->countText(), "") << "no «0 записей» beside «Загружаем данные…»";
  live->follow();  // the same key starts nothing
  EXPECT_EQ(fake.calls.size(), 1u);

  // "Обновить" on the 5th, then another day: the keyed run of the 5th is cancelled, the extra one is not.
  live->refresh();
  live->setDate(dayOf("2026-03-06"));
  ASSERT_EQ(fake.calls.size(), 3u);
  // The keyed run of the 5th is calls[0], the refresh's extra run is calls[1], and the 6th's run
  // is calls[2]. Only calls[0] gets cancelled.
  ASSERT_TRUE(spinUntil([&] { return fake.calls[0]->cancelled; }));
  EXPECT_TRUE(live->loading());
  EXPECT_EQ(live->issue(), std::nullopt) << "a cancellation is never shown";

  // The extra run's answer for the 5th arrives after the change: dropped.
  FakeGateway::finish(fake.calls[1],
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "old"}})})}}));
  // This gives the dropped answer time to arrive. Nothing may change: there is still no data and
  // the overlay still shows loading.
  spinFor(20ms);
  EXPECT_TRUE(live->data().isNull());
  EXPECT_TRUE(live->loading()) << "the run of the 6th still waits";
  EXPECT_EQ(live->overlay(), DataScreenController::Overlay::loading);

  FakeGateway::finish(fake.calls[2],
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "r6"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  EXPECT_EQ(ids(live->filtered()), std::set<std::string>{"r6"});

  // A failure of the current list keeps the rows under the banner; a stale failure is dropped; success clears it.
  live->refresh();
  live->refresh();
  FakeGateway::fail(fake.calls[3], "Сервер недоступен.", 502);
  ASSERT_TRUE(spinUntil([&] { return live->issue().has_value(); }));
  EXPECT_EQ(*live->issue(), "Сервер недоступен.");
  EXPECT_EQ(live->filtered().size(), 1u);
  EXPECT_EQ(live->overlay(), DataScreenController::Overlay::none);
  // A move to the 7th makes calls[4] stale, so its failure is dropped. The empty answer of the 7th
  // then gives the empty overlay with the description for a day.
  live->setDate(dayOf("2026-03-07"));
  FakeGateway::fail(fake.calls[4], "Старая ошибка.");
  FakeGateway::finish(fake.last(), JSONValue::object({{"routes", JSONArray{}}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  EXPECT_EQ(live->issue(), std::nullopt);
  EXPECT_TRUE(live->filtered().empty());
  EXPECT_EQ(live->overlay(), DataScreenController::Overlay::empty);
  EXPECT_EQ(live->emptyDescription(), "Выберите другую дату или добавьте запись.");

  // A new workspace is a new key: the old workspace's rows go at once, and its answer is dropped.
  live->refresh();
  FakeGateway::finish(fake.last(),
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "g1"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  live->setSelection({"g1"});
  live->refresh();
  fake.generation = "g2";
  live->follow();
  EXPECT_TRUE(live->data().isNull());
  EXPECT_TRUE(live->filtered().empty());
  EXPECT_EQ(live->recordFor({"g1"}), std::nullopt);
  EXPECT_EQ(live->overlay(), DataScreenController::Overlay::loading);
  // The answer of the old generation's refresh is dropped. Only the answer of the g2 run fills the
  // rows, so the count reads one record.
  FakeGateway::finish(fake.calls[fake.calls.size() - 2],
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "g1"}})})}}));
  FakeGateway::finish(fake.last(),
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "g2"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  EXPECT_EQ(ids(live->filtered()), std::set<std::string>{"g2"});
  EXPECT_EQ(live->countText(), "1 записей");

  // The failure of a workspace whose list never came goes with it too.
  fake.generation = "g3";
  live->follow();
  FakeGateway::fail(fake.last(), "Сервер недоступен.", 502);
  ASSERT_TRUE(spinUntil([&] { return live->issue().has_value(); }));
  fake.generation = "g4";
  live->follow();
  EXPECT_EQ(live->issue(), std::nullopt);
}

// While the next day loads, the rows of the day before stay with their own day: a route opened from one, or the
// list exported, is of that day.
TEST_F(DataScreenScreen, RowsOfTheDayBeforeKeepTheirDayWhileTheNextLoads) {
  // The 5th loads r5, then the day moves to the 6th. Until the 6th's answer comes, the rows and
  // shownDay stay on the 5th, and the export is named for the 5th.
  auto live = screen(PanelPage::live);
  live->follow();
  FakeGateway::finish(fake.last(),
                      JSONValue::object({{"routes", JSONValue::array({JSONValue::object({{"routeId", "r5"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  live->setDate(dayOf("2026-03-06"));
  auto sixth = fake.last();
  EXPECT_EQ(ids(live->filtered()), std::set<std::string>{"r5"});
  EXPECT_EQ(live->shownDay(), "2026-03-05");
  live->exportShown();
  EXPECT_EQ(fake.log().back(), "export " + exportFileName(PanelPage::live, "2026-03-05"));
  FakeGateway::finish(sixth, JSONValue::object({{"routes", JSONArray{}}}));
  ASSERT_TRUE(spinUntil([&] { return !live->loading(); }));
  EXPECT_EQ(live->shownDay(), "2026-03-06");
}

TEST_F(DataScreenScreen, TheIntegrationsPageLoadsNothingAndAScreenThatWentAwayDropsItsAnswer) {
  // The integrations page makes no call on follow.
  screen(PanelPage::integrations)->follow();
  EXPECT_TRUE(fake.calls.empty());
  std::weak_ptr<DataScreenController> gone;
  {
    // The refresh is still in flight when this scope ends. The weak pointer shows that the call
    // does not own the screen.
    auto clients = screen(PanelPage::clients);
    clients->refresh();
    gone = clients;
  }
  EXPECT_TRUE(gone.expired()) << "a load in flight does not keep its screen alive";
  ASSERT_EQ(fake.calls.size(), 1u);
  // The answer then finds no screen to update (a sanitizer build would report a touch of the freed one).
  FakeGateway::finish(fake.calls[0], clientsAnswer());
  // This gives the late answer's callback time to run against a screen that no longer exists.
  spinFor(20ms);
}

// The wait for the connection after a lost answer goes with its screen: the gateway is not asked again.
TEST_F(DataScreenScreen, AWaitForTheConnectionGoesWithItsScreen) {
  std::weak_ptr<DataScreenController> gone;
  int touched = 0;  // calls of the gateway once the screen went
  AdminGateway gateway = fake.gateway();
  // Each wrapper adds 1 to `touched` whenever the screen has gone, then asks the fake's own
  // function. So any later use of the gateway is counted.
  gateway.generation = [&, inner = gateway.generation] { return (touched += gone.expired()), inner(); };
  gateway.offline = [&, inner = gateway.offline] { return (touched += gone.expired()), inner(); };
  auto clients = DataScreenController::create(PanelPage::clients, gateway);
  gone = clients;
  fake.offline = true;
  // Offline at the call, so the screen waits for the connection, checking every 5 ms. The screen
  // goes before the connection comes back. During the 60 ms spin afterwards, neither the gateway
  // functions nor a request may be reached.
  clients->reloadWhenOnline(5ms);
  clients.reset();
  fake.offline = false;
  spinFor(60ms);
  EXPECT_EQ(touched, 0);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(DataScreenScreen, CommandsActOnTheFirstShownRowOfTheSelection) {
  // Every call gets the three-client answer, so follow fills three rows.
  fake.autoAnswer = [](const FakeCall&) -> std::optional<JSONValue> { return clientsAnswer(); };
  auto clients = screen(PanelPage::clients);
  clients->follow();
  ASSERT_TRUE(spinUntil([&] { return clients->rows().size() == 3; }));
  EXPECT_EQ(clients->countText(), "3 записей");

  // With several ids, the command takes the first of them in answer order, not in the order the
  // ids were given.
  clients->activate({"c2", "c3"});
  ASSERT_TRUE(clients->editing());
  EXPECT_EQ(clients->editing()->id(), "c2") << "first in answer order";
  clients->closeEditing();
  clients->open({"c3"});
  EXPECT_EQ(clients->detail()->id(), "c3");
  clients->closeDetail();
  // "двор" leaves only c2 in view. Activating c3, which the search hides, then opens nothing.
  clients->setQuery("двор");
  EXPECT_EQ(ids(clients->filtered()), std::set<std::string>{"c2"});
  clients->activate({"c3"});  // hidden by the search
  EXPECT_FALSE(clients->editing());
  // With no row matching, export is refused, and the empty text speaks of the query instead of the
  // day.
  clients->setQuery("ничего");
  EXPECT_FALSE(clients->canExport());
  EXPECT_EQ(clients->emptyDescription(), "По этому запросу ничего не найдено.");
  clients->add();
  EXPECT_TRUE(clients->adding());

  // Documents open their details on activation; live routes too (and never the editor).
  fake.autoAnswer = [](const FakeCall&) -> std::optional<JSONValue> {
    // One answer serves both pages, and each screen reads only its own collection. Activation
    // opens the details, and edit opens an editor only on documents.
    return JSONValue::object({{"documents", JSONValue::array({JSONValue::object({{"id", "d1"}})})},
                              {"routes", JSONValue::array({JSONValue::object({{"routeId", "r1"}})})}});
  };
  for (PanelPage page : {PanelPage::documents, PanelPage::live}) {
    auto other = screen(page);
    other->follow();
    ASSERT_TRUE(spinUntil([&] { return other->rows().size() == 1; }));
    const std::string id = other->rows()[0].id();
    other->activate({id});
    EXPECT_TRUE(other->detail());
    EXPECT_FALSE(other->editing());
    other->edit({id});
    EXPECT_EQ(other->editing().has_value(), page == PanelPage::documents);
  }
}

TEST_F(DataScreenScreen, TheSelectionActionNeedsOneSelectedIdAndOpensOnlyAShownRow) {
  fake.autoAnswer = [](const FakeCall&) -> std::optional<JSONValue> {
    return JSONValue::object(
        {{"couriers", JSONValue::array({JSONValue::object({{"id", "k1"}, {"fullName", "Тарен"}}),
                                        JSONValue::object({{"id", "k2"}, {"fullName", "Ведил"}})})}});
  };
  auto couriers = screen(PanelPage::vehicles);
  couriers->follow();
  ASSERT_TRUE(spinUntil([&] { return couriers->rows().size() == 2; }));
  // The vehicles page has a selection action, and it can run only with exactly one selected id.
  EXPECT_STREQ(couriers->selectionAction()->title, "Файлы курьера");
  couriers->setSelection({"k1", "k2"});
  EXPECT_FALSE(couriers->canRunSelectionAction());
  couriers->setSelection({"k2"});
  EXPECT_TRUE(couriers->canRunSelectionAction());
  // The query hides the selected k2, yet the action still counts as runnable. Running it opens no
  // detail until the search is cleared.
  couriers->setQuery("тарен");
  EXPECT_TRUE(couriers->canRunSelectionAction());
  couriers->runSelectionAction();
  EXPECT_FALSE(couriers->detail()) << "the selected row is hidden by the search";
  couriers->setQuery("");
  couriers->runSelectionAction();
  ASSERT_TRUE(couriers->detail());
  EXPECT_EQ(couriers->detail()->id(), "k2");
}

TEST_F(DataScreenScreen, AddFollowsTheConnectionAndExportTakesTheShownRowsAtOnce) {
  fake.autoAnswer = [](const FakeCall&) -> std::optional<JSONValue> { return clientsAnswer(); };
  auto clients = screen(PanelPage::clients, "2026-03-05");
  clients->follow();
  ASSERT_TRUE(spinUntil([&] { return clients->rows().size() == 3; }));
  // Offline, add is refused, unless the gateway is in preview. The addresses page allows add even
  // while offline.
  fake.offline = true;
  EXPECT_FALSE(clients->canAdd());
  EXPECT_TRUE(clients->offline());
  fake.preview = true;
  EXPECT_TRUE(clients->canAdd());
  fake.preview = false;
  EXPECT_TRUE(screen(PanelPage::addresses)->canAdd());

  clients->setQuery("с");  // "Вход со двора" and "ООО Север"
  ASSERT_EQ(clients->filtered().size(), 2u);
  // The export takes the two rows shown at the moment of the call. Clearing the query right after
  // does not widen it, so the table has a header and two rows.
  clients->exportShown();
  clients->setQuery("");
  auto exports = fake.of("export");
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0]->path, "Библиотека-2026-03-05.xlsx");
  EXPECT_EQ((*exports[0]->body)["name"], JSONValue("Библиотека"));
  const JSONValue& rows = (*exports[0]->body)["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at(0).at(0), JSONValue("Клиент"));
  // The cells are written in column order. The missing phones and the last column read "—", and
  // the note fills the third cell.
  EXPECT_EQ(rows.at(1), JSONValue::array({"Аптека № 12", "—", "Вход со двора", "—"}));
  EXPECT_EQ(rows.at(2).at(0), JSONValue("ООО Север"));
}
