// What a screen reader receives over the accessibility bus from every page, sheet and menu of the demo workspace:
// every object that takes the focus has one name a person would say, met once, every menu says what it is for, and
// every text field that takes the focus is reported focused under its name.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "admin/data_screen_view.h"
#include "admin/shifts_view.h"
#include "admin/staff_view.h"
#include "core/async/task.h"
#include "core/base/dorvik_date.h"
#include "core/engine/planner_engine.h"
#include "map/map_surface.h"
#include "map/map_web_view.h"
#include "monitoring/route_detail.h"
#include "monitoring/route_tools.h"
#include "planning/planner_view.h"
#include "shell/preferences.h"
#include "support/async_helpers.h"
#include "support/map_stand_in.h"
#include "support/screen_reader_bus.h"
#include "support/window_fixture.h"

using namespace dorvik;
using namespace dorvik::testing;
using namespace std::chrono_literals;

namespace {

class ScreenReader : public WindowFixture<> {
 protected:
  static void SetUpTestSuite() {
    // Containers run the tests as root, where WebKit's sandbox cannot start. The program never does this.
    if (geteuid() == 0) g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    initDisplay();
    addMapPageScript(kMapLibraryStandIn);
  }
  void SetUp() override {
    WindowFixture::SetUp();
    model->setEngine(async::runBlocking(PlannerEngine::create()));
  }
  void TearDown() override {
    bus_.reset();
    WindowFixture::TearDown();
  }

  // Reads every object of the window and its sheets over the bus, and keeps each focusable object's fault with the
  // screen it was first found on; then gives each text field shown the focus in turn.
  void sweep(const std::string& screen) {
    spin(250ms);
    take(screen, bus_->objects());
    // GTK's text inputs: the part of an entry, a form row or a text area that holds the keyboard focus.
    std::vector<GtkWidget*> inputs;
    for (GtkWidget* window : shownWindows())
      findWidget(window, [&](GtkWidget* w) {
        // A web view's own input belongs to its page, which reads itself.
        if ((GTK_IS_TEXT(w) || GTK_IS_TEXT_VIEW(w)) && gtk_widget_get_mapped(w) && gtk_widget_is_sensitive(w) &&
            gtk_widget_get_focusable(w) && !gtk_widget_get_ancestor(w, WEBKIT_TYPE_WEB_VIEW))
          inputs.push_back(w);
        return false;
      });
    for (GtkWidget* input : inputs) {
      GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(input));
      giveInputFocus(window);
      gtk_window_set_focus(GTK_WINDOW(window), nullptr);  // a field focused already reports nothing new
      // A password or a key is typed, and stays out of what the screen reader is given.
      const bool secret = GTK_IS_TEXT(input) && !gtk_text_get_visibility(GTK_TEXT(input));
      if (secret) gtk_editable_set_text(GTK_EDITABLE(input), "тайна-42");
      secrets_ += secret;
      bus_->takeFocused(50ms);
      gtk_widget_grab_focus(input);
      const BusObject focused = bus_->takeFocused();
      ++fields_;
      std::string fault = focused.path.empty() ? "нет объекта в фокусе" : nameFault(focused.name);
      if (secret && focused.text.find("тайна") != std::string::npos) fault = "виден пароль: " + focused.text;
      if (secret) gtk_editable_set_text(GTK_EDITABLE(input), "");
      std::string where;
      for (GtkWidget* up = gtk_widget_get_parent(input); up && where.size() < 80; up = gtk_widget_get_parent(up))
        where += std::string(" в ") + G_OBJECT_TYPE_NAME(up);
      if (!fault.empty())
        faults_.try_emplace("field " + std::to_string(fields_),
                            screen + ": поле в фокусе: " + fault + " «" + focused.name + "»" + where);
    }
  }
  // Keeps the faults of `objects`: a focusable object without a name a person would say, one inside another of the
  // same name (a field met twice, as its row and as its text), a menu that does not say what it is for.
  void take(const std::string& screen, const std::vector<BusObject>& objects) {
    std::map<std::string, const BusObject*> byPath;
    for (const BusObject& object : objects) byPath[object.path] = &object;
    for (const BusObject& object : objects) {
      const auto fault = [&](const std::string& what) {
        faults_.try_emplace(object.path, screen + ": " + what + ": " + object.role + " «" + object.name + "»");
      };
      if (object.role == "menu" && menus_.insert(object.path).second && !nameFault(object.name).empty())
        fault("меню, " + nameFault(object.name));
      if (!object.focusable) continue;
      checked_.insert(object.path);
      if (!nameFault(object.name).empty()) fault(nameFault(object.name));
      // (A list reads what it belongs to, which may be the title of its one row too.)
      for (auto up = byPath.find(object.parent); up != byPath.end(); up = byPath.find(up->second->parent))
        if (up->second->focusable && up->second->role != "list" && up->second->name == object.name &&
            twice_.insert(object.path).second)
          fault("дважды, внутри " + up->second->role);
    }
  }
  std::vector<GtkWidget*> shownWindows() {
    std::vector<GtkWidget*> windows;
    GListModel* all = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
      auto* window = GTK_WIDGET(g_list_model_get_item(all, i));
      if (gtk_widget_get_visible(window)) windows.push_back(window);
      g_object_unref(window);
    }
    return windows;
  }
  // Sweeps the window (or sheet) that `open` brings up, named `screen`, and closes every window it opened.
  void sweepSheet(const std::string& screen, const std::function<void()>& open) {
    open();
    spin(300ms);
    EXPECT_GT(shownWindows().size(), 1u) << screen << ": no sheet opened";
    sweep(screen);
    closeShownWindows(root());
    spin();
  }
  void showPage(PanelPage page) {
    model->setPage(page);
    spin(300ms);
  }
  template <class View>
  View* page() {
    return widgetOf<View>(root());
  }

  std::unique_ptr<ScreenReaderBus> bus_;
  std::set<std::string> checked_, twice_, menus_;
  int fields_ = 0, secrets_ = 0;
  std::map<std::string, std::string> faults_;
};

}  // namespace

TEST_F(ScreenReader, EveryControlOfEveryPageAndSheetHasOneNameAndEveryFieldIsReportedFocused) {
  async::runBlocking(model->loadPreview());
  openMainWindow(1400, 880);
  bus_ = std::make_unique<ScreenReaderBus>();
  ASSERT_TRUE(bus_->ready()) << "no accessibility bus in the session";

  for (PanelPage page : allPanelPages()) {
    showPage(page);
    sweep(std::string(rawValue(page)));
  }

  // The planner: its tabs, the order's properties and each of its sheets.
  showPage(PanelPage::planning);
  auto* planner = page<planning::PlannerView>();
  ASSERT_NE(planner, nullptr);
  for (const char* tab : {"Карта", "Заказы", "Транспорт", "Маршруты", "Окна", "Проверка"}) {
    ASSERT_TRUE(clickButton(GTK_WIDGET(planner->gobj()), tab)) << tab;
    sweep(std::string("planning ") + tab);
  }
  model->setSelectedOrders({model->orderIDs()[0]});
  ASSERT_TRUE(clickButton(GTK_WIDGET(planner->gobj()), "Свойства"));
  sweep("planning inspector");
  sweepSheet("order editor", [&] { planner->editOrder(model->planner()["orders"].at(0)); });
  sweepSheet("new order", [&] { planner->editOrder(std::nullopt); });
  sweepSheet("vehicle editor", [&] { planner->editVehicle(std::nullopt); });
  sweepSheet("depot editor", [&] { planner->editDepot(); });
  sweepSheet("publication", [&] { planner->publish(); });
  sweepSheet("roads", [&] { planner->refineRoads(); });
  sweepSheet("deletion", [&] { planner->confirmDeletion(); });
  sweepSheet("preferences", [&] { showPreferences(context_, window_); });

  // A day's route and its sheets.
  const std::string day = DorvikDate::day(model->date());
  sweepSheet("route", [&] { monitoring::openRouteDetail(*window_, context_, "preview-route", day); });
  const auto refresh = []() -> async::Task<void> { co_return; };
  sweepSheet("route track", [&] { monitoring::openRouteTrack(*window_, context_, "preview-route"); });
  sweepSheet("route transfer", [&] {
    monitoring::openRouteTransfer(*window_, context_, "preview-route", day, {}, refresh);
  });
  sweepSheet("route add point", [&] { monitoring::openRouteAddPoint(*window_, context_, "preview-route", refresh); });

  // The data pages: each one's record sheet and editor.
  for (PanelPage data : {PanelPage::live, PanelPage::orders, PanelPage::trackers, PanelPage::vehicles,
                         PanelPage::clients, PanelPage::addresses, PanelPage::zones, PanelPage::documents,
                         PanelPage::companies}) {
    showPage(data);
    auto* screen = page<admin::DataScreenView>();
    ASSERT_NE(screen, nullptr) << rawValue(data);
    ASSERT_TRUE(spinUntil([&] { return !screen->controller()->loading(); }));
    const auto& controller = screen->controller();
    if (controller->filtered().empty()) continue;
    const std::string raw(rawValue(data));
    // The first row's menu, opened from the keyboard.
    gtk_widget_grab_focus(findWidget(GTK_WIDGET(screen->table().view().gobj()), [](GtkWidget* w) {
      return gtk_widget_get_focusable(w) && GTK_IS_LIST_VIEW(gtk_widget_get_parent(w));
    }));
    ASSERT_TRUE(sendKey(root(), GDK_KEY_Menu)) << raw;
    sweep(raw + " row menu");
    gtk_popover_popdown(GTK_POPOVER(findWidget(root(), [](GtkWidget* w) { return GTK_IS_POPOVER_MENU(w) && gtk_widget_get_visible(w); })));
    sweepSheet(raw + " record", [&] { controller->open({controller->filtered()[0].id()}); });
    if (controller->writable()) sweepSheet(raw + " editor", [&] { controller->edit({controller->filtered()[0].id()}); });
  }

  // A day's menu on the pay page (the demo writes nothing, so its grid is enabled here as a month that may be written
  // has it). A menu button's menu is not among its button's children on the bus: it is read from its item up.
  showPage(PanelPage::shifts);
  auto* shifts = page<admin::ShiftsView>();
  ASSERT_TRUE(shifts && spinUntil([&] { return !shifts->table().rows().empty(); }));
  shifts->controller()->select(shifts->table().rows()[0].id());
  GtkWidget* cell = GTK_WIDGET(shifts->dayButtons().at(0)->gobj());
  gtk_widget_set_sensitive(gtk_widget_get_ancestor(cell, GTK_TYPE_FLOW_BOX), TRUE);
  giveInputFocus(root());
  ASSERT_TRUE(gtk_widget_grab_focus(gtk_widget_get_first_child(cell)));
  spin(100ms);
  bus_->takeFocused(100ms);
  ASSERT_TRUE(sendKey(root(), GDK_KEY_space));
  const BusObject item = bus_->takeFocused();
  ASSERT_EQ(item.name, "Работал");
  take("shifts day menu", bus_->ancestors(item.path));
  shifts->dayButtons().at(0)->popdown();

  // The planner's map with its page ready (the test's stand-in of the map library): its zoom buttons.
  model->setPreview(false);
  model->setMapConfiguration(JSONValue::object({{"key", "test-key"}}));
  showPage(PanelPage::planning);
  ASSERT_TRUE(clickButton(root(), "Карта"));
  ASSERT_TRUE(spinUntil([&] {
    auto* map = widgetOf<TwoGISSurface>(root());
    return map && map->get_mapped() && map->look().controls;
  }, 40s));
  sweep("planning map");
  // The map itself, focused, reads as the map.
  auto* map = widgetOf<TwoGISSurface>(root());
  bus_->takeFocused(50ms);
  ASSERT_TRUE(gtk_widget_grab_focus(map->webView()->widget()));
  EXPECT_EQ(bus_->takeFocused().name, "Карта 2ГИС");

  std::string found;
  for (const auto& [path, fault] : faults_) found += "\n  " + fault;
  std::printf("Проверено объектов, принимающих фокус: %zu; полей в фокусе: %d (паролей и ключей: %d); меню: %zu; "
              "ошибок: %zu\n", checked_.size(), fields_, secrets_, menus_.size(), faults_.size());
  EXPECT_GE(menus_.size(), 10u) << "the rows' menus and the day's menu were read";
  EXPECT_GT(secrets_, 0) << "the password and key fields were typed into";
  EXPECT_TRUE(faults_.empty()) << faults_.size() << " of " << checked_.size() << found;
}

