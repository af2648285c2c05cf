/*
 * Builds the planner screen from top to bottom: a header with the plan summary, the date and the
 * depot; the action bar; a geocoding progress bar; the tab row; and an InspectorArea holding the
 * selected tab's page and the order-properties pane. A PlannerScreen, shared with every tab
 * through frame_, keeps the tab and inspector state and runs the commands. Model changes refresh
 * the summary, the actions and the progress through the show methods. Each bar button is kept as a
 * Command, so setCompact can swap it between its icon alone and its title with icon when the
 * header must shrink. Editors and dialogs open through present(), one sheet at a time.
 */
#include "planning/planner_view.h"

#include <adwaita.h>

#include "core/base/dorvik_date.h"
#include "core/settings/user_defaults.h"
#include "planning/logic/planner_rules.h"
#include "planning/order_table_view.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::planning {

namespace {

const char* const kNewPlanQuestion = "Начать новое планирование?";
const char* const kNewPlanMessage =
    "Текущая работа сохранится в истории. Транспорт, склад и параметры расчёта останутся для нового дня.";
const char* const kDeletionQuestion = "Удалить выбранные заказы из планирования?";

// A title with its symbol, the content of every button of the bar.
AdwButtonContent* buttonContent(const std::string& title, const std::string& symbol) {
  GtkWidget* content = adw_button_content_new();
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), std::string(symbolIcon(symbol)).c_str());
  adw_button_content_set_label(ADW_BUTTON_CONTENT(content), title.c_str());
  return ADW_BUTTON_CONTENT(content);
}

Gtk::Box* spacer() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  return space;
}

}  // namespace

PlannerView::PlannerView(const ShellContext& context) : Gtk::Box(Gtk::Orientation::VERTICAL), model_(context.model) {
  // frame_ is handed to every tab, editor and dialog; its sheets points back to this view.
  frame_.context = context;
  frame_.screen = std::make_shared<PlannerScreen>(model_, modelWork(model_));
  frame_.sheets = this;

  auto actions = Gio::SimpleActionGroup::create();
  // The export menu items name "planner.export-working" and "planner.export-routes", which resolve
  // to this group.
  actions->add_action("export-working", [this] { frame_.screen->exportWorkbook("working"); });
  actions->add_action("export-routes", [this] { frame_.screen->exportWorkbook("routes"); });
  insert_action_group("planner", actions);

  append(buildHeader());
  append(buildActions());
  append(buildGeocodingBar());
  append(buildTabs());
  append(*Gtk::make_managed<Gtk::Separator>());
  // The tab shown takes the whole area and the page asks for its room alone, not for that of the largest tab met so
  // far, so a small window stays small. (A stack would lay the tab out wider than the area when the window is at its
  // lowest: it asks its child how wide it must be at that height, and text that wraps answers "one line long".)
  content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  content_->set_hexpand(true);
  content_->set_vexpand(true);
  // content_ receives each tab's page; the properties pane is made once from frame_.
  area_ = Gtk::make_managed<InspectorArea>(*content_, *makeOrderProperties(frame_));
  // fitHeader runs after every layout of the area, when this view's height is known.
  area_->signalLaidOut().connect(sigc::mem_fun(*this, &PlannerView::fitHeader));
  append(*area_);

  // A tab change switches the shown page, and an inspector change shows or hides the pane.
  screenConnection_ = frame_.screen->observe([this](PlannerScreen::Change change) {
    if (change == PlannerScreen::Change::tab) showTab();
    if (change == PlannerScreen::Change::inspector) area_->setPaneShown(frame_.screen->inspector());
  });
  modelConnection_ = model_->observe([this](AppModel::Property property) { modelChanged(property); });
  // These calls bring the widgets to the model's current state at construction instead of waiting
  // for a change.
  date_.setDate(model_->date());
  showSummary();
  showActions();
  showGeocoding();
  showTab();
}

// Each Command's content was referenced in addCommand and is released here.
PlannerView::~PlannerView() {
  modelConnection_.disconnect();
  screenConnection_.disconnect();
  for (const Command& command : commands_) g_object_unref(command.content);
}

Gtk::Widget& PlannerView::buildHeader() {
  auto* summary = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  title_.add_css_class("heading");
  // A long title is cut in the middle; showSummary also puts the full title in its tooltip.
  title_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  title_.set_single_line_mode(true);
  title_.set_xalign(0);
  summary->append(title_);
  // The counts in the body style: the desktop's styles have none between body and caption.
  auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  counts->add_css_class("body");
  counts->set_halign(Gtk::Align::START);
  for (Gtk::Label* count : {&orderCount_, &routeCount_}) {
    count->add_css_class("dim-label");
    counts->append(*count);
  }
  review_.add_css_class("dorvik-orange");
  review_.append(*icon(std::string(symbolIcon("mappin.slash"))));
  review_.append(reviewText_);
  counts->append(review_);
  summary->append(*counts);

  auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  date_.set_size_request(130, -1);
  setAccessibleLabel(date_, "Дата рейса");
  date_.signalPicked().connect([this](MoscowDatePicker::TimePoint picked) {
    // The same day again changes nothing; another day is the model's new date, and the screen follows the model.
    if (DorvikDate::day(picked) != DorvikDate::day(model_->date())) model_->setDate(picked);
  });
  controls->append(date_);
  // The label starts empty and showSummary fills it with the depot text. This content is not a
  // Command, so the depot button keeps it in compact mode.
  depotContent_ = buttonContent("", "building.2");
  gtk_button_set_child(depot_.gobj(), GTK_WIDGET(depotContent_));
  depot_.set_tooltip_text("Координаты склада и время работы");
  depot_.signal_clicked().connect([this] { editDepot(); });
  controls->append(depot_);

  auto* header = Gtk::make_managed<FitsOrWraps>(*summary, *controls, 20, 12, true);
  header->set_margin(20);
  // header_ is kept so that setCompact can change its margins.
  header_ = header;
  return *header;
}

Gtk::Button& PlannerView::actionButton(FlowRow& group, const std::string& title, const std::string& symbol,
                                       AdwButtonContent** content, const std::string& help) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  AdwButtonContent* made = buttonContent(title, symbol);
  gtk_button_set_child(button->gobj(), GTK_WIDGET(made));
  // content is optional; the geocode button passes it so showActions can find that command later.
  if (content) *content = made;
  // A tooltip is set only when help is given; otherwise showTitle decides the tooltip.
  addCommand(GTK_WIDGET(button->gobj()), made, title, symbol, help);
  group.append(*button);
  return *button;
}

void PlannerView::addCommand(GtkWidget* button, AdwButtonContent* content, const std::string& title,
                             const std::string& symbol, const std::string& help, const std::string& spoken) {
  // The extra reference keeps the content alive while compact mode replaces it with an icon on the
  // button, so it can be put back later; the destructor drops the reference.
  commands_.push_back({button, ADW_BUTTON_CONTENT(g_object_ref(content)), symbol, help, spoken});
  if (!help.empty()) gtk_widget_set_tooltip_text(button, help.c_str());
  showTitle(commands_.back(), title);
}

Gtk::Widget& PlannerView::buildActions() {
  // Each group wraps its own buttons when even it alone is wider than the page (large text in a narrow window).
  auto* primary = Gtk::make_managed<FlowRow>(8, 8);
  auto* secondary = Gtk::make_managed<FlowRow>(8, 8);
  std::shared_ptr<PlannerScreen> screen = frame_.screen;

  open_ = &actionButton(*primary, "Открыть Excel", "folder");
  // The handlers capture the shared screen, not the view.
  open_->signal_clicked().connect([screen] { screen->importWorkbook(); });
  // The geocode content is kept so showActions can retitle this button, for example while
  // geocoding runs.
  geocode_ = &actionButton(*primary, "Геокодирование", "mappin.and.ellipse", &geocodeContent_,
                           "Найти координаты адресов через настроенный геокодер или локальный каталог");
  geocode_->signal_clicked().connect([screen] { screen->geocode(); });
  calculate_ = &actionButton(*primary, "Рассчитать", "point.topleft.down.to.point.bottomright.curvepath");
  calculate_->signal_clicked().connect([screen] { screen->calculate(); });

  newPlan_ = &actionButton(*secondary, "Новый план", "doc.badge.plus");
  newPlan_->signal_clicked().connect([this, screen] {
    confirm(*this, kNewPlanQuestion, kNewPlanMessage, "Начать новый план", false, [screen] { screen->beginNewPlan(); });
  });
  roads_ = &actionButton(*secondary, "По дорогам", "road.lanes");
  roads_->signal_clicked().connect([this] { refineRoads(); });

  // The export menu is built by hand because actionButton makes a plain button. It is still
  // registered as a Command, so it compacts with the others.
  AdwButtonContent* exportContent = buttonContent("Экспорт", "square.and.arrow.up");
  gtk_menu_button_set_child(exportMenu_.gobj(), GTK_WIDGET(exportContent));
  addCommand(GTK_WIDGET(exportMenu_.gobj()), exportContent, "Экспорт", "square.and.arrow.up");
  auto items = Gio::Menu::create();
  items->append("Рабочая книга Excel", "planner.export-working");
  items->append("Маршрутные листы", "planner.export-routes");
  exportMenu_.set_menu_model(items);
  secondary->append(exportMenu_);

  send_ = &actionButton(*secondary, "Отправить курьерам", "paperplane");
  send_->add_css_class("suggested-action");
  send_->signal_clicked().connect([this] { publish(); });

  // actionBar_ is kept so setCompact can change its margins.
  auto* bar = Gtk::make_managed<FitsOrWraps>(*primary, *secondary, 8, 8, false);
  bar->set_margin_start(20);
  bar->set_margin_end(20);
  bar->set_margin_bottom(14);
  actionBar_ = bar;
  return *bar;
}

Gtk::Widget& PlannerView::buildGeocodingBar() {
  progress_.set_size_request(120, -1);
  progress_.set_valign(Gtk::Align::CENTER);
  setAccessibleLabel(progress_, "Геокодирование адресов");
  progressText_.add_css_class("numeric");
  progressText_.add_css_class("body");
  stop_.set_tooltip_text("Сохранить найденные координаты и остановить поиск");
  std::shared_ptr<PlannerScreen> screen = frame_.screen;
  stop_.signal_clicked().connect([screen] { screen->stopGeocoding(); });
  geocodingBar_.append(progress_);
  geocodingBar_.append(progressText_);
  geocodingBar_.append(*spacer());
  geocodingBar_.append(stop_);
  geocodingBar_.set_margin_start(20);
  geocodingBar_.set_margin_end(20);
  geocodingBar_.set_margin_bottom(14);
  return geocodingBar_;
}

Gtk::Widget& PlannerView::buildTabs() {
  // The segments, the inspector button and the orders tab's search wrap rather than scroll out of sight: every tab
  // stays in view at any width and text size, and the search takes no row of its own where the tabs leave it room.
  // The segments are drawn joined, as linked buttons are (the shell's style sheet, class dorvik-tabs).
  auto* row = Gtk::make_managed<FlowRow>(0, 6);
  row->add_css_class("dorvik-tabs");
  setAccessibleLabel(*row, "Раздел планирования");
  // Each button joins the group of the one before it, so the tabs act as radio buttons. After the
  // loop, group is the last tab, which is marked for the joined style.
  Gtk::ToggleButton* group = nullptr;
  for (const PlanTab& tab : planTabs()) {
    auto* button = Gtk::make_managed<Gtk::ToggleButton>(tab.title);
    if (group) button->set_group(*group);
    group = button;
    const std::string key = tab.key;
    button->signal_toggled().connect([this, button, key] {
      // showTab sets the active button itself; showingTab_ keeps that from calling setTab again.
      // Only the button becoming active acts, because the one turned off fires too.
      if (!showingTab_ && button->get_active()) frame_.screen->setTab(key);
    });
    row->append(*button);
    // tabButtons_ lets showTab find a tab's button by its key.
    tabButtons_[key] = button;
  }
  group->add_css_class("dorvik-tab-last");

  auto* inspector = Gtk::make_managed<Gtk::Button>();
  AdwButtonContent* inspectorContent = buttonContent("Свойства", "sidebar.right");
  gtk_button_set_child(inspector->gobj(), GTK_WIDGET(inspectorContent));
  // The spoken label differs from the short title, so the accessible name stays the same in both
  // modes. Help is given, so the tooltip stays fixed.
  addCommand(GTK_WIDGET(inspector->gobj()), inspectorContent, "Свойства", "sidebar.right", "Свойства заказа",
             "Свойства заказа");
  std::shared_ptr<PlannerScreen> screen = frame_.screen;
  inspector->signal_clicked().connect([screen] { screen->setInspector(!screen->inspector()); });
  row->append(*inspector, 12);

  // These are the orders tab's own controls, shown only while that tab is selected.
  orderControls_.append(*makeOrderControls(frame_));
  row->append(orderControls_, 12);

  auto* tabs = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  tabs->append(*row);
  tabs->set_margin_start(20);
  tabs->set_margin_end(20);
  tabs->set_margin_bottom(14);
  tabs_ = tabs;
  return *tabs;
}

void PlannerView::modelChanged(AppModel::Property property) {
  using P = AppModel::Property;
  switch (property) {
    // A planner change refreshes the summary and the actions. Geocoding on or off changes both the
    // actions and the bar; the counts change only the bar. A new date only resets the picker.
    case P::planner:
      showSummary();
      showActions();
      break;
    case P::busy:
    case P::exportingWorkbook:
    case P::preview:
    case P::offline:
    case P::user:
    case P::generation:
      showActions();
      break;
    case P::geocoding:
      showActions();
      showGeocoding();
      break;
    case P::geocodingTotal:
    case P::geocodingCompleted:
    case P::geocodingStopping:
      showGeocoding();
      break;
    case P::date:
      date_.setDate(model_->date());
      break;
    default:
      break;
  }
}

void PlannerView::showSummary() {
  // The summary comes from the planner and the missing coordinates. The review row hides itself
  // when its text is empty.
  const PlanSummary summary = planSummary(model_->planner(), model_->missingCoordinates());
  title_.set_text(summary.title);
  setTooltip(GTK_WIDGET(title_.gobj()), summary.title.c_str());
  orderCount_.set_text(summary.orders);
  routeCount_.set_text(summary.routes);
  reviewText_.set_text(summary.review);
  review_.set_visible(!summary.review.empty());
  adw_button_content_set_label(depotContent_, summary.depot.c_str());
}

void PlannerView::showActions() {
  // planFacts reads the model, and planActions turns those facts into each button's sensitivity
  // and the geocode title.
  const PlanActions actions = planActions(planFacts(*model_));
  open_->set_sensitive(actions.open);
  geocode_->set_sensitive(actions.geocode);
  for (const Command& command : commands_)
    if (command.content == geocodeContent_) showTitle(command, actions.geocodeTitle);
  calculate_->set_sensitive(actions.calculate);
  newPlan_->set_sensitive(actions.newPlan);
  roads_->set_sensitive(actions.roads);
  exportMenu_.set_sensitive(actions.exportMenu);
  send_->set_sensitive(actions.publish);
}

void PlannerView::showGeocoding() {
  // The bar is visible only while geocoding, but its values are updated either way.
  geocodingBar_.set_visible(model_->geocoding());
  const GeocodingBar bar =
      geocodingBar(model_->geocodingCompleted(), model_->geocodingTotal(), model_->geocodingStopping());
  progress_.set_fraction(bar.fraction);
  progressText_.set_text(bar.progress);
  stop_.set_label(bar.stopTitle);
  stop_.set_sensitive(bar.stopEnabled);
}

void PlannerView::showTab() {
  const std::string& tab = frame_.screen->tab();
  // The tab's key chooses its button, and shownTab's result chooses the page, so the two lookups
  // may use different keys.
  const std::string shown(shownTab(tab));
  showingTab_ = true;
  if (auto button = tabButtons_.find(tab); button != tabButtons_.end()) button->second->set_active(true);
  showingTab_ = false;
  orderControls_.set_visible(tab == "orders");

  // A page is built the first time its key is shown and kept in tabContent_. Later switches only
  // change visibility, so each page keeps its state. Any key not listed here builds the map.
  if (!tabContent_.count(shown)) {
    Gtk::Widget* page = nullptr;
    if (shown == "orders") {
      orderTable_ = Gtk::make_managed<OrderTableView>(frame_);
      page = orderTable_;
    } else if (shown == "vehicles") {
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
      Gtk::Widget* vehicles = makeVehicleTable(frame_);
      vehicles->set_halign(Gtk::Align::FILL);
      column->append(*vehicles);
      page = column;
    } else if (shown == "routes") {
      page = makeRoutesView(frame_);
    } else if (shown == "windows") {
      page = makeWindowsView(frame_);
    } else if (shown == "check") {
      page = makeChecks(frame_);
    } else {
      page = makePlannerMap(frame_);
    }
    page->set_vexpand(true);
    content_->append(*page);
    tabContent_[shown] = page;
  }
  // Only the shown page stays visible, and a box does not measure hidden children, so content_
  // asks only for the room of the tab on screen.
  for (const auto& [key, page] : tabContent_) page->set_visible(key == shown);
}

void PlannerView::fitHeader() {
  // The scale is the text-size setting over its fallback: a setting 1.5 times the fallback gives
  // 1.5, and no defaults gives 1.0.
  const double scale =
      frame_.context.defaults ? frame_.context.defaults->get(Settings::textSize) / Settings::textSize.fallback : 1.0;
  const bool compact = compactHeader(get_height(), scale);
  // This runs during allocation, so the change of children and margins is deferred to idle.
  // setCompact checks again because more than one idle call may be queued before the first one
  // runs.
  if (compact != compact_)
    Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &PlannerView::setCompact), compact));
}

void PlannerView::setCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  for (const Command& command : commands_) {
    const std::string icon(symbolIcon(command.symbol));
    // Compact mode sets an icon name, which replaces the content as the child; full mode puts back
    // the content held in the Command.
    if (GTK_IS_MENU_BUTTON(command.button)) {
      if (compact) gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(command.button), icon.c_str());
      else gtk_menu_button_set_child(GTK_MENU_BUTTON(command.button), GTK_WIDGET(command.content));
    } else {
      if (compact) gtk_button_set_icon_name(GTK_BUTTON(command.button), icon.c_str());
      else gtk_button_set_child(GTK_BUTTON(command.button), GTK_WIDGET(command.content));
    }
    // The title stored in titles_ is applied again, so the accessible name and tooltip follow the
    // new mode.
    showTitle(command, titles_[command.button]);
  }
  // Compact mode uses a margin of 10 with 12 at the sides and 8 below, against 20, 20 and 14. The
  // start and end margins set next override those from set_margin.
  const int margin = compact ? 10 : 20;
  const int below = compact ? 8 : 14;
  header_->set_margin(margin);
  header_->set_margin_start(compact ? 12 : 20);
  header_->set_margin_end(compact ? 12 : 20);
  for (Gtk::Widget* part : {actionBar_, static_cast<Gtk::Widget*>(tabs_)}) {
    part->set_margin_start(compact ? 12 : 20);
    part->set_margin_end(compact ? 12 : 20);
    part->set_margin_bottom(below);
  }
}

void PlannerView::showTitle(const Command& command, const std::string& title) {
  titles_[command.button] = title;
  adw_button_content_set_label(command.content, title.c_str());
  // A command with its own spoken text keeps it as the accessible name whatever the title shows.
  const std::string& spoken = command.spoken.empty() ? title : command.spoken;
  setAccessibleLabel(*Glib::wrap(command.button), spoken);
  // The symbol alone says little to the eye: its title shows under the pointer, unless the command has words of its
  // own there.
  if (command.help.empty()) gtk_widget_set_tooltip_text(command.button, compact_ ? title.c_str() : nullptr);
}

void PlannerView::present(const std::function<Sheet*()>& open) {
  // While a sheet is open, further requests are ignored. If open returns null, nothing is
  // recorded.
  if (sheet_) return;
  Sheet* sheet = open();
  if (!sheet) return;
  sheet_ = sheet;
  // The closed handler clears sheet_ only when lockView yields the view from the weak link.
  sheet->signalClosed().connect([weak = link_.weak()] {
    if (PlannerView* view = lockView(weak)) view->sheet_ = nullptr;
  });
}

void PlannerView::editOrder(std::optional<JSONValue> order) {
  // A missing order passes an empty JSONValue to the editor.
  const JSONValue edited = order.value_or(JSONValue());
  // present calls open before it returns, so capturing the locals by reference is enough.
  present([&] { return openOrderEditor(*this, frame_, edited); });
}

void PlannerView::editVehicle(std::optional<Record> vehicle) {
  const JSONValue edited = vehicle ? vehicle->value : JSONValue();
  // Without a vehicle, the index is -1.
  const std::int64_t index = vehicle ? vehicleEditorIndex(model_->planner(), *vehicle) : -1;
  present([&] { return openVehicleEditor(*this, frame_, edited, index); });
}

void PlannerView::editDepot() {
  present([&] { return openDepotEditor(*this, frame_); });
}

void PlannerView::publish() {
  present([&] { return openPublication(*this, frame_); });
}

void PlannerView::refineRoads() {
  present([&] { return openRoadRefinement(*this, frame_); });
}

void PlannerView::confirmDeletion() {
  std::shared_ptr<PlannerScreen> screen = frame_.screen;
  // The callback holds the shared screen, so it does not depend on this view.
  confirm(*this, kDeletionQuestion, "", "Удалить", true, [screen] { screen->deleteOffered(); });
}

Gtk::Widget* makePlannerView(const ShellContext& context) { return Gtk::make_managed<PlannerView>(context); }

}  // namespace dorvik::planning
