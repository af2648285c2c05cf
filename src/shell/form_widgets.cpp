/*
 * Builds preference-group rows that edit a JSONValue member by member and binds each widget's
 * change signal back to that value. addValueFields makes one row per FieldSpec according to its
 * kind, connects a handler carrying a heap Binding that is freed with the handler, and records
 * field and widget in ValueFieldRows. refresh writes a member back into the matching widgets while
 * the shared quiet flag stops the handlers from writing it into the value again; showIssue marks
 * one field and inserts its message, kept in Shown so the next call removes it. The rest are small
 * builders for rows, labels, long-text fields, buttons and an editor footer.
 */
#include "shell/form_widgets.h"

#include <adwaita.h>

#include "shell/secret_field.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik {

namespace {
// What each change handler needs: the value it writes into, the field's spec, and the quiet flag
// shared with its ValueFieldRows.
struct Binding {
  std::shared_ptr<JSONValue> value;
  FieldSpec field;
  std::shared_ptr<bool> quiet;  // set while the row shows the object's own member again
};

// Destroy notify for g_signal_connect_data: the Binding lives exactly as long as its handler.
void destroyBinding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }
}  // namespace

// Updates every row whose key matches. Setting a widget's text or state emits its changed or
// toggled signal, so quiet_ is raised for the whole loop and the handlers return early instead of
// writing the value back into itself.
void ValueFieldRows::refresh(const JSONValue& value, std::string_view key) const {
  *quiet_ = true;
  for (const Row& row : rows_) {
    if (row.field.key != key) continue;
    switch (row.field.kind) {
      case FieldSpec::Kind::toggle:
        gtk_check_button_set_active(GTK_CHECK_BUTTON(row.widget), ValueFields::flag(value, row.field));
        break;
      case FieldSpec::Kind::longText:
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(row.widget)),
                                 ValueFields::text(value, row.field).c_str(), -1);
        break;
      // Text, number and secret rows are all editables.
      default:
        gtk_editable_set_text(GTK_EDITABLE(row.widget), ValueFields::text(value, row.field).c_str());
        break;
    }
  }
  *quiet_ = false;
}

std::vector<GtkWidget*> ValueFieldRows::widgets() const {
  std::vector<GtkWidget*> out;
  for (const Row& row : rows_) out.push_back(row.widget);
  return out;
}

namespace {
// What takes the focus in a field: a form row's text input, else the field itself.
GtkWidget* focusTarget(GtkWidget* field) {
  GtkEditable* input = GTK_IS_EDITABLE(field) ? gtk_editable_get_delegate(GTK_EDITABLE(field)) : nullptr;
  return input ? GTK_WIDGET(input) : field;
}
}  // namespace

// The field marked and the message under it, held weakly: the form may go first.
struct ValueFieldRows::Shown {
  GtkWidget* field = nullptr;
  GtkWidget* note = nullptr;
  // The weak pointer nulls the slot when the widget is finalized, so clear never touches a freed
  // widget.
  void hold(GtkWidget*& slot, GtkWidget* widget) {
    slot = widget;
    if (widget) g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&slot));
  }
  void clear() {
    if (field) {
      gtk_widget_remove_css_class(field, "error");
      gtk_accessible_reset_property(GTK_ACCESSIBLE(focusTarget(field)), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
      // Removed before the slot is zeroed; otherwise GLib would still write to it when the widget
      // goes.
      g_object_remove_weak_pointer(G_OBJECT(field), reinterpret_cast<gpointer*>(&field));
    }
    if (note) {
      GtkWidget* gone = note;
      // The weak pointer is dropped before the note leaves its parent, since removing it may
      // finalize it; `gone` keeps the pointer for the removal.
      g_object_remove_weak_pointer(G_OBJECT(note), reinterpret_cast<gpointer*>(&note));
      GtkWidget* list = gtk_widget_get_parent(gone);
      if (GTK_IS_LIST_BOX(list)) gtk_list_box_remove(GTK_LIST_BOX(list), gone);
      else if (GTK_IS_BOX(list)) gtk_box_remove(GTK_BOX(list), gone);
    }
    field = note = nullptr;
  }
  ~Shown() { clear(); }
};

// Returns false when this set of rows was not made by addValueFields (no shown_). Any earlier
// issue is cleared first, so at most one is shown at a time, and an empty issue only clears. Only
// the first row with the key is marked. The result is true only when a message widget was placed;
// the field is marked even when it was not.
bool ValueFieldRows::showIssue(const std::optional<FieldIssue>& issue) const {
  if (!shown_) return false;
  shown_->clear();
  if (!issue) return false;
  for (const Row& row : rows_) {
    if (row.field.key != issue->key) continue;
    // A form row gets the message as a row under it; a long text, under its editor.
    GtkWidget* field = row.widget;
    GtkWidget* parent = gtk_widget_get_parent(field);
    GtkWidget* note = nullptr;
    if (GTK_IS_LIST_BOX(parent)) {
      note = noteRow(issue->message, false);
      // Inserted at the row's index plus one, directly below it in the list.
      gtk_list_box_insert(GTK_LIST_BOX(parent), note, gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(field)) + 1);
    } else if (GtkWidget* column = gtk_widget_get_ancestor(field, GTK_TYPE_BOX)) {
      note = noteLabel(issue->message, false);
      gtk_box_append(GTK_BOX(column), note);
    }
    if (note) gtk_widget_add_css_class(note, "error");
    gtk_widget_add_css_class(field, "error");
    // The description goes on the input that takes the focus, so a screen reader reads the message
    // with it; Shown::clear resets it.
    gtk_accessible_update_property(GTK_ACCESSIBLE(focusTarget(field)), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, issue->message.c_str(), -1);
    shown_->hold(shown_->field, field);
    shown_->hold(shown_->note, note);
    return note != nullptr;
  }
  return false;
}

ValueFieldRows addValueFields(AdwPreferencesGroup* group, const std::vector<FieldSpec>& fields,
                              std::shared_ptr<JSONValue> value) {
  ValueFieldRows made;
  // Only rows made here can show issues.
  made.shown_ = std::make_shared<ValueFieldRows::Shown>();
  // Every Binding copies this same pointer, so refresh's flag silences all the handlers, and the
  // flag outlives this object while the widgets live.
  const std::shared_ptr<bool>& quiet = made.quiet_;
  for (const FieldSpec& field : fields) {
    switch (field.kind) {
      case FieldSpec::Kind::toggle: {
        GtkWidget* toggle = gtk_check_button_new_with_label(field.title.c_str());
        // Initial state is set before the handler is connected, so it is not written back into the
        // value.
        gtk_check_button_set_active(GTK_CHECK_BUTTON(toggle), ValueFields::flag(*value, field));
        g_signal_connect_data(toggle, "toggled", callback([](GtkCheckButton* button, gpointer data) {
                                auto* b = static_cast<Binding*>(data);
                                if (*b->quiet) return;
                                ValueFields::setFlag(*b->value, b->field, gtk_check_button_get_active(button));
                              }),
                              new Binding{value, field, quiet}, destroyBinding, GConnectFlags(0));
        adw_preferences_group_add(group, toggle);
        made.rows_.push_back({field, toggle});
        break;
      }
      case FieldSpec::Kind::longText: {
        LongTextField longText = longTextField(field.title);
        // The row records the text view, so refresh and showIssue work on the editor; the column
        // is what joins the group.
        GtkWidget* editor = GTK_WIDGET(longText.editor->gobj());
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor));
        gtk_text_buffer_set_text(buffer, ValueFields::text(*value, field).c_str(), -1);
        g_signal_connect_data(buffer, "changed", callback([](GtkTextBuffer* b, gpointer data) {
                                auto* binding = static_cast<Binding*>(data);
                                if (*binding->quiet) return;
                                GtkTextIter start, end;
                                gtk_text_buffer_get_bounds(b, &start, &end);
                                // Hidden characters are left out; the copy is freed once stored.
                                gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
                                ValueFields::setText(*binding->value, binding->field, text);
                                g_free(text);
                              }),
                              new Binding{value, field, quiet}, destroyBinding, GConnectFlags(0));
        adw_preferences_group_add(group, GTK_WIDGET(longText.column->gobj()));
        made.rows_.push_back({field, editor});
        break;
      }
      case FieldSpec::Kind::text:
      case FieldSpec::Kind::number:
      case FieldSpec::Kind::secret: {
        GtkWidget* row = field.kind == FieldSpec::Kind::secret ? adw_password_entry_row_new() : adw_entry_row_new();
        if (field.kind == FieldSpec::Kind::secret) keepSecret(row);
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), field.title.c_str());
        // Return in the field presses the window's default button (an editor's save).
        if (ADW_IS_ENTRY_ROW(row)) adw_entry_row_set_activates_default(ADW_ENTRY_ROW(row), TRUE);
        // Set before connecting, for the same reason as the toggle.
        gtk_editable_set_text(GTK_EDITABLE(row), ValueFields::text(*value, field).c_str());
        g_signal_connect_data(row, "changed", callback([](GtkEditable* editable, gpointer data) {
                                auto* b = static_cast<Binding*>(data);
                                if (*b->quiet) return;
                                ValueFields::setText(*b->value, b->field, secretText(GTK_WIDGET(editable)));
                              }),
                              new Binding{value, field, quiet}, destroyBinding, GConnectFlags(0));
        adw_preferences_group_add(group, row);
        made.rows_.push_back({field, row});
        break;
      }
    }
  }
  return made;
}

// A plain message row: it cannot be activated or focused, and its text is also its accessible
// label.
GtkWidget* noteRow(const std::string& text, bool secondary) {
  GtkWidget* row = adw_preferences_row_new();
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), noteLabel(text, secondary));
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
  gtk_widget_set_focusable(row, FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), text.c_str());  // what the row is found by
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
  return row;
}

// Wraps and starts at the leading edge; `secondary` dims it.
GtkWidget* noteLabel(const std::string& text, bool secondary) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_top(label, 10);
  gtk_widget_set_margin_bottom(label, 10);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  if (secondary) gtk_widget_add_css_class(label, "dim-label");
  return label;
}

// `value`, when not null, receives the label so the caller can change its text later; the label
// can be selected and copied.
GtkWidget* valueRow(const std::string& title, const std::string& text, GtkWidget** value) {
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, "dim-label");
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), label);
  if (value) *value = label;
  return row;
}

// The prefix icon appears only with a non-empty name; a trailing go-next icon shows the row leads
// somewhere.
GtkWidget* linkRow(const std::string& title, const std::string& iconName, std::function<void()> activated) {
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
  if (!iconName.empty()) adw_action_row_add_prefix(ADW_ACTION_ROW(row), gtk_image_new_from_icon_name(iconName.c_str()));
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), gtk_image_new_from_icon_name("go-next-symbolic"));
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
  // Moved to the heap and deleted by the closure's destroy notify when the handler goes.
  auto* handler = new std::function<void()>(std::move(activated));
  g_signal_connect_data(
      row, "activated", callback([](AdwActionRow*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
      handler, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
  return row;
}

LongTextField longTextField(const std::string& title) {
  LongTextField made;
  made.column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  made.column->set_margin_top(6);
  auto* caption = Gtk::make_managed<Gtk::Label>(title);
  caption->set_xalign(0);
  caption->add_css_class("caption");
  caption->add_css_class("dim-label");
  made.editor = Gtk::make_managed<Gtk::TextView>();
  made.editor->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  // Tab moves the focus on instead of inserting a tab.
  made.editor->set_accepts_tab(false);
  // A long text scrolls inside its field: the field grows with the text up to a few lines, never the sheet.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // With natural height propagated, the field grows with its text from 85 to 200 pixels and
  // scrolls beyond that.
  scroll->set_min_content_height(85);
  scroll->set_max_content_height(200);
  scroll->set_propagate_natural_height(true);
  scroll->set_child(*made.editor);
  scroll->add_css_class("card");
  // The text keeps the inset of the entry rows instead of touching the card's edge.
  made.editor->set_left_margin(12);
  made.editor->set_right_margin(12);
  made.editor->set_top_margin(10);
  made.editor->set_bottom_margin(10);
  setAccessibleLabel(*made.editor, title);
  made.column->append(*caption);
  made.column->append(*scroll);
  return made;
}

// The expanding spacer pushes Cancel and Save to the trailing edge. Cancel and Escape call
// `dismiss` when it is set; the button and Return call `save` only when it is set and the footer
// is not busy.
EditorFooter::EditorFooter(const std::string& title, std::function<void()> save, std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), save_(std::move(save)), dismiss_(std::move(dismiss)) {
  set_margin(20);
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  append(*space);
  append(cancel_);
  saveButton_.set_label(title);
  saveButton_.add_css_class("suggested-action");
  append(saveButton_);
  cancel_.signal_clicked().connect([this] {
    if (dismiss_) dismiss_();
  });
  saveButton_.signal_clicked().connect([this] {
    if (!busy_ && save_) save_();
  });
  // The save button is its window's default: Return in a field of the form presses it (unless it is busy).
  makeDefaultOnMap(saveButton_);
  auto controller = Gtk::ShortcutController::create();
  // Global scope: Escape and Return are handled for key presses anywhere in the footer's window.
  controller->set_scope(Gtk::ShortcutScope::GLOBAL);
  controller->add_shortcut(
      Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                            Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                              if (dismiss_) dismiss_();
                              return true;
                            })));
  controller->add_shortcut(
      Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Return),
                            Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                              // Returning false leaves Return unhandled, so it goes on to other
                              // handlers while busy or without a save.
                              if (busy_ || !save_) return false;
                              save_();
                              return true;
                            })));
  add_controller(controller);
}

// busy_ also blocks the click handler and the Return shortcut, not only the button.
void EditorFooter::setBusy(bool busy) {
  busy_ = busy;
  saveButton_.set_sensitive(!busy);
}

Gtk::Button* symbolButton(const std::string& title, const std::string& symbol) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  GtkWidget* content = adw_button_content_new();
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), std::string(symbolIcon(symbol)).c_str());
  adw_button_content_set_label(ADW_BUTTON_CONTENT(content), title.c_str());
  gtk_button_set_child(button->gobj(), content);
  return button;
}

}  // namespace dorvik
