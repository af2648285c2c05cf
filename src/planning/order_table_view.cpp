/*
 * Shows the plan's orders in a multi-select RecordTable, fed from PlannerScreen::rows(), and lays
 * a status page over it when no rows are shown. Selection flows both ways: table changes are
 * written to the model's selectedOrders, and model changes are written back to the table only when
 * they differ, so the round trip stops there. The context menu is rebuilt on every opening from
 * the selection and the clicked row; its actions live in the "orders" group that its items name.
 * Separate functions build the search-and-add row and the properties pane that holds the order
 * inspector.
 */
#include "planning/order_table_view.h"

#include <adwaita.h>

#include "planning/logic/order_rows.h"
#include "shell/form_widgets.h"
#include "shell/toolkit/display.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::planning {

namespace {

// The "Адрес найден" cell: a symbol and a word, orange while the address still has to be found. One label, its
// symbol drawn by the style sheet ("dorvik-found-…"): a box with an image and a label were three widgets in each of
// the 200 rows GTK makes for a long table's first showing, a twelfth of the main thread's work in the first opening
// of a 2,000-order book.
Gtk::Widget* makeFoundCell() {
  // One plain label per cell. bindFoundCell sets its text and classes each time the cell is bound
  // to a row.
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_xalign(0);
  return label;
}

// The table reuses cell widgets for different rows, so each bind first clears the classes an
// earlier row may have left. If the symbol has no '.', find returns npos and substr keeps the
// whole symbol.
void bindFoundCell(Gtk::Widget& widget, const Record& row) {
  const FoundCell found = foundCell(row.value);
  auto& label = static_cast<Gtk::Label&>(widget);
  label.set_text(found.text);
  // "checkmark.circle" is drawn by "dorvik-found-checkmark", "exclamationmark.circle" by
  // "dorvik-found-exclamationmark".
  const std::string symbol = "dorvik-found-" + found.symbol.substr(0, found.symbol.find('.'));
  // Removes each known symbol class except the one being added, so at most one of them remains on
  // the label.
  for (const char* shown : {"dorvik-found-checkmark", "dorvik-found-exclamationmark"})
    if (symbol != shown) label.remove_css_class(shown);
  label.add_css_class(symbol);
  // The orange and dim classes are swapped as a pair, so a reused cell never carries both.
  if (found.warning) {
    label.remove_css_class("dim-label");
    label.add_css_class("dorvik-orange");
  } else {
    label.remove_css_class("dorvik-orange");
    label.add_css_class("dim-label");
  }
}

}  // namespace

OrderTableView::OrderTableView(PlannerFrame frame) : Gtk::Box(Gtk::Orientation::VERTICAL), frame_(std::move(frame)) {
  table_ = Gtk::make_managed<RecordTable>(RecordTable::Selection::multiple);
  // Rows are made by orderRecord: the fallback identity is the order's "_nativeID".
  table_->setIdentity([](const Record& row) { return row.fallbackID; });
  using Options = RecordTable::ColumnOptions;
  // The columns share the page at every text size, so the last one never leaves it: the address takes what is
  // left, narrowing first (the others follow down to their minimums before the table scrolls sideways); on a wide
  // page the client and courier names widen first, up to twice their width.
  table_->addColumn("№", recordTextCell("id"), Options{.minWidth = 60, .digits = true, .whole = true, .ideal = 80});
  table_->addColumn("Клиент", recordTextCell("title"), Options{.minWidth = 90, .ideal = 140, .maxWidth = 140});
  table_->addColumn("Адрес", recordTextCell("address"),
                    Options{.minWidth = 200, .lines = 2, .ideal = 300, .maxWidth = -1});
  // Wide enough for "09:00-18:00", and the last one for its title, in the desktop's text size.
  // A window or a count of places that could not be read shows the text as typed, marked, with what is wrong said.
  table_->addNotedColumn(
      "Окно", [](const Record& row) { return unreadCell(row.value, "window", "Окно").text; },
      [](const Record& row) { return unreadCell(row.value, "window", "Окно").spoken; },
      Options{.width = 100, .digits = true});
  table_->addNotedColumn(
      "Мест", [](const Record& row) { return unreadCell(row.value, "units", "Мест").text; },
      [](const Record& row) { return unreadCell(row.value, "units", "Мест").spoken; }, Options{.width = 48});
  table_->addColumn("Курьер", recordTextCell("_drv"), Options{.minWidth = 80, .ideal = 120, .maxWidth = 120});
  table_->addColumn(
      "Прибытие", [](const Record& row) { return arrivalText(row.value); }, Options{.width = 75, .digits = true});
  table_->addWidgetColumn("Адрес найден", makeFoundCell, bindFoundCell, Options{.width = 105});

  GtkWidget* empty = adw_status_page_new();
  empty_ = Glib::wrap(empty);
  // The status page lies over the table and takes no pointer input, so pointer events fall through
  // to the table under it.
  empty_->set_can_target(false);

  overlay_.set_child(*table_);
  overlay_.add_overlay(*empty_);
  overlay_.set_vexpand(true);
  overlay_.set_hexpand(true);
  append(overlay_);

  // The group is inserted as "orders", which is the prefix every menu item below refers to.
  actions_ = Gio::SimpleActionGroup::create();
  insert_action_group("orders", actions_);
  // The popover is parented by hand, so the destructor has to unparent it.
  menu_.set_parent(*this);
  menu_.set_has_arrow(false);

  table_->signalContextMenu().connect([this](double x, double y) { openMenu(x, y); });

  table_->signalSelectionChanged().connect(
      [this](const std::set<std::string>& ids) { frame_.screen->model()->setSelectedOrders(ids); });
  // Activating a row that is part of the selection edits the selection; otherwise only that row is
  // edited. For example, with {A, B} selected, activating C edits C alone.
  table_->signalActivate().connect([this](const Record& row) {
    const std::string id = orderID(row.value);
    std::set<std::string> selected = table_->selectedIds();
    edit(selected.count(id) ? selected : std::set<std::string>{id});
  });

  screenConnection_ = frame_.screen->observe([this](PlannerScreen::Change change) {
    if (change == PlannerScreen::Change::rows) showRows();
  });
  modelConnection_ = frame_.screen->model()->observe([this](AppModel::Property property) {
    if (property == AppModel::Property::selectedOrders) showSelection();
  });
  // The first fill happens here, since the observers only react to later changes.
  showRows();
  showSelection();
}

// Disconnects first so that no callback reaches a view being torn down, then releases the
// hand-parented popover.
OrderTableView::~OrderTableView() {
  modelConnection_.disconnect();
  screenConnection_.disconnect();
  menu_.unparent();
}

void OrderTableView::showRows() {
  const std::vector<Record>& rows = frame_.screen->rows();
  table_->setRows(rows);
  empty_->set_visible(rows.empty());
  // The status page text is only worked out when the page is actually visible.
  if (!rows.empty()) return;
  // The empty state is chosen from the plan's total order count together with the current search
  // query.
  const EmptyTable shown =
      emptyOrderTable(frame_.screen->model()->planner()["orders"].array().size(), frame_.screen->query());
  auto* page = ADW_STATUS_PAGE(empty_->gobj());
  adw_status_page_set_icon_name(page, std::string(symbolIcon(shown.symbol)).c_str());
  adw_status_page_set_title(page, shown.title.c_str());
  adw_status_page_set_description(page, shown.description.c_str());
}

void OrderTableView::showSelection() {
  const std::set<std::string>& selected = frame_.screen->model()->selectedOrders();
  // Skipping an equal set avoids resetting the table's selection in answer to its own change.
  if (selected != table_->selectedIds()) table_->setSelectedIds(selected);
}

void OrderTableView::edit(const std::set<std::string>& targets) {
  if (targets.empty()) return;
  // Opens the editor for the first target found among the shown rows. If none of the targets is
  // shown, nothing opens.
  if (std::optional<Record> row = firstShownRow(targets, frame_.screen->rows())) frame_.sheets->editOrder(row->value);
}

std::set<std::string> OrderTableView::openMenu(double x, double y) {
  std::optional<std::string> clicked;
  // `clicked` is the order under the pointer, if any. menuTargets combines it with the selection.
  if (std::optional<Record> row = table_->rowAt(x, y)) clicked = orderID(row->value);
  std::set<std::string> targets = menuTargets(table_->selectedIds(), clicked);
  buildMenu(targets);
  table_->popupRowMenu(menu_, x, y);
  return targets;
}

void OrderTableView::buildMenu(const std::set<std::string>& targets) {
  const std::shared_ptr<AppModel>& model = frame_.screen->model();
  const OrderMenu offer =
      orderMenu(targets, frame_.screen->rows(), model->planner(), model->busy(), model->geocoding());
  // Removing the previous build's actions drops their captured orders and targets. An action this
  // build does not add stays absent.
  for (const char* name : {"edit", "geocode", "delete", "assign", "assign-unavailable"}) actions_->remove_action(name);

  auto menu = Gio::Menu::create();
  if (offer.target) {
    auto first = Gio::Menu::create();
    first->append("Изменить заказ", "orders.edit");
    first->append("Найти координаты", "orders.geocode");
    menu->append_section(first);
    // The order is copied into the action, so "Изменить заказ" edits the order as it was when the
    // menu opened.
    JSONValue order = offer.target->value;
    actions_->add_action("edit", [this, order] { frame_.sheets->editOrder(order); });
    std::string id = orderID(order);
    actions_->add_action("geocode", [this, id] { frame_.screen->geocode(std::vector<std::string>{id}); });
  }

  auto second = Gio::Menu::create();
  second->append("Удалить выбранные заказы", "orders.delete");
  auto remove = actions_->add_action("delete", [this, targets] {
    frame_.screen->offerDeletion(targets);
    frame_.sheets->confirmDeletion();
  });
  // "Удалить выбранные заказы" is always listed and is only enabled when deletion is allowed.
  remove->set_enabled(offer.canDelete);
  if (offer.canAssign) {
    auto couriers = Gio::Menu::create();
    for (std::size_t i = 0; i < offer.couriers.size(); ++i) {
      auto item = plainMenuItem(offer.couriers[i]);
      // Each courier's item carries its index in offer.couriers; for example, the third courier
      // sends 2.
      item->set_action_and_target("orders.assign", Glib::Variant<gint64>::create(static_cast<gint64>(i)));
      couriers->append_item(item);
    }
    auto off = Gio::MenuItem::create("Снять с маршрута", "");
    // -1 is the parameter for "Снять с маршрута", distinct from every courier index.
    off->set_action_and_target("orders.assign", Glib::Variant<gint64>::create(-1));
    couriers->append_item(off);
    second->append_submenu("Назначить курьеру", couriers);
    actions_->add_action_with_parameter(
        "assign", Glib::VARIANT_TYPE_INT64, [this, targets](const Glib::VariantBase& parameter) {
          auto vehicle = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(parameter);
          frame_.screen->assign(targets, vehicle.get());
        });
  } else {
    // Not calculated yet: the submenu shows, unavailable.
    second->append("Назначить курьеру", "orders.assign-unavailable");
    // A disabled action makes the item show greyed out instead of hidden.
    actions_->add_action("assign-unavailable")->set_enabled(false);
  }
  menu->append_section(second);
  menu_.set_menu_model(menu);
}

Gtk::Widget* makeOrderControls(const PlannerFrame& frame) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* search = Gtk::make_managed<Gtk::SearchEntry>();
  setPlaceholder(*search, "Поиск заказа");
  search->set_size_request(150, -1);
  search->set_width_chars(12);
  search->set_max_width_chars(14);
  // The entry starts from the screen's current query, and every edit sets the query again.
  search->set_text(frame.screen->query());
  std::shared_ptr<PlannerScreen> screen = frame.screen;
  // The entry is managed by its row, which is why a raw pointer is captured; the screen is held by
  // a shared pointer.
  search->signal_changed().connect([screen, search] { screen->setQuery(search->get_text()); });
  row->append(*search);

  auto* add = symbolButton("Добавить", "plus");
  add->set_tooltip_text("Добавить заказ");
  PlannerSheets* sheets = frame.sheets;
  // Opens the editor with no order, for the "Добавить заказ" button.
  add->signal_clicked().connect([sheets] { sheets->editOrder(std::nullopt); });
  row->append(*add);
  return row;
}

Gtk::Widget* makeOrderProperties(const PlannerFrame& frame) {
  auto* pane = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  pane->add_css_class("background");
  pane->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  column->set_hexpand(true);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  header->set_margin(12);
  auto* title = Gtk::make_managed<Gtk::Label>("Свойства заказа");
  title->add_css_class("heading");
  title->set_hexpand(true);
  title->set_xalign(0);
  header->append(*title);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_icon_name(std::string(symbolIcon("xmark")));
  close->add_css_class("flat");
  close->set_tooltip_text("Закрыть свойства заказа");
  setAccessibleLabel(*close, "Закрыть");
  std::shared_ptr<PlannerScreen> screen = frame.screen;
  // Closing the pane only sets the screen's inspector flag to false.
  close->signal_clicked().connect([screen] { screen->setInspector(false); });
  header->append(*close);
  column->append(*header);
  column->append(*Gtk::make_managed<Gtk::Separator>());

  Gtk::Widget* inspector = makeOrderInspector(frame);
  inspector->set_vexpand(true);
  inspector->set_hexpand(true);
  column->append(*inspector);
  pane->append(*column);
  return pane;
}

}  // namespace dorvik::planning
