/*
 * Builds the couriers' shifts and payroll page over a ShiftsController and mirrors its state. The
 * constructor stacks a toolbar, a scrolling area, and a totals line outside the scroll. The
 * scrolling area holds the month and period header, the depot row with its rate, the page notice,
 * the couriers table and the selected courier's panel. A watch maps each controller Change to the
 * redraw of its part, and model changes to showState. Day cells are menu buttons whose items fire
 * the "shift.mark" action with a "day:state" string. syncing_ is raised while the view writes
 * controller values into widgets, so their change signals are not sent back to the controller.
 */
#include "admin/shifts_view.h"

#include <algorithm>

#include "admin/logic/admin_gateway.h"
#include "admin/logic/payroll.h"
#include "admin/pay_panel.h"
#include "shell/date_picker.h"
#include "shell/fits_or_wraps.h"
#include "shell/form_widgets.h"
#include "shell/screen_notice.h"
#include "shell/toolkit/display.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::admin {

namespace {

// Outer margin shared by the header, depot row and totals row.
constexpr int kMargin = 16;

// The face of a day cell: the day's number over "вручную" or "авто", green when worked, dim otherwise.
Gtk::Widget* dayFace(const DayCell& cell) {
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  face->set_margin_top(5);
  face->set_margin_bottom(5);
  face->set_hexpand(true);
  auto* number = Gtk::make_managed<Gtk::Label>(std::to_string(cell.day));
  number->add_css_class("numeric");
  auto* caption = Gtk::make_managed<Gtk::Label>(cell.caption);
  caption->add_css_class("caption");
  // Both labels get the same worked or dim class, so number and caption always change colour
  // together.
  for (Gtk::Label* label : {number, caption}) {
    label->add_css_class(cell.worked ? "success" : "dim-label");
    face->append(*label);
  }
  return face;
}

// The scrolling area of the day grid: as tall as the grid's rows at the width it is given, up to 340 px, past which
// it scrolls (a scrolled window measures its child's height for no width, which for a grid of wrapping cells is the
// height of its narrowest form).
class DaysArea : public Gtk::ScrolledWindow {
 public:
  // No horizontal scrolling, and the grid's natural width is passed up, so the layout can place
  // the forms beside or under it.
  DaysArea() : Glib::ObjectBase("DorvikDaysArea") {
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_propagate_natural_width(true);
  }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    // The base measure supplies the minimum; the grid is then measured at the width given. For
    // example, a grid needing 500 px gets a natural height of 340 and scrolls, one needing 120
    // gets 120, and the result never falls below the minimum.
    Gtk::ScrolledWindow::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    const Gtk::Widget* grid = get_child();
    if (orientation != Gtk::Orientation::VERTICAL || !grid) return;
    int rowsMinimum = 0, rows = 0;
    measureVisible(*grid, orientation, forSize, rowsMinimum, rows);
    natural = std::max(minimum, std::min(rows, kMostHeight));
  }

 private:
  static constexpr int kMostHeight = 340;
};

// For example, day 12 with "worked" gives the action target "12:worked", which the page's "mark"
// action parses.
Glib::RefPtr<Gio::MenuItem> markItem(const char* title, int day, const char* state) {
  auto item = Gio::MenuItem::create(title, "");
  item->set_action_and_target("shift.mark",
                              Glib::Variant<Glib::ustring>::create(std::to_string(day) + ":" + state));
  return item;
}

}  // namespace

// Uses a gateway built on the shell's model.
ShiftsView::ShiftsView(const ShellContext& context) : ShiftsView(context, modelGateway(context.model)) {}

ShiftsView::ShiftsView(const ShellContext& context, AdminGateway gateway)
    : Gtk::Box(Gtk::Orientation::VERTICAL), context_(context) {
  std::weak_ptr<AppModel> model = context_.model;
  // The depot id is read from the model's user on each call, and is empty once the model is gone.
  controller_ = ShiftsController::create(std::move(gateway), [model] {
    auto m = model.lock();
    return m ? m->user()["depotId"].string() : std::string();
  });

  auto actions = Gio::SimpleActionGroup::create();
  // Splits at the first colon: "12:routes" marks day 12 with a null value, "12:worked" with true,
  // and any other state with false. Text without a colon is ignored.
  actions->add_action_with_parameter("mark", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& parameter) {
    const std::string text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const int day = std::stoi(text.substr(0, colon));
    const std::string state = text.substr(colon + 1);
    controller_->mark(day, state == "routes" ? JSONValue() : JSONValue(state == "worked"));
  });
  insert_action_group("shift", actions);

  append(buildToolbar());
  // Between the toolbar and the totals line the page scrolls when the window is too low for the table and the
  // selected courier's panel together (the least window, large text): the window keeps its size, and the totals
  // stay in view.
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  content->append(buildHeader());
  content->append(buildDepotRow());
  pageNotice_.append(*Gtk::make_managed<ScreenNotice>(controller_->state()));
  content->append(pageNotice_);
  content->append(buildTable());
  content->append(buildPanel());
  // Only vertical scrolling; the page takes all the height between the toolbar and the totals.
  page_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  page_.set_vexpand(true);
  page_.set_child(*content);
  append(page_);
  append(buildTotals());

  // A new workspace reloads the month (and clears the selection).
  watch_.page(
      *context_.model, *controller_,
      [this](ShiftsController::Change change) {
        switch (change) {
          case ShiftsController::Change::document:
            showDocument();
            break;
          case ShiftsController::Change::period:
            showPeriod();
            break;
          case ShiftsController::Change::date:
            // The picker moves to the controller's date before the period buttons and rows are
            // refreshed.
            month_->setDate(controller_->date());
            showPeriod();
            break;
          case ShiftsController::Change::selection:
            // The pay forms follow the newly selected courier.
            setDraft(*controller_);
            showSelection();
            showPanel();
            break;
          case ShiftsController::Change::form:
            // The depot rate text is rewritten only when it differs, and under syncing_ so the
            // change signal does not write it back.
            if (depotRate_.get_text().raw() != controller_->depotRate()) {
              syncing_ = true;
              depotRate_.set_text(controller_->depotRate());
              syncing_ = false;
            }
            break;
          default:
            break;
        }
      },
      [this] { showState(); });
  // Runs after buildPanel, since the pay blocks go into the panel built there.
  attachPayroll(*this);
  // The widgets are filled from the controller's current values before follow() is called.
  month_->setDate(controller_->date());
  showPeriod();
  showDocument();
  controller_->follow();
}

ShiftsView::~ShiftsView() {
  // The watch stops before the controller closes, so nothing the close reports reaches a
  // half-destroyed view.
  watch_.stop();
  controller_->close();
}

Gtk::Widget& ShiftsView::buildToolbar() {
  auto* bar = Gtk::make_managed<PageToolbar>();
  // refresh_ and export_ are kept so showState can enable them.
  refresh_ = &bar->add("Обновить", "arrow.clockwise", command(controller_, &ShiftsController::refresh));
  export_ = &bar->add("Выгрузить ведомость", "square.and.arrow.up", command(controller_, exportPaySheet));
  return *bar;
}

Gtk::Widget& ShiftsView::buildHeader() {
  auto* month = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  month->append(*Gtk::make_managed<Gtk::Label>("Месяц"));
  month_ = Gtk::make_managed<MoscowDatePicker>();
  month_->set_size_request(150, -1);
  setAccessibleLabel(*month_, "Месяц");
  month_->signalPicked().connect([this](ShiftsController::TimePoint picked) { controller_->setDate(picked); });
  month->append(*month_);
  auto* periods = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  periods->append(*Gtk::make_managed<Gtk::Label>("Период"));
  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  group->add_css_class("linked");
  setAccessibleLabel(*group, "Период");
  // One button per period from 0 to kWholeMonth inclusive, so a button's index equals its period.
  // All join the first button's group, so at most one is active.
  for (int period = 0; period <= kWholeMonth; ++period) {
    auto* button = Gtk::make_managed<Gtk::ToggleButton>();
    if (!periods_.empty()) button->set_group(*periods_.front());
    button->signal_toggled().connect([this, button, period] {
      // The toggled signal also fires on the button being switched off, so only the newly active
      // one sets the period, and never during syncing_.
      if (button->get_active() && !syncing_) controller_->setPeriod(period);
    });
    periods_.push_back(button);
    group->append(*button);
  }
  periods->append(*group);
  // The periods go under the month when large text leaves no room beside it.
  auto* row = Gtk::make_managed<FitsOrWraps>(*month, *periods, 16, 8, true);
  row->set_margin(kMargin);
  return *row;
}

Gtk::Widget& ShiftsView::buildDepotRow() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_margin_start(kMargin);
  row->set_margin_end(kMargin);
  depotName_.add_css_class("heading");
  depotName_.set_xalign(0);
  depotName_.set_ellipsize(Pango::EllipsizeMode::END);
  row->append(depotName_);
  row->append(*spacer());
  setPlaceholder(depotRate_, "Ставка склада, ₽");
  depotRate_.set_size_request(160, -1);
  depotRate_.signal_changed().connect([this] {
    // Every keystroke goes to the controller unless the view itself is writing the text.
    if (!syncing_) controller_->setDepotRate(depotRate_.get_text().raw());
  });
  row->append(depotRate_);
  saveRate_.signal_clicked().connect([this] { controller_->saveDepotRate(); });
  row->append(saveRate_);
  return *row;
}

Gtk::Widget& ShiftsView::buildTable() {
  auto totals = [this](const Record& row) {
    // Totals are computed afresh for each cell from the row, the controller's days and whether the
    // whole month is shown, so rows must be reset for cells to follow a period change.
    return ShiftTotals::calculate(row.value, controller_->days(), controller_->wholeMonth());
  };
  table_.addColumn("Курьер", recordTextCell("fullName"), {.width = 220, .minWidth = 150, .expand = true});
  table_.addColumn("Смены", [totals](const Record& row) { return std::to_string(totals(row).shifts); },
                   {.width = 60, .numeric = true});
  table_.addColumn("Ставка, ₽", recordTextCell("rate"), {.width = 85, .numeric = true});
  table_.addColumn("Допы, ₽", [totals](const Record& row) { return groupedWhole(totals(row).extras); },
                   {.width = 80, .numeric = true});
  table_.addColumn("Штрафы, ₽", [totals](const Record& row) { return groupedWhole(totals(row).fines); },
                   {.width = 85, .numeric = true});
  table_.addColumn("Начислено, ₽", [totals](const Record& row) { return groupedWhole(totals(row).accrued); },
                   {.width = 100, .numeric = true});
  table_.addColumn("Наличными, ₽",
                   [totals](const Record& row) {
                     const ShiftTotals t = totals(row);
                     // A deferred cash sum shows a dash instead of a figure.
                     return t.cashDeferred ? std::string("—") : groupedWhole(t.cash);
                   },
                   {.width = 110, .numeric = true});
  table_.set_size_request(-1, 170);
  table_.set_vexpand(true);
  table_.signalSelectionChanged().connect([this](const std::set<std::string>& ids) {
    if (syncing_) return;
    // Only the first selected id is passed on, and an empty selection clears the controller's
    // choice. Changes the view makes itself are ignored.
    controller_->select(ids.empty() ? std::nullopt : std::optional<std::string>(*ids.begin()));
  });
  return table_;
}

Gtk::Widget& ShiftsView::buildPanel() {
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  // The placeholder shows instead of the panel while no courier is selected.
  placeholder_.set_text(kNoCourierText);
  placeholder_.add_css_class("dim-label");
  placeholder_.set_margin(20);
  placeholder_.set_wrap(true);
  holder->append(placeholder_);

  panel_.append(*Gtk::make_managed<Gtk::Separator>());
  // The courier's name with the hint across the panel; under them the day grid, and beside it the courier's pay
  // settings, adjustments and add form with the message of what they did right under them. Where the forms do not
  // fit beside a grid of four days, they go under the grid and their rows wrap: the window never widens for them.
  courierName_.add_css_class("title-3");
  courierName_.set_xalign(0);
  auto* hint = Gtk::make_managed<Gtk::Label>(
      "Выберите день: отметить смену, снять её или вернуть расчёт по маршрутам.");
  hint->add_css_class("dim-label");
  hint->set_xalign(0);
  hint->set_wrap(true);
  auto* name = Gtk::make_managed<Gtk::Box>();  // the layout holds its children only while they last
  name->append(courierName_);
  auto* heading = Gtk::make_managed<FitsOrWraps>(*name, *hint, 16, 4, false);
  heading->set_margin_start(20);
  heading->set_margin_end(20);
  heading->set_margin_top(16);
  panel_.append(*heading);

  grid_.set_selection_mode(Gtk::SelectionMode::NONE);
  grid_.set_homogeneous(true);
  // Between 4 and 31 day cells per line.
  grid_.set_min_children_per_line(4);
  grid_.set_max_children_per_line(31);
  grid_.set_row_spacing(8);
  grid_.set_column_spacing(8);
  grid_.set_valign(Gtk::Align::START);
  setAccessibleLabel(grid_, "Дни месяца");
  // The grid scrolls past a few rows of days; the page scrolls past the rest of the panel.
  auto* days = Gtk::make_managed<DaysArea>();
  days->set_child(grid_);
  auto* forms = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  forms->append(payBlocks_);
  courierNotice_.append(*Gtk::make_managed<ScreenNotice>(controller_->state()));
  forms->append(courierNotice_);
  auto* columns = Gtk::make_managed<FitsOrWraps>(*days, *forms, 24, 20, true);
  // The day grid gives up width first, so the forms keep theirs.
  columns->setFirstShrinks(true);
  columns->setTopAligned(true);
  columns->set_margin(20);
  panel_.append(*columns);
  holder->append(panel_);
  return *holder;
}

Gtk::Widget& ShiftsView::buildTotals() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_margin(kMargin);
  for (Gtk::Label* label : {&accrued_, &cash_}) {
    label->add_css_class("heading");
    label->add_css_class("numeric");
  }
  row->append(accrued_);
  row->append(*spacer());
  row->append(cash_);
  return *row;
}

void ShiftsView::showDocument() {
  const JSONValue& document = controller_->document();
  depotName_.set_text(depotName(document));
  // Replacing the rows can change the table's selection, so it is done under syncing_ and the
  // controller's selection is put back right after.
  syncing_ = true;
  table_.setRows(controller_->rows());
  syncing_ = false;
  showSelection();
  // The footer sums cover every row for the same days and period as the table.
  const SheetTotals sums = sheetTotals(controller_->rows(), controller_->days(), controller_->wholeMonth());
  accrued_.set_text("Начислено: " + groupedWhole(sums.accrued) + " ₽");
  cash_.set_text("Наличными: " + groupedWhole(sums.cash) + " ₽");
  showPanel();
}

void ShiftsView::showSelection() {
  syncing_ = true;
  const std::optional<std::string>& selected = controller_->selected();
  table_.setSelectedIds(selected ? std::set<std::string>{*selected} : std::set<std::string>{});
  syncing_ = false;
}

void ShiftsView::showPeriod() {
  const int last = controller_->lastDay();
  syncing_ = true;
  for (std::size_t i = 0; i < periods_.size(); ++i) {
    periods_[i]->set_label(periodTitle(static_cast<int>(i), last));
    // Labels depend on the month's last day; only the controller's period is switched on, and the
    // group switches the rest off.
    if (static_cast<int>(i) == controller_->period()) periods_[i]->set_active(true);
  }
  // The figures of every row follow the period: the rows are put in afresh so each cell is computed again.
  table_.setRows({});
  syncing_ = false;
  // showDocument refills the rows and, through showPanel, rebuilds the day grid for the new
  // period.
  showDocument();
}

void ShiftsView::showPanel() {
  const std::optional<Record> current = controller_->current();
  placeholder_.set_visible(!current);
  panel_.set_visible(current.has_value());
  // The table grows to fill the page only while no panel is shown.
  table_.set_vexpand(!current);
  while (Gtk::Widget* child = grid_.get_first_child()) grid_.remove(*child);
  if (!current) return;
  // The name is escaped because it goes into markup.
  const std::string name = Glib::Markup::escape_text(current->value["fullName"].string());
  courierName_.set_markup("<span weight=\"semibold\">" + name + "</span>");
  for (const DayCell& cell : dayCells(current->value, controller_->days())) {
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_always_show_arrow(false);
    button->set_size_request(56, -1);
    button->set_child(*dayFace(cell));
    auto menu = Gio::Menu::create();
    menu->append_item(markItem("Работал", cell.day, "worked"));
    menu->append_item(markItem("Не работал", cell.day, "off"));
    menu->append_item(markItem("По маршрутам", cell.day, "routes"));
    button->set_menu_model(menu);
    setAccessibleLabel(*button, cell.accessible);
    if (Gtk::Popover* marks = button->get_popover()) setAccessibleLabel(*marks, "Отметка дня " + std::to_string(cell.day));
    grid_.append(*button);
  }
  // The new grid takes the current editable state and notice placement.
  showState();
}

void ShiftsView::showState() {
  // What the courier's panel did is reported beside his form while the panel shows; the rest under the depot row.
  const bool besideForm = controller_->issueOfCourier() && controller_->state()->issue() && panel_.get_visible();
  pageNotice_.set_visible(!besideForm);
  courierNotice_.set_visible(besideForm);
  const bool editable = controller_->editable();
  grid_.set_sensitive(editable);
  // Blocked while editing is not allowed; the blocks stay visible.
  payBlocks_.set_sensitive(editable);
  saveRate_.set_sensitive(controller_->canSaveDepotRate());
  refresh_->set_sensitive(controller_->canRefresh());
  export_->set_sensitive(canExportPaySheet(*controller_));
}

std::vector<Gtk::MenuButton*> ShiftsView::dayButtons() const {
  std::vector<Gtk::MenuButton*> out;
  // Empty while no courier is selected.
  if (!panel_.get_visible()) return out;
  for (Gtk::Widget* child = const_cast<Gtk::FlowBox&>(grid_).get_first_child(); child;
       child = child->get_next_sibling()) {
    // The flow box wraps each appended button in a FlowBoxChild, so the button is taken from
    // inside it.
    auto* flowChild = dynamic_cast<Gtk::FlowBoxChild*>(child);
    if (auto* button = flowChild ? dynamic_cast<Gtk::MenuButton*>(flowChild->get_child()) : nullptr)
      out.push_back(button);
  }
  return out;
}

// Both totals lines joined into one string.
std::string ShiftsView::totalsText() const { return accrued_.get_text().raw() + " | " + cash_.get_text().raw(); }

Gtk::Widget* makeShiftsView(const ShellContext& context) { return Gtk::make_managed<ShiftsView>(context); }

}  // namespace dorvik::admin
