/*
 * A records page of the admin panel: a toolbar of commands, a header with the count, an offline
 * badge, an optional date picker and a search field, a banner with a retry button, and a table
 * with loading and empty overlays and a row menu. User actions go to the DataScreenController, and
 * its changes come back through watch_. The first callback redraws rows, opens sheets or sets the
 * date, and the second repaints the enabled states, texts and overlays in showState. The
 * constructor builds the four parts, starts watching, paints once and then calls follow. The
 * destructor stops the watch before the widgets go.
 */
#include "admin/data_screen_view.h"

#include <adwaita.h>

#include "admin/detail_sheets.h"
#include "admin/record_editor_view.h"
#include "shell/fits_or_wraps.h"
#include "shell/toolkit/display.h"
#include "shell/toolkit/shell_rules.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::admin {

namespace {

// The rows a context menu acts on: the selection when the clicked row is part of it, else the clicked row.
std::set<std::string> actedOn(const std::set<std::string>& selection, const std::string& clicked) {
  // Selection {a, b}: a right-click on b acts on {a, b}, while a right-click on c acts on {c}
  // alone and leaves the selection out.
  if (selection.count(clicked)) return selection;
  return {clicked};
}

}  // namespace

DataScreenView::DataScreenView(PanelPage page, const ShellContext& context)
    : DataScreenView(page, context, modelGateway(context.model)) {}

DataScreenView::DataScreenView(PanelPage page, const ShellContext& context, AdminGateway gateway)
    : Gtk::Box(Gtk::Orientation::VERTICAL), context_(context) {
  // The controller must exist before the builders run: they read its page, configuration,
  // writability and selection action, and bind their commands to it.
  controller_ = DataScreenController::create(page, std::move(gateway));
  append(buildToolbar());
  append(buildHeader());
  append(buildBanner());
  append(buildTable());

  watch_.page(
      *context_.model, *controller_,
      [this](DataScreenController::Change change) {
        // Any change kind not named here is ignored by this callback.
        switch (change) {
          case DataScreenController::Change::rows:
            showRows();
            break;
          case DataScreenController::Change::sheets:
            showSheets();
            break;
          case DataScreenController::Change::date:
            date_.setDate(controller_->date());
            break;
          default:
            break;
        }
      },
      [this] { showState(); });
  // Paints what the controller already holds, so the page is filled before any change arrives;
  // follow comes last, once every widget exists.
  showRows();
  showState();
  controller_->follow();
}

DataScreenView::~DataScreenView() {
  // The watch is stopped first, so no callback reaches widgets being torn down; menu_ was parented
  // to the table with set_parent and must be unparented by hand.
  watch_.stop();
  menu_.unparent();
}

Gtk::Widget& DataScreenView::buildToolbar() {
  auto* bar = Gtk::make_managed<PageToolbar>();
  // refresh_ and export_ are always set, and showState uses them unchecked; selectionAction_ and
  // add_ may stay null and are checked there.
  refresh_ = &bar->add("Обновить", "arrow.clockwise", command(controller_, &DataScreenController::refresh));
  export_ = &bar->add("Экспорт", "square.and.arrow.up", command(controller_, &DataScreenController::exportShown));
  if (std::optional<SelectionAction> action = controller_->selectionAction())
    selectionAction_ =
        &bar->add(action->title, action->symbol, command(controller_, &DataScreenController::runSelectionAction));
  // The Add button exists only on a writable screen; whether it is enabled, and why not, is
  // decided each time in showState.
  if (controller_->writable()) {
    add_ = &bar->add("Добавить", "plus", command(controller_, &DataScreenController::add));
    add_->add_css_class("suggested-action");
  }
  return *bar;
}

Gtk::Widget& DataScreenView::buildHeader() {
  auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  count_.add_css_class("dim-label");
  count_.add_css_class("numeric");
  counts->append(count_);
  offlineBadge_.add_css_class("dorvik-orange");
  offlineBadge_.append(*icon(std::string(symbolIcon("wifi.slash"))));
  offlineBadge_.append(*Gtk::make_managed<Gtk::Label>("Сохранённая копия"));
  counts->append(offlineBadge_);
  counts->set_valign(Gtk::Align::CENTER);

  auto* filters = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  if (isDated(controller_->page())) {
    date_.set_size_request(135, -1);
    date_.setDate(controller_->date());
    setAccessibleLabel(date_, "Дата");
    // The picker's handler holds the controller weakly, so it neither keeps the controller alive
    // nor calls it once it is gone.
    std::weak_ptr<DataScreenController> weak = controller_;
    date_.signalPicked().connect([weak](MoscowDatePicker::TimePoint picked) {
      if (auto screen = weak.lock()) screen->setDate(picked);
    });
    filters->append(date_);
  }
  setPlaceholder(search_, "Поиск");
  search_.set_size_request(220, -1);
  search_.signal_search_changed().connect([this] { controller_->setQuery(search_.get_text()); });
  filters->append(search_);

  auto* header = Gtk::make_managed<FitsOrWraps>(*counts, *filters, 10, 12, true);
  header->set_margin(20);
  return *header;
}

Gtk::Widget& DataScreenView::buildBanner() {
  banner_.add_css_class("dorvik-banner");
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  inner->set_margin_top(8);
  inner->set_margin_bottom(8);
  inner->set_margin_start(20);
  inner->set_margin_end(20);
  auto* warning = icon(std::string(symbolIcon("exclamationmark.circle")));
  warning->add_css_class("dorvik-orange");
  inner->append(*warning);
  bannerText_.set_wrap(true);
  bannerText_.set_xalign(0);
  bannerText_.set_selectable(true);
  inner->append(bannerText_);
  inner->append(*spacer());
  auto* retry = Gtk::make_managed<Gtk::Button>("Повторить");
  retry->signal_clicked().connect(command(controller_, &DataScreenController::refresh));
  inner->append(*retry);
  banner_.append(*inner);
  inner->set_hexpand(true);
  return banner_;
}

Gtk::Widget& DataScreenView::buildTable() {
  const DataScreen screen = controller_->configuration();
  // At most six columns are shown: a screen that configures nine shows only its first six.
  const std::size_t shown = std::min<std::size_t>(screen.columns.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    const DataColumn& column = screen.columns[i];
    TableColumnOptions options;
    options.width = column.idealWidth();
    options.minWidth = column.minimumWidth();
    // The columns share the width the page has beyond their ideal widths, so the table fills the page.
    options.expand = true;
    // Dates, numbers and identifiers are read whole; other texts take two lines before they are cut.
    options.whole = column.whole();
    options.lines = options.whole ? 1 : 2;
    table_.addColumn(column.title, recordCell(column.key, column.format), options);
  }
  // The selection enables or disables selection-dependent commands, so the state is repainted
  // after each change.
  table_.signalSelectionChanged().connect([this](const std::set<std::string>& ids) {
    controller_->setSelection(ids);
    showState();
  });
  // Activation follows the same rule as the menu: a row inside the selection acts on the whole
  // selection.
  table_.signalActivate().connect([this](const Record& record) {
    controller_->activate(actedOn(controller_->selection(), controller_->rowKey(record)));
  });

  auto actions = Gio::SimpleActionGroup::create();
  // Both actions read menuTargets_, which openMenu fills just before popping up, so they act on
  // the rows chosen at the right-click.
  actions->add_action("open", [this] { controller_->open(menuTargets_); });
  // The edit action exists even when the menu has no edit item, so showState can always enable or
  // disable it by mayWrite.
  editAction_ = actions->add_action("edit", [this] { controller_->edit(menuTargets_); });
  insert_action_group("row", actions);
  auto items = Gio::Menu::create();
  items->append("Открыть", "row.open");
  if (controller_->writable()) items->append("Изменить", "row.edit");
  menu_.set_menu_model(items);
  menu_.set_has_arrow(false);
  menu_.set_parent(table_);
  table_.signalContextMenu().connect([this](double x, double y) { openMenu(x, y); });

  overlay_.set_child(table_);
  loadingView_.set_halign(Gtk::Align::CENTER);
  loadingView_.set_valign(Gtk::Align::CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->start();
  loadingView_.append(*spinner);
  loadingView_.append(*Gtk::make_managed<Gtk::Label>("Загружаем данные…"));
  overlay_.add_overlay(loadingView_);
  // The empty page cannot be targeted, so clicks pass through it to the table below.
  emptyView_ = adw_status_page_new();
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(emptyView_), std::string(iconName(controller_->page())).c_str());
  adw_status_page_set_title(ADW_STATUS_PAGE(emptyView_), "Пока нет записей");
  gtk_widget_set_can_target(emptyView_, FALSE);
  gtk_overlay_add_overlay(overlay_.gobj(), emptyView_);
  overlay_.set_vexpand(true);
  return overlay_;
}

void DataScreenView::openMenu(double x, double y) {
  // A click on empty space opens nothing.
  std::optional<Record> row = table_.rowAt(x, y);
  if (!row) return;
  const std::string id = controller_->rowKey(*row);
  // A right-click outside the selection makes that row the only selection, in both the controller
  // and the table, so the menu acts on the row that is highlighted.
  if (!controller_->selection().count(id)) {
    controller_->setSelection({id});
    table_.setSelectedIds({id});
  }
  menuTargets_ = actedOn(controller_->selection(), id);
  // With no record for the targets, no menu opens.
  if (!controller_->recordFor(menuTargets_)) return;
  table_.popupRowMenu(menu_, x, y);
  showState();
}

void DataScreenView::showRows() { table_.setRows(controller_->filtered(), controller_->filteredKeys()); }

// Called after every watched state change, selection change and menu opening; it reads everything
// from the controller and keeps no state of its own.
void DataScreenView::showState() {
  refresh_->set_sensitive(controller_->canRefresh());
  export_->set_sensitive(controller_->canExport());
  if (selectionAction_) selectionAction_->set_sensitive(controller_->canRunSelectionAction());
  // A write the server takes only from an administrator is offered to a logist disabled, saying why.
  const bool mayWrite = controller_->mayWrite();
  if (add_) offerWrite(*add_, controller_->canAdd(), mayWrite);
  editAction_->set_enabled(mayWrite);
  count_.set_text(controller_->countText());
  offlineBadge_.set_visible(controller_->offline());
  const std::optional<std::string>& issue = controller_->issue();
  bannerText_.set_text(issue.value_or(""));
  banner_.set_visible(issue.has_value());
  const DataScreenController::Overlay overlay = controller_->overlay();
  loadingView_.set_visible(overlay == DataScreenController::Overlay::loading);
  gtk_widget_set_visible(emptyView_, overlay == DataScreenController::Overlay::empty);
  adw_status_page_set_description(ADW_STATUS_PAGE(emptyView_), controller_->emptyDescription().c_str());
}

void DataScreenView::showSheets() {
  const DataScreenController& screen = *controller_;
  // The !editor_ check opens a single editor while editing or adding lasts, however many sheet
  // changes arrive; its close command is closeAdding when only adding is under way.
  if ((screen.editing() || screen.adding()) && !editor_) {
    const bool forNew = !screen.editing();
    editor_.hold(openRecordEditor(*this, controller_->makeEditor(), context_),
                 command(controller_, forNew ? &DataScreenController::closeAdding : &DataScreenController::closeEditing));
  }
  if (screen.detail() && !detail_) {
    DetailRequest request{screen.page(),          screen.shownDay(), *screen.detail(),
                          screen.configuration(), context_,          screen.gateway()};
    // If no sheet opens, detail_ stays empty and the controller's detail is closed at once, so a
    // later sheet change does not try to open it again.
    detail_.hold(openDetailSheet(*this, request), command(controller_, &DataScreenController::closeDetail));
    // A context without route sheets opens nothing for a route row.
    if (!detail_) controller_->closeDetail();
  }
}

Gtk::Widget* makeDataScreen(PanelPage page, const ShellContext& context) {
  return Gtk::make_managed<DataScreenView>(page, context);
}

}  // namespace dorvik::admin
