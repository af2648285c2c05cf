// The order inspector of the planner screen's properties pane: the first selected order of the plan, its delivery
// data, its coordinates with their source, "Найти адрес" and the order editor.
#include <adwaita.h>

#include "planning/logic/order_details.h"
#include "planning/planner_pieces.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::planning {

namespace {

Gtk::Label* valueLabel() {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_selectable(true);
  label->set_wrap(true);
  label->set_xalign(1);
  label->set_justify(Gtk::Justification::RIGHT);
  label->set_max_width_chars(24);
  return label;
}

class OrderInspectorView : public Gtk::Stack {
 public:
  // Builds the two pages of the stack, "empty" and "order", then subscribes to the model and calls
  // show() once, so the pane shows the current selection at once instead of waiting for the first
  // change.
  explicit OrderInspectorView(PlannerFrame frame) : frame_(std::move(frame)) {
    GtkWidget* empty = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(empty), std::string(symbolIcon("cursorarrow")).c_str());
    adw_status_page_set_title(ADW_STATUS_PAGE(empty), kInspectorEmptyTitle);
    adw_status_page_set_description(ADW_STATUS_PAGE(empty), kInspectorEmptyText);
    gtk_widget_add_css_class(empty, "compact");
    add(*Glib::wrap(empty), "empty");

    auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    form->set_margin(16);
    heading_.add_css_class("title-3");
    heading_.set_wrap(true);
    heading_.set_xalign(0);
    heading_.set_selectable(true);
    address_.set_wrap(true);
    address_.set_xalign(0);
    address_.set_selectable(true);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    top->append(heading_);
    top->append(address_);
    form->append(*top);

    GtkWidget* delivery = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(delivery), "Доставка");
    // Each pair holds the address of a pointer member, and the loop stores the new label through
    // it. All five pointers are therefore set here, before show() first uses them. The order of
    // the pairs is the order of the rows in "Доставка".
    for (auto& [title, label] :
         {std::pair{"Номер", &number_}, std::pair{"Окно", &window_}, std::pair{"Курьер", &courier_},
          std::pair{"Прибытие", &arrival_}, std::pair{"Телефон", &phone_}}) {
      *label = valueLabel();
      addRow(delivery, title, *label);
    }
    // This comes after the loop because arrival_ is only set inside it.
    arrival_->add_css_class("numeric");
    comments_ = Gtk::make_managed<Gtk::Label>();
    comments_->set_wrap(true);
    comments_->set_xalign(0);
    comments_->set_selectable(true);
    comments_->set_margin(12);
    // The row is kept so that show() can hide the whole row, title included, when the order has no
    // comment.
    commentsRow_ = plainRow(delivery, "Комментарий", *comments_);
    form->append(*Glib::wrap(delivery));

    GtkWidget* coordinates = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(coordinates), "Координаты");
    auto* point = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    point->set_margin(12);
    coordinates_.add_css_class("numeric");
    coordinates_.set_selectable(true);
    coordinates_.set_xalign(0);
    source_.add_css_class("dim-label");
    source_.set_xalign(0);
    point->append(coordinates_);
    point->append(source_);
    find_.set_label("Найти адрес");
    find_.set_halign(Gtk::Align::START);
    find_.set_margin_top(6);
    find_.signal_clicked().connect([this] {
      // id_ is empty while no order is inspected, and then a click does nothing. Otherwise only
      // this one order is geocoded.
      if (id_.empty()) return;
      frame_.screen->geocode(std::vector<std::string>{id_});
    });
    point->append(find_);
    plainRow(coordinates, "Координаты", *point);
    form->append(*Glib::wrap(coordinates));

    // The pane is narrow: the title wraps rather than widening it.
    auto* editTitle = Gtk::make_managed<Gtk::Label>("Изменить заказ и координаты");
    editTitle->set_wrap(true);
    editTitle->set_justify(Gtk::Justification::CENTER);
    edit_.set_child(*editTitle);
    setAccessibleLabel(edit_, "Изменить заказ и координаты");
    edit_.set_halign(Gtk::Align::START);
    edit_.signal_clicked().connect([this] {
      // The editor works on the order as it is now.
      if (order_) frame_.sheets->editOrder(*order_);
    });
    form->append(edit_);

    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_child(*form);
    add(*scroller, "order");

    // Only these three properties can change which order is inspected, what it shows, or whether
    // "Найти адрес" can be pressed. Any other change leaves the pane as it is.
    connection_ = frame_.context.model->observe([this](AppModel::Property property) {
      using P = AppModel::Property;
      if (property == P::planner || property == P::selectedOrders || property == P::geocoding) show();
    });
    show();
  }
  // The observer captures `this`, so it is disconnected before the members go away.
  ~OrderInspectorView() override { connection_.disconnect(); }

 private:
  // A row of a group that holds `child` as it is. A group lists only its own kind of rows; a plain list row would
  // stand outside the group's list, where moving the focus into it fails.
  static GtkWidget* plainRow(GtkWidget* group, const char* title, Gtk::Widget& child) {
    GtkWidget* row = adw_preferences_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
    setAccessibleLabel(*Glib::wrap(row), title);
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), GTK_WIDGET(child.gobj()));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
    return row;
  }

  // Unlike plainRow, this shows the label as the suffix of an action row and sets no accessible
  // label of its own.
  static void addRow(GtkWidget* group, const char* title, Gtk::Label* value) {
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(value->gobj()));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), row);
  }

  // Called on each relevant model change. It refreshes every field from the selection rather than
  // patching one.
  void show() {
    const std::shared_ptr<AppModel>& model = frame_.context.model;
    order_ = inspectedOrder(model->planner(), model->selectedOrders());
    // When no selected order is found, id_ is cleared so that "Найти адрес" stays inert, and the
    // placeholder page is shown.
    if (!order_) {
      id_.clear();
      set_visible_child("empty");
      return;
    }
    const InspectorText text = inspectorText(*order_);
    // This is the identity that "Найти адрес" passes to geocode.
    id_ = (*order_)["_nativeID"].string();
    heading_.set_text(text.heading);
    address_.set_text(text.address);
    // An empty value is no stop of the keyboard focus: there is nothing in it to select.
    for (auto [label, value] : {std::pair{number_, &text.number}, std::pair{window_, &text.window},
                                std::pair{courier_, &text.courier}, std::pair{arrival_, &text.arrival},
                                std::pair{phone_, &text.phone}}) {
      label->set_text(*value);
      label->set_selectable(!value->empty());
    }
    comments_->set_text(text.comments);
    // The comment row is hidden for an empty comment rather than showing a blank field.
    gtk_widget_set_visible(commentsRow_, !text.comments.empty());
    coordinates_.set_text(text.coordinates);
    source_.set_text(text.source);
    // "Найти адрес" is disabled while geocoding runs. The geocoding property triggers show()
    // again, so the button is enabled again once geocoding ends.
    find_.set_sensitive(!model->geocoding());
    set_visible_child("order");
  }

  PlannerFrame frame_;
  // Holds a copy of the inspected order. It is empty while nothing is inspected, and the edit
  // button then does nothing.
  std::optional<JSONValue> order_;
  std::string id_;
  Gtk::Label heading_, address_;
  // Labels owned by the widget tree. They are null until the constructor's loop sets them.
  Gtk::Label *number_ = nullptr, *window_ = nullptr, *courier_ = nullptr, *arrival_ = nullptr, *phone_ = nullptr;
  Gtk::Label* comments_ = nullptr;
  GtkWidget* commentsRow_ = nullptr;
  Gtk::Label coordinates_, source_;
  Gtk::Button find_, edit_;
  AppModel::Connection connection_;
};

}  // namespace

Gtk::Widget* makeOrderInspector(const PlannerFrame& frame) { return Gtk::make_managed<OrderInspectorView>(frame); }

}  // namespace dorvik::planning
