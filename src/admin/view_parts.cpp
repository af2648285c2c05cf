/*
 * Shared pieces of the admin pages: a toolbar row whose buttons sit at the right, a filter that
 * turns model changes into show or follow calls, a slot that holds one open sheet and reports its
 * closing, helpers for Adwaita preference groups and the role picker, and a rule for controls that
 * need write access.
 */
#include "admin/view_parts.h"

#include <adwaita.h>

#include "admin/logic/catalogue.h"
#include "shell/form_widgets.h"
#include "shell/sheet.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::admin {

PageToolbar::PageToolbar() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
  set_margin_top(12);
  set_margin_start(20);
  set_margin_end(20);
  // The spacer is appended first, so every button added later sits at the right edge.
  append(*spacer());
}

Gtk::Button& PageToolbar::add(const std::string& title, const std::string& symbol, std::function<void()> pressed) {
  Gtk::Button* button = symbolButton(title, symbol);
  button->signal_clicked().connect(std::move(pressed));
  append(*button);
  return *button;
}

void ViewWatch::model(AppModel& model, std::function<void()> show, std::function<void()> follow) {
  // A change of generation calls follow, if one was given. A change of offline, preview or user
  // calls show, and every other property is ignored.
  source(model, [show = std::move(show), follow = std::move(follow)](AppModel::Property property) {
    if (property == AppModel::Property::generation && follow) follow();
    if (property == AppModel::Property::offline || property == AppModel::Property::preview ||
        property == AppModel::Property::user)
      show();
  });
}

SheetSlot::~SheetSlot() {
  // A sheet still held when the slot goes is dismissed, and the handler, which captured this, is
  // disconnected.
  if (!sheet_) return;
  sheet_->dismiss();
  closing_.disconnect();
}

void SheetSlot::hold(Sheet* sheet, std::function<void()> closed) {
  sheet_ = sheet;
  // Holding nullptr just empties the slot and connects nothing.
  if (!sheet) return;
  closing_ = sheet->signalClosed().connect([this, closed = std::move(closed)] {
    // sheet_ is cleared before closed() runs, so the callback finds the slot empty and may open a
    // new sheet.
    sheet_ = nullptr;
    if (closed) closed();
  });
}

Gtk::Box* spacer() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  return space;
}

void addWidget(AdwPreferencesGroup* group, Gtk::Widget& widget) { adw_preferences_group_add(group, widget.gobj()); }

AdwPreferencesGroup* addGroup(AdwPreferencesPage* page, const char* title) {
  auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
  if (title) adw_preferences_group_set_title(group, title);
  adw_preferences_page_add(page, group);
  return group;
}

GtkWidget* rolePicker(std::span<const char* const> titles) {
  GtkWidget* row = adw_combo_row_new();
  gtk_widget_set_name(row, "role");
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "Роль");
  GtkStringList* options = gtk_string_list_new(nullptr);
  for (const char* title : titles) gtk_string_list_append(options, title);
  adw_combo_row_set_model(ADW_COMBO_ROW(row), G_LIST_MODEL(options));
  // The combo row keeps its own reference to the model, so the local one is dropped here.
  g_object_unref(options);
  return row;
}

void offerWrite(Gtk::Widget& control, bool enabled, bool mayWrite) { offerWrite(control.gobj(), enabled, mayWrite); }

void offerWrite(GtkWidget* control, bool enabled, bool mayWrite) {
  gtk_widget_set_sensitive(control, enabled);
  // Sensitivity follows enabled alone. The administrators-only tooltip is added when writing is
  // not allowed and cleared when it is.
  setTooltip(control, mayWrite ? nullptr : kAdministratorsOnly);
}

}  // namespace dorvik::admin
