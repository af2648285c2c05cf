// The planner page in the main window over the real model and planner components: the demo day tab by tab (a PNG
// of each in build/screens/), the order selection mirrored both ways, the context menu's assignment and deletion;
// and a working day driven through the page's own buttons against the stand-in server: a workbook opened, its
// addresses found by the server's geocoder, the routes calculated.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/async/task.h"
#include "core/base/base64.h"
#include "core/base/dorvik_date.h"
#include "core/engine/planner_engine.h"
#include "model/file_dialogs.h"
#include "model/workbook_files.h"
#include "planning/order_table_view.h"
#include "planning/planner_view.h"
#include "shell/application.h"
#include "shell/record_table.h"
#include "shell/root_window.h"
#include "support/async_helpers.h"
#include "support/screen_reader_bus.h"
#include "support/stand_in_server.h"
#include "support/ui_helpers.h"
#include "support/workspace_helpers.h"
#include "ui/planning/planner_window.h"
#include "widgets/gtk_helpers.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;
using planning::OrderTableView;
using planning::PlannerView;

TEST_F(PlannerWindow, TheDemoDayTabByTabWithTheSelectionMirroredAndTheContextMenusChanges) {
  async::runBlocking(model->loadPreview());
  openWindow();
  ASSERT_NE(view(), nullptr);
  EXPECT_NE(findLabel(page(), "Пример · локальные данные"), nullptr);
  EXPECT_NE(findLabel(page(), "5 заказов"), nullptr);
  EXPECT_NE(findLabel(page(), "Склад"), nullptr);
  // The demo is calculated but sends nothing and refines nothing.
  EXPECT_TRUE(gtk_widget_is_sensitive(button("Рассчитать")));
  EXPECT_FALSE(gtk_widget_is_sensitive(button("Отправить курьерам")));
  EXPECT_FALSE(gtk_widget_is_sensitive(button("По дорогам")));

  for (const auto& [title, key] : std::vector<std::pair<std::string, std::string>>{{"Карта", "map"},
                                                                                   {"Заказы", "orders"},
                                                                                   {"Транспорт", "vehicles"},
                                                                                   {"Маршруты", "routes"},
                                                                                   {"Окна", "windows"},
                                                                                   {"Проверка", "check"}}) {
    click(title);
    spin(250ms);
    EXPECT_EQ(view()->screen()->tab(), key);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button(title)))) << title;
    // The search row belongs to the orders tab.
    EXPECT_EQ(
        findWidget(page(), [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w) && gtk_widget_is_visible(w); }) != nullptr,
        key == "orders")
        << title;
    savePNG(root(), "planning-" + key);
  }
  click("Заказы");
  OrderTableView* orders = view()->orderTable();
  ASSERT_NE(orders, nullptr);
  auto selection = orders->table().view().get_model();
  ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection->gobj())), 5u);
  const std::vector<std::string> ids = model->orderIDs();

  // The user's choice reaches the model; the model's choice shows in the table, without coming back.
  selection->select_item(0, true);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{ids[0]});
  model->setSelectedOrders({ids[1], ids[2]});
  spin();
  EXPECT_FALSE(selection->is_selected(0));
  EXPECT_TRUE(selection->is_selected(1));
  EXPECT_TRUE(selection->is_selected(2));
  EXPECT_EQ(model->selectedOrders(), (std::set<std::string>{ids[1], ids[2]}));

  click("Свойства");
  EXPECT_NE(findLabel(page(), "Свойства заказа"), nullptr);
  // The keyboard walks through the properties, into their rows and out again, without a fault of the toolkit.
  int faults = 0;
  const guint watch = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &faults);
  GtkWidget* find = findButton(page(), "Найти адрес");
  bool reached = false;
  for (int step = 0; step < 60 && !reached; ++step) {
    gtk_widget_child_focus(root(), GTK_DIR_TAB_FORWARD);
    reached = gtk_root_get_focus(GTK_ROOT(root())) == find;
  }
  g_log_remove_handler("Gtk", watch);
  EXPECT_TRUE(reached) << "Tab reaches «Найти адрес»";
  EXPECT_EQ(faults, 0);
  savePNG(root(), "planning-orders-properties");
  context_.defaults->setString("appearance", "dark");
  spin(250ms);
  savePNG(root(), "planning-orders-properties-dark");
  context_.defaults->setString("appearance", "light");
  GtkWidget* close = findWidget(page(), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && g_strcmp0(gtk_widget_get_tooltip_text(w), "Закрыть свойства заказа") == 0;
  });
  ASSERT_NE(close, nullptr);
  g_signal_emit_by_name(close, "clicked");
  spin();
  EXPECT_EQ(findLabel(page(), "Свойства заказа"), nullptr) << "the pane's own close button";

  // The search narrows the rows (the selection stays) and shows the empty state when nothing matches.
  auto* search = dynamic_cast<Gtk::SearchEntry*>(
      Glib::wrap(findWidget(page(), [](GtkWidget* w) { return GTK_IS_SEARCH_ENTRY(w); })));
  ASSERT_NE(search, nullptr);
  search->set_text("ТВЕРСКАЯ");
  spin();
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection->gobj())), 1u);
  EXPECT_EQ(findLabel(page(), "Добавьте заказы"), nullptr);
  search->set_text("Нет такого адреса");
  spin();
  EXPECT_NE(findLabel(page(), "Ничего не найдено"), nullptr);
  EXPECT_NE(findLabel(page(), "Среди 5 заказов нет таких, где номер, адрес или клиент содержат «Нет такого адреса»."),
            nullptr);
  EXPECT_EQ(findLabel(page(), "Добавьте заказы"), nullptr) << "the orders are there";
  savePNG(root(), "planning-orders-empty-search");
  search->set_text("");
  spin();
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection->gobj())), 5u);
  EXPECT_TRUE(selection->is_selected(1));

  // A right click on an unselected row acts on that row alone: it moves to the second courier.
  GtkWidget* cell = findLabel(GTK_WIDGET(orders->table().gobj()), model->planner()["orders"].at(4)["id"].string());
  ASSERT_NE(cell, nullptr);
  graphene_point_t at;
  const graphene_point_t centre = GRAPHENE_POINT_INIT(4, 4);
  ASSERT_TRUE(gtk_widget_compute_point(cell, GTK_WIDGET(orders->table().gobj()), &centre, &at));
  EXPECT_EQ(orders->openMenu(at.x, at.y), std::set<std::string>{ids[4]});
  EXPECT_FALSE(orders->table().tooltipsShown()) << "no cell's tooltip over the open menu";
  auto actions = orders->menuActions();
  EXPECT_TRUE(actions->has_action("edit"));
  EXPECT_TRUE(actions->get_action_enabled("delete"));
  EXPECT_TRUE(actions->get_action_enabled("assign"));
  const std::string before = model->planner()["orders"].at(4)["_drv"].string();
  const std::string target = before == "Ведил" ? "Тарен" : "Ведил";
  const gint64 vehicle = target == "Тарен" ? 0 : 1;
  orders->menu().popdown();
  spin();
  EXPECT_TRUE(orders->table().tooltipsShown()) << "the menu closed, the tooltips come back";
  actions->activate_action("assign", Glib::Variant<gint64>::create(vehicle));
  ASSERT_TRUE(spinUntil([&] { return model->planner()["orders"].at(4)["_drv"].string() == target; }));
  spin();
  EXPECT_NE(findLabel(GTK_WIDGET(orders->table().gobj()), target), nullptr);

  // A right click outside the rows: nothing to delete.
  EXPECT_TRUE(orders->openMenu(10, orders->table().get_height() - 5).empty());
  EXPECT_FALSE(actions->has_action("edit"));
  EXPECT_FALSE(actions->get_action_enabled("delete"));
  orders->menu().popdown();

  // Deleting the selection: confirmed, snapshot first, the selection cleared.
  ASSERT_NE(findLabel(GTK_WIDGET(orders->table().gobj()), model->planner()["orders"].at(1)["id"].string()), nullptr);
  GtkWidget* selectedCell =
      findLabel(GTK_WIDGET(orders->table().gobj()), model->planner()["orders"].at(1)["id"].string());
  ASSERT_TRUE(gtk_widget_compute_point(selectedCell, GTK_WIDGET(orders->table().gobj()), &centre, &at));
  EXPECT_EQ(orders->openMenu(at.x, at.y), (std::set<std::string>{ids[1], ids[2]}));
  orders->menu().popdown();
  actions->activate_action("delete");
  spin();
  AdwMessageDialog* confirmation = shownConfirmation("Удалить выбранные заказы из планирования?");
  ASSERT_NE(confirmation, nullptr);
  adw_message_dialog_response(confirmation, "confirm");
  ASSERT_TRUE(spinUntil([&] { return model->orderIDs().size() == 3; }));
  ASSERT_TRUE(spinUntil([&] { return model->selectedOrders().empty(); }));
  EXPECT_EQ(model->history().front()["title"].string(), "Перед удалением заказов");
  spin();
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(selection->gobj())), 3u);
  EXPECT_NE(findLabel(page(), "3 заказов"), nullptr);
  expectNoError();

  // At 1440×900, and at the largest text, the columns share the page: none runs past it, names are not cut short.
  JSONValue plan = model->planner();
  JSONArray& named = plan.mutableObject()["orders"].mutableArray();
  named[0].set("title", "ООО «Кофейня на Тверской»");
  named[0].set("_drv", "Газель 05 (Константин)");
  named[1].set("address", "Москва, улица Петровка, 12, строение 3, подъезд 2, вход со двора");
  model->setPlanner(plan);
  window_->set_default_size(1440, 900);
  for (const auto& [size, name] : {std::pair{13.0, "planning-orders-1440"}, std::pair{17.0, "planning-orders-large"}}) {
    context_.defaults->set(Settings::textSize, size);
    spin(400ms);
    Gtk::ColumnView& columns = orders->table().view();
    EXPECT_LE(columns.get_width(), orders->table().get_width()) << name;
    savePNG(root(), name);
  }
  context_.defaults->set(Settings::textSize, 13.0);
  // The titles sort nothing, so they do not light up under the pointer.
  GtkWidget* title = gtk_widget_get_parent(findLabel(GTK_WIDGET(orders->table().gobj()), "Клиент"));
  const auto titleColor = [&] {
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(title), &color);
    return color.alpha;
  };
  const float resting = titleColor();
  gtk_widget_set_state_flags(gtk_widget_get_parent(title), GTK_STATE_FLAG_PRELIGHT, false);
  EXPECT_FLOAT_EQ(titleColor(), resting);
}

namespace {
// The rows of a list or table drawn whole in its page (neither scrolled away nor cut).
int rowsDrawnWhole(GtkWidget* listOrTable, GtkWidget* page) {
  GtkWidget* list = GTK_IS_LIST_VIEW(listOrTable)
                        ? listOrTable
                        : findWidget(listOrTable, [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w); });
  int whole = 0;
  graphene_rect_t bounds;
  for (GtkWidget* row = list ? gtk_widget_get_first_child(list) : nullptr; row; row = gtk_widget_get_next_sibling(row))
    if (gtk_widget_get_visible(row) && gtk_widget_get_height(row) > 0 && gtk_widget_compute_bounds(row, page, &bounds) &&
        bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(page))
      ++whole;
  return whole;
}
}  // namespace

// The smallest window the desktop allows, at the standard and the largest text (build/screens/planning-orders-960.png,
// planning-orders-960-large.png): the window stays that small, every tab is in view, the header leaves the order
// table room for eight rows and «Проверка» for more than three lines, an order's number is not cut (the widest in
// the font, not the one of most characters), the table's last column is a sideways scroll away, and a status too
// long for the strip is whole for a screen reader.
TEST_F(PlannerWindow, AtTheSmallestWindowEveryTabAndColumnStaysWithinReach) {
  async::runBlocking(model->loadPreview());
  JSONValue plan = model->planner();
  JSONArray& orders = plan.mutableObject()["orders"].mutableArray();
  orders[0].set("id", "2412050001");
  orders[1].set("id", "ЖЩШЖЩШ-01");  // fewer characters than the first's, and wider
  for (int n = 0; n < 7; ++n) {
    JSONValue copy = orders[n % 5];
    copy.set("_nativeID", "copy-" + std::to_string(n));
    copy.set("id", "70" + std::to_string(n));
    copy.set("address", "Арбат, " + std::to_string(n + 1));
    orders.push_back(std::move(copy));
  }
  model->setPlanner(plan);
  const std::string capacity =
      "Превышена вместимость машины «Газель 05»: загружено 42 при вместимости 40. Превышена вместимость машины "
      "«Газель 07»: загружено 51 при вместимости 45.";
  model->setStatus(capacity);
  openMainWindow(960, 640);
  for (const auto& [size, name] : {std::pair{13.0, "planning-orders-960"}, std::pair{17.0, "planning-orders-960-large"}}) {
    context_.defaults->set(Settings::textSize, size);
    click("Заказы");
    spin(400ms);
    EXPECT_LE(gtk_widget_get_width(root()), 960) << name << ": the window is no wider than its smallest size";
    for (const char* tab : {"Карта", "Заказы", "Транспорт", "Маршруты", "Окна", "Проверка"})
      EXPECT_TRUE(drawnWhole(button(tab), page())) << name << ": " << tab;
    GtkWidget* inspector = findWidget(page(), [](GtkWidget* w) {
      const char* given = givenAccessibleName(w);
      return GTK_IS_BUTTON(w) && given && std::string(given) == "Свойства заказа";
    });
    EXPECT_TRUE(inspector && drawnWhole(inspector, page())) << name << ": Свойства";
    EXPECT_TRUE(view()->compact()) << name;

    // Room for eight rows of one line under the titles (two of the demo's addresses take two lines).
    RecordTable& table = view()->orderTable()->table();
    GtkWidget* titles = gtk_widget_get_first_child(GTK_WIDGET(table.view().gobj()));
    GtkWidget* oneLine = findLabel(GTK_WIDGET(table.gobj()), "Арбат, 1");  // up to its row, a child of the list
    while (oneLine && gtk_widget_get_parent(oneLine) && !GTK_IS_LIST_VIEW(gtk_widget_get_parent(oneLine)))
      oneLine = gtk_widget_get_parent(oneLine);
    const int rowRoom = table.get_height() - gtk_widget_get_height(titles);
    ASSERT_NE(oneLine, nullptr) << name;
    EXPECT_GE(rowRoom, 8 * gtk_widget_get_height(oneLine)) << name;
    EXPECT_GE(rowsDrawnWhole(GTK_WIDGET(table.view().gobj()), GTK_WIDGET(table.gobj())), 7) << name;

    // The orders' numbers, the titles and a delivery window read whole; the numbers, first, in view.
    for (const std::string text : {"2412050001", "ЖЩШЖЩШ-01", "№", "Клиент", "Адрес", "Окно", "Мест", "Курьер",
                                   "Прибытие", "Адрес найден", "09:00-12:00"}) {
      GtkWidget* label = findLabel(GTK_WIDGET(table.gobj()), text);
      ASSERT_NE(label, nullptr) << name << ": " << text;
      EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)))) << name << ": " << text;
      EXPECT_TRUE((text != "2412050001" && text != "ЖЩШЖЩШ-01") || drawnWhole(label, GTK_WIDGET(table.gobj()))) << name;
    }
    // The last column's title, once the table is scrolled to its end.
    auto columns = table.get_hadjustment();
    columns->set_value(columns->get_upper() - columns->get_page_size());
    spin(100ms);
    GtkWidget* found = findLabel(GTK_WIDGET(table.gobj()), "Адрес найден");
    ASSERT_NE(found, nullptr) << name;
    EXPECT_TRUE(drawnWhole(found, GTK_WIDGET(table.gobj()))) << name;
    columns->set_value(0);
    spin(100ms);
    savePNG(root(), name);

    click("Проверка");
    spin(300ms);
    GtkWidget* checks =
        findWidget(page(), [](GtkWidget* w) { return GTK_IS_LIST_VIEW(w) && gtk_widget_get_mapped(w); });
    ASSERT_NE(checks, nullptr) << name;
    EXPECT_GT(rowsDrawnWhole(checks, page()), 3) << name;
    savePNG(root(), std::string(name) + "-check");

    // Nor taller, on the map's tab too: the demo's map view scrolls rather than push the page's footer down.
    click("Карта");
    spin(200ms);
    EXPECT_LE(gtk_widget_get_height(root()), 640) << name << ": the window is no taller than its smallest size";
    savePNG(root(), std::string(name) + "-map");
  }
  // The status is cut at the strip's edge, and whole for a screen reader.
  GtkWidget* shown = findLabel(root(), capacity);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(shown))));
  ScreenReaderBus bus;
  ASSERT_TRUE(bus.ready());
  std::vector<std::string> statuses;
  for (const BusObject& object : bus.objects())
    if (object.role == "status") statuses.push_back(object.name);
  EXPECT_EQ(statuses, std::vector<std::string>{capacity});
  context_.defaults->set(Settings::textSize, 13.0);
}

// The orders of a hand-kept book (build/screens/planning-orders-unread.png): a window or a count of places that
// could not be read is shown as typed, and a screen reader hears that it was not read.
TEST_F(PlannerWindow, TheOrderTableSaysWhatWasNotRead) {
  async::runBlocking(model->loadPreview());
  JSONValue plan = model->planner();
  JSONArray& orders = plan.mutableObject()["orders"].mutableArray();
  orders[0].set("window", "18:00–09:00");
  orders[0].set("_unread", JSONValue::array({JSONValue::object(
                               {{"key", "window"}, {"column", "Временное окно"}, {"text", "18:00–09:00"}})}));
  orders[1].set("units", nullptr);
  orders[1].set("_unread", JSONValue::array({JSONValue::object({{"key", "units"}, {"column", "Места"}, {"text", "три"}})}));
  model->setPlanner(plan);
  openMainWindow(960, 640);
  click("Заказы");
  spin(300ms);
  for (const char* typed : {"18:00–09:00", "три"})
    EXPECT_NE(findLabel(GTK_WIDGET(view()->orderTable()->table().gobj()), typed), nullptr) << typed;
  savePNG(root(), "planning-orders-unread");
  ScreenReaderBus bus;
  ASSERT_TRUE(bus.ready());
  std::string rows;
  for (const BusObject& object : bus.objects())
    if (object.name.find(orders[0]["id"].string() + ", ") == 0 || object.name.find(orders[1]["id"].string() + ", ") == 0)
      rows += object.name + "\n";
  EXPECT_NE(rows.find("Окно «18:00–09:00» не прочитано"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Мест «три» не прочитано"), std::string::npos) << rows;
  expectNoError();
}

TEST_F(PlannerWindow, AWorkingDayThroughThePagesButtons) {
  StandInServer server;
  model->setApi(signedInClient(server));
  model->setUser(JSONValue::object({{"id", "u1"}, {"fullName", "Анна Логист"}, {"role", "logist"}}));
  model->setCache(freshCache());
  model->setDate(DorvikDate::parse("2026-10-06") + 12h);
  scriptAddressUpload(server);
  // House n of the street lies at (55.7 + n/1000, 37.6 + n/1000); each answer takes a moment.
  server.on("POST", "/geo/clean", [](const Hit& hit) {
    const std::string query = hit.json()["query"].string();
    const std::string prefix = "Москва, Учебная улица, ";
    if (query.rfind(prefix, 0) != 0)
      return Answer::json(JSONValue::object({{"found", nullptr}, {"provider", "dadata"}}));
    const int n = std::stoi(query.substr(prefix.size()));
    JSONValue found = JSONValue::object(
        {{"lat", 55.7 + n / 1000.0}, {"lon", 37.6 + n / 1000.0}, {"value", "г " + query}, {"qc", "0"}});
    return Answer::json(JSONValue::object({{"found", found}, {"provider", "dadata"}})).delayed(150ms);
  });
  // Yesterday's vehicles and depot stay for the new workbook.
  ASSERT_TRUE(async::runBlocking(model->mutate(
      "load", JSONValue::object(
                  {{"routeDate", "2026-10-06"},
                   {"depot", JSONValue::object(
                                 {{"name", "Склад Юг"}, {"lat", 55.70}, {"lon", 37.60}, {"window", "08:00-20:00"}})},
                   {"vehicles",
                    JSONValue::array({JSONValue::object(
                        {{"id", "V1"}, {"ref", "Тарен"}, {"shift", "09:00-18:00"}, {"use", true}, {"capacity", 50}})})},
                   {"orders", JSONArray{}}}))));

  // The workbook: three orders without coordinates.
  JSONArray rows{JSONValue::array({"Номер заказа", "Клиент", "Адрес", "Временное окно"})};
  for (int n = 1; n <= 3; ++n)
    rows.push_back(JSONValue::array({"Z-" + std::to_string(n), "Клиент " + std::to_string(n),
                                     "Москва, Учебная улица, " + std::to_string(n), "09:00-18:00"}));
  JSONValue book = async::runBlocking(model->engine()->run(
      "sheet",
      JSONValue::object({{"rows", JSONValue(std::move(rows))}, {"name", "Заказы"}, {"fileName", "Вторник.xlsx"}})));
  const std::string file = folder_ + "/Вторник.xlsx";
  writeFileAtomically(file, decodeBase64(book["base64"].stringView()).value());
  dialogs->openAnswer = file;

  openWindow();
  ASSERT_NE(view(), nullptr);
  EXPECT_NE(findLabel(page(), "Склад Юг"), nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(button("Геокодирование"))) << "no orders yet";

  click("Открыть Excel");
  ASSERT_TRUE(spinUntil([&] { return model->orderIDs().size() == 3 && !model->busy(); }));
  spin();
  EXPECT_NE(findLabel(page(), "Вторник.xlsx"), nullptr);
  EXPECT_NE(findLabel(page(), "Уточнить: 3"), nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(button("Отправить курьерам"))) << "not calculated";

  click("Геокодирование");
  ASSERT_TRUE(spinUntil([&] { return model->geocoding(); }));
  spin();
  GtkWidget* busyGeocode = button("Геокодирование…");
  ASSERT_NE(busyGeocode, nullptr);
  EXPECT_FALSE(gtk_widget_is_sensitive(busyGeocode));
  EXPECT_FALSE(gtk_widget_is_sensitive(button("Рассчитать")));
  EXPECT_NE(button("Остановить"), nullptr);
  savePNG(root(), "planning-geocoding");
  ASSERT_TRUE(spinUntil([&] { return !model->geocoding(); }, 20s));
  spin();
  EXPECT_EQ(button("Остановить"), nullptr) << "the bar goes with the search";
  EXPECT_EQ(server.hits("POST", "/geo/clean"), 3u);
  EXPECT_EQ(model->missingCoordinates(), 0);
  EXPECT_EQ(findLabel(page(), "Уточнить: 3"), nullptr);

  click("Рассчитать");
  ASSERT_TRUE(spinUntil([&] { return !model->busy() && model->planner()["planned"].boolValue(); }, 20s));
  spin();
  EXPECT_EQ(model->routes().size(), 1u);
  EXPECT_NE(findLabel(page(), "1 маршрутов"), nullptr);
  EXPECT_EQ(model->history().front()["title"].string(), "Расчёт маршрутов");
  EXPECT_TRUE(gtk_widget_is_sensitive(button("Отправить курьерам")));
  EXPECT_TRUE(gtk_widget_is_sensitive(button("По дорогам")));
  click("Заказы");
  EXPECT_NE(findLabel(page(), "Тарен"), nullptr) << "the courier column after the calculation";
  savePNG(root(), "planning-calculated");
  expectNoError();
}
