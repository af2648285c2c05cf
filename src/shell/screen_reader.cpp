#include "shell/screen_reader.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "widgets/gtk_helpers.h"

namespace dorvik {

namespace {

bool hasLabel(GtkWidget* widget) {
  return gtk_test_accessible_has_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
}
bool hasLabelledBy(GtkWidget* widget) {
  return gtk_test_accessible_has_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
}
void label(GtkWidget* widget, const char* text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
}

// Reads `labels` (the first four different texts) as the name of `widget`, following their texts as they change.
void labelledBy(GtkWidget* widget, const std::vector<GtkWidget*>& labels) {
  std::vector<GtkWidget*> l;
  for (GtkWidget* shown : labels) {
    bool again = false;
    for (GtkWidget* kept : l) again = again || g_strcmp0(gtk_label_get_text(GTK_LABEL(kept)), gtk_label_get_text(GTK_LABEL(shown))) == 0;
    if (!again) l.push_back(shown);
  }
  constexpr auto by = GTK_ACCESSIBLE_RELATION_LABELLED_BY;
  auto* a = GTK_ACCESSIBLE(widget);
  switch (l.size()) {
    case 0: break;
    case 1: gtk_accessible_update_relation(a, by, l[0], nullptr, -1); break;
    case 2: gtk_accessible_update_relation(a, by, l[0], l[1], nullptr, -1); break;
    case 3: gtk_accessible_update_relation(a, by, l[0], l[1], l[2], nullptr, -1); break;
    default: gtk_accessible_update_relation(a, by, l[0], l[1], l[2], l[3], nullptr, -1); break;
  }
}

// What a table, a list or a pane belongs to: the name given to it or to its content, else to the nearest part
// around it that has one (a form group's title), else the title of its window (the sheet, or the page shown).
std::string belongsTo(GtkWidget* widget) {
  for (GtkWidget* inner = widget; inner; inner = gtk_widget_get_first_child(inner))
    if (const char* given = givenAccessibleName(inner)) return given;
  for (GtkWidget* up = widget; up; up = gtk_widget_get_parent(up)) {
    if (const char* given = givenAccessibleName(up)) return given;
    if (GTK_IS_POPOVER(up) && gtk_widget_get_parent(up)) {
      // The list of a drop-down or a combo row: the choices of the control that opens it.
      for (GtkWidget* owner = gtk_widget_get_parent(up); owner; owner = gtk_widget_get_parent(owner)) {
        const char* title = givenAccessibleName(owner);
        if (!title && ADW_IS_PREFERENCES_ROW(owner)) title = adw_preferences_row_get_title(ADW_PREFERENCES_ROW(owner));
        if (title && *title) return std::string("Варианты: ") + title;
        if (ADW_IS_PREFERENCES_ROW(owner) || GTK_IS_DROP_DOWN(owner)) break;
      }
    }
    if (ADW_IS_PREFERENCES_GROUP(up)) {
      const char* title = adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(up));
      if (title && *title) return title;
    }
  }
  GtkRoot* root = gtk_widget_get_root(widget);
  const char* title = GTK_IS_WINDOW(root) ? gtk_window_get_title(GTK_WINDOW(root)) : nullptr;
  return title ? title : "";
}

bool isContainer(GtkAccessibleRole role) {
  switch (role) {
    case GTK_ACCESSIBLE_ROLE_GRID:
    case GTK_ACCESSIBLE_ROLE_GROUP:
    case GTK_ACCESSIBLE_ROLE_LIST:
    case GTK_ACCESSIBLE_ROLE_LIST_BOX:
    case GTK_ACCESSIBLE_ROLE_TREE_GRID:
    case GTK_ACCESSIBLE_ROLE_GENERIC:
      return true;
    default:
      return false;
  }
}

// The text input of a form row (AdwEntryRow, AdwPasswordEntryRow): GTK leaves it out of the tree and reports its
// focus on the box around it, which is never focused itself, so the row reads as nothing while the user types. The
// input stands in the tree as a text field named by the row's title instead (a secret field's input still answers
// with masking characters).
void showRowInput(GtkWidget* input) {
  GtkWidget* row = gtk_widget_get_ancestor(input, ADW_TYPE_ENTRY_ROW);
  if (!row || gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(input)) != GTK_ACCESSIBLE_ROLE_NONE) return;
  g_object_set(input, "accessible-role", GTK_ACCESSIBLE_ROLE_TEXT_BOX, nullptr);
  const auto title = [](GObject* row, GParamSpec*, gpointer input) {
    label(GTK_WIDGET(input), adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)));
  };
  title(G_OBJECT(row), nullptr, input);
  g_signal_connect_object(row, "notify::title", callback(+title), input, GConnectFlags(0));
}

// A form row's text input is the one object of the field that takes the focus: the row passes the focus on to it
// (its own "grab focus" does), so a screen reader does not meet the field twice, once as the row and once as its
// text.
void focusOnlyInput(GtkWidget* input) {
  GtkWidget* row = gtk_widget_get_ancestor(input, ADW_TYPE_ENTRY_ROW);
  if (row && gtk_widget_get_focusable(row)) gtk_widget_set_focusable(row, FALSE);
}

// Whether the focus can reach `widget`: neither it nor a part around it keeps the focus out.
bool focusCanEnter(GtkWidget* widget) {
  for (GtkWidget* up = widget; up; up = gtk_widget_get_parent(up))
    if (!gtk_widget_get_can_focus(up)) return false;
  return true;
}

// Whether something inside `widget` (not itself) takes the focus.
bool holdsFocusable(GtkWidget* widget) {
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if ((gtk_widget_get_focusable(child) && gtk_widget_get_can_focus(child)) || holdsFocusable(child)) return true;
  return false;
}

bool holdsList(GtkWidget* widget) {
  if (GTK_IS_COLUMN_VIEW(widget) || GTK_IS_LIST_VIEW(widget)) return true;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (!GTK_IS_POPOVER(child) && holdsList(child)) return true;
  return false;
}

// A row that a switch or a check box of its own turns on and off (a preference row) is one object that takes the
// focus: the row, which toggles it when activated and tells its state, so that a screen reader does not meet the
// setting twice under one name, as the row and as its switch.
bool isToggle(GtkWidget* widget) { return widget && (GTK_IS_SWITCH(widget) || GTK_IS_CHECK_BUTTON(widget)); }
bool toggleOn(GtkWidget* widget) {
  return GTK_IS_SWITCH(widget) ? gtk_switch_get_active(GTK_SWITCH(widget))
                               : gtk_check_button_get_active(GTK_CHECK_BUTTON(widget));
}
void focusOnlyRow(GtkWidget* row) {
  GtkWidget* toggle = adw_action_row_get_activatable_widget(ADW_ACTION_ROW(row));
  if (!isToggle(toggle) || g_object_get_data(G_OBJECT(row), "dorvik-toggle-row")) return;
  g_object_set_data(G_OBJECT(row), "dorvik-toggle-row", toggle);
  gtk_widget_set_focusable(toggle, FALSE);
  const auto state = [](GObject* toggle, GParamSpec*, gpointer row) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_CHECKED,
                                toggleOn(GTK_WIDGET(toggle)) ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
  };
  state(G_OBJECT(toggle), nullptr, row);
  g_signal_connect_object(toggle, "notify::active", callback(+state), row, GConnectFlags(0));
}

// What a menu is for, as its owner says it: a menu button's menu reads the button's name ("Экспорт"), a table's
// context menu "Действия со строкой" (the table names the row when it opens the menu), any other the title of its
// window.
std::string menuPurpose(GtkWidget* menu) {
  GtkWidget* owner = gtk_widget_get_parent(menu);
  if (owner && GTK_IS_MENU_BUTTON(owner)) {
    if (const char* given = givenAccessibleName(owner)) return given;
    const char* tip = gtk_widget_get_tooltip_text(owner);
    if (tip && *tip) return tip;
    const std::string shown = shownText(owner);
    if (!shown.empty()) return shown;
  }
  if (owner && holdsList(owner)) return "Действия со строкой";
  GtkRoot* root = owner ? gtk_widget_get_root(owner) : nullptr;
  const char* title = GTK_IS_WINDOW(root) ? gtk_window_get_title(GTK_WINDOW(root)) : nullptr;
  return title && *title ? std::string("Меню: ") + title : "Меню";
}

// A selectable label takes the focus only while it has a text to select: empty, it is a stop that reads nothing.
void focusWhileSelectable(GtkLabel* text, GParamSpec* = nullptr, gpointer = nullptr) {
  gtk_widget_set_focusable(GTK_WIDGET(text), gtk_label_get_selectable(text) && *gtk_label_get_text(text));
}

// Whether a screen reader is told the widget takes the focus: a field (an entry, a search field) does when the
// text input inside it does.
bool takesFocus(GtkWidget* widget) {
  if (gtk_widget_get_focusable(widget)) return true;
  if (!GTK_IS_EDITABLE(widget)) return false;
  GtkEditable* input = gtk_editable_get_delegate(GTK_EDITABLE(widget));
  return input && GTK_WIDGET(input) != widget && gtk_widget_get_focusable(GTK_WIDGET(input));
}

void name(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU(widget)) {
    // GTK reads a menu without a name by its class ("GtkPopoverMenu").
    if (!hasLabel(widget)) label(widget, menuPurpose(widget).c_str());
    return;
  }
  if (ADW_IS_ACTION_ROW(widget)) focusOnlyRow(widget);
  if (gtk_widget_get_focusable(widget) && !focusCanEnter(widget)) {
    // Inside a part the focus never enters (the shown choice of a combo row): not a stop a screen reader is told of.
    gtk_widget_set_focusable(widget, FALSE);
    return;
  }
  if (GTK_IS_SCROLLED_WINDOW(widget) && gtk_widget_get_focusable(widget) && holdsFocusable(widget)) {
    // A pane takes the focus itself only when nothing in it can: else a screen reader meets what it holds twice,
    // as the pane and as the list or text inside, under one name.
    gtk_widget_set_focusable(widget, FALSE);
    return;
  }
  if (GTK_IS_LABEL(widget)) {
    // A label that never held a text reads as its class (an empty table cell).
    if (!hasLabel(widget)) label(widget, gtk_label_get_text(GTK_LABEL(widget)));
    if (gtk_label_get_selectable(GTK_LABEL(widget)) && !g_object_get_data(G_OBJECT(widget), "dorvik-selectable")) {
      g_object_set_data(G_OBJECT(widget), "dorvik-selectable", widget);
      for (const char* signal : {"notify::label", "notify::selectable"})
        g_signal_connect(widget, signal, callback(+[](GtkLabel* text, GParamSpec*, gpointer) { focusWhileSelectable(text); }), nullptr);
      focusWhileSelectable(GTK_LABEL(widget));
    }
    return;
  }
  if (GTK_IS_TEXT(widget)) {
    showRowInput(widget);
    focusOnlyInput(widget);
  }
  if (!takesFocus(widget)) return;
  const GtkAccessibleRole role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget));
  if (role == GTK_ACCESSIBLE_ROLE_NONE || role == GTK_ACCESSIBLE_ROLE_PRESENTATION) return;

  // The button of a menu button or a drop-down reads the name of the control around it.
  GtkWidget* parent = gtk_widget_get_parent(widget);
  const bool inner = parent && GTK_IS_BUTTON(widget) && (GTK_IS_MENU_BUTTON(parent) || GTK_IS_DROP_DOWN(parent));
  if (inner && (givenAccessibleName(parent) || hasLabel(parent))) return;
  if (!inner && hasLabel(widget)) {
    if (hasLabelledBy(widget)) gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    return;
  }
  if (GTK_IS_SEARCH_ENTRY(widget)) {
    // A search field reads what it searches, or that it searches (a window's own search bar is labelled by
    // nothing shown).
    char* placeholder = nullptr;
    g_object_get(widget, "placeholder-text", &placeholder, nullptr);
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    label(widget, placeholder && *placeholder ? placeholder : "Поиск");
    g_free(placeholder);
    return;
  }
  if (!inner && hasLabelledBy(widget)) {
    // A list or pane labelled by a title its group does not show reads as its class: it reads what it belongs to
    // (or, in a window without a title, what it shows).
    if (!isContainer(role)) return;
    const std::string context = belongsTo(widget);
    std::vector<GtkWidget*> labels;
    if (context.empty()) shownLabels(widget, labels);
    if (context.empty() && labels.empty()) return;
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    if (!context.empty())
      label(widget, context.c_str());
    else
      labelledBy(widget, labels);
    return;
  }

  std::vector<GtkWidget*> labels;
  shownLabels(widget, labels);
  // A table, a list or a pane reads what it belongs to; what it shows is read as the user moves in it.
  const std::string context = isContainer(role) ? belongsTo(widget) : "";
  const char* tip = gtk_widget_get_tooltip_text(inner ? parent : widget);
  if (!tip) tip = gtk_widget_get_tooltip_text(widget);
  const char* placeholder = nullptr;
  if (GTK_IS_ENTRY(widget) || GTK_IS_TEXT(widget)) g_object_get(widget, "placeholder-text", &placeholder, nullptr);
  if (!context.empty())
    label(widget, context.c_str());
  else if (!labels.empty())
    labelledBy(widget, labels);
  else if (tip && *tip)
    label(widget, tip);
  else if (placeholder && *placeholder)
    label(widget, placeholder);
  else if (GTK_IS_PANED(widget))
    label(widget, "Граница областей");
  else if (role == GTK_ACCESSIBLE_ROLE_LIST_ITEM || role == GTK_ACCESSIBLE_ROLE_ROW || role == GTK_ACCESSIBLE_ROLE_WIDGET)
    label(widget, belongsTo(widget).c_str());
  g_free(const_cast<char*>(placeholder));
}

// What is in the tree but not shown (a stack's other pages, a search bar not revealed) is named too: a screen
// reader walks it. A child that is mapped has been named already: "map" runs its class handler, which maps the
// children, before the hook, so the hook sees a widget after its children, and walking them again would make
// every map cost the depth of the tree over again.
void nameAll(GtkWidget* widget) {
  name(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (gtk_widget_get_visible(child) && !gtk_widget_get_mapped(child)) nameAll(child);
}

gboolean mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  nameAll(GTK_WIDGET(g_value_get_object(&values[0])));
  return TRUE;
}

}  // namespace

void nameControlsForScreenReaders() {
  static bool done = false;
  if (done) return;
  done = true;
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, mapped, nullptr, nullptr);
}

}  // namespace dorvik
