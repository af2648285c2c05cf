/*
 * The program's main window: a header bar with a menu of three window actions, and below it one of
 * three screens picked from the model's signed-in user and password-change profile. The
 * constructor subscribes to the model and sends each property change to chooseScreen,
 * updateActions or updateAlert; the destructor drops that subscription and the sheet-closing one
 * and destroys any open alert. alert_ is shared by updateAlert and the dialog's response and
 * destroy handlers, so that it is null whenever no error dialog is open.
 */
#include "shell/root_window.h"

#include <adwaita.h>

#include "shell/sheet.h"
#include "shell/sign_in_views.h"
#include "shell/workspace_view.h"
#include "widgets/gtk_helpers.h"

namespace dorvik {

RootWindow::RootWindow(ShellContext context) : context_(std::move(context)) {
  set_title("Dorvik");
  set_default_size(1440, 900);
  set_size_request(960, 640);
  add_css_class("dorvik-main");

  GtkWidget* header = adw_header_bar_new();
  auto* menuButton = Gtk::make_managed<Gtk::MenuButton>();
  menuButton->set_icon_name("open-menu-symbolic");
  menuButton->set_tooltip_text("Главное меню");
  setAccessibleLabel(*menuButton, "Главное меню");
  auto menu = Gio::Menu::create();
  auto file = Gio::Menu::create();
  file->append("Открыть заказы…", "win.open-orders");
  file->append("Сохранить Excel…", "win.save-excel");
  menu->append_section(file);
  auto settings = Gio::Menu::create();
  settings->append("Настройки", "win.preferences");
  menu->append_section(settings);
  menuButton->set_menu_model(menu);
  adw_header_bar_pack_end(ADW_HEADER_BAR(header), GTK_WIDGET(menuButton->gobj()));
  gtk_window_set_titlebar(GTK_WINDOW(gobj()), header);

  // The two actions are kept so updateActions can enable and disable them; each runs its workflow
  // as a spawned asynchronous task.
  openAction_ = add_action("open-orders", [this] { async::spawn(context_.workflows->importWorkbook()); });
  saveAction_ = add_action("save-excel", [this] { async::spawn(context_.workflows->exportWorkbook("working")); });
  add_action("preferences", [this] {
    if (context_.openPreferences) context_.openPreferences(PreferencesTab::appearance);
  });

  set_child(root_);
  // Only the properties listed below affect the window; a change of user or password-change
  // profile may switch the screen and also changes which actions apply.
  connection_ = context_.model->observe([this](AppModel::Property property) {
    using P = AppModel::Property;
    switch (property) {
      case P::user:
      case P::passwordChangeProfile:
        chooseScreen();
        updateActions();
        break;
      case P::error:
        updateAlert();
        break;
      case P::busy:
      case P::geocoding:
      case P::exportingWorkbook:
      case P::planner:
      case P::generation:
        updateActions();
        break;
      default:
        break;
    }
  });
  // Whatever a sheet showed belonged to the workspace it was opened in.
  sheets_ = closeSheetsOnWorkspaceChange(*this, *context_.model);
  // The screen, the actions and the alert are set once from the model's state at construction,
  // before any change is reported.
  chooseScreen();
  updateActions();
  updateAlert();
}

RootWindow::~RootWindow() {
  connection_.disconnect();
  sheets_.disconnect();
  if (alert_) gtk_window_destroy(GTK_WINDOW(alert_));
}

void RootWindow::chooseScreen() {
  const AppModel& model = *context_.model;
  // 2 when a user is signed in, else 1 when a password change is pending, else 0: a null user with
  // a set profile gives 1, the password screen.
  int kind = !model.user().isNull() ? 2 : model.passwordChangeProfile().isNull() ? 0 : 1;
  // The sign-in screens are built afresh whenever they are entered; the workspace stays while signed in.
  if (kind == shownKind_) return;
  if (screen_) root_.remove(*screen_);
  shownKind_ = kind;
  if (kind == 0)
    screen_ = Gtk::make_managed<LoginView>(context_);
  else if (kind == 1)
    screen_ = Gtk::make_managed<RequiredPasswordView>(context_);
  else
    screen_ = Gtk::make_managed<WorkspaceView>(context_, *this);
  screen_->set_vexpand(true);
  root_.append(*screen_);
  // Only the sign-in screens reset the title; the workspace screen leaves it as it stands.
  if (kind != 2) set_title("Dorvik");
}

void RootWindow::updateActions() {
  const AppModel& model = *context_.model;
  // Opening orders needs a signed-in user and neither busy work nor geocoding in progress.
  openAction_->set_enabled(!model.user().isNull() && !model.busy() && !model.geocoding());
  // As the planner's "Экспорт": a plan with orders (read in place: orders() copies each row) that nothing changes now.
  saveAction_->set_enabled(!model.planner()["orders"].array().empty() && model.canExportPlan());
}

void RootWindow::updateAlert() {
  const auto& error = context_.model->error();
  if (!error) {
    if (alert_) {
      // alert_ is cleared before the destroy, so the destroy handler, which runs during it, finds
      // no dialog of ours to forget.
      GtkWindow* window = GTK_WINDOW(alert_);
      alert_ = nullptr;
      gtk_window_destroy(window);
    }
    return;
  }
  // An open dialog takes the new message instead of a second dialog being stacked over it.
  if (alert_) {
    adw_message_dialog_set_body(alert_, error->c_str());
    return;
  }
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(gobj()), "Не удалось завершить действие", error->c_str());
  alert_ = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_add_response(alert_, "close", "Понятно");
  adw_message_dialog_set_close_response(alert_, "close");
  adw_message_dialog_set_default_response(alert_, "close");
  // Any dismissal (the button, Escape) clears the model's error; the dialog then closes itself.
  g_signal_connect(dialog, "response", callback([](AdwMessageDialog*, const char*, gpointer self) {
                     auto* root = static_cast<RootWindow*>(self);
                     root->alert_ = nullptr;
                     root->context_.model->setError(std::nullopt);
                   }),
                   this);
  // A dialog destroyed some other way, such as with its parent, is forgotten only if alert_ still
  // points at it, so a newer dialog is kept.
  g_signal_connect(dialog, "destroy", callback([](GtkWidget* widget, gpointer self) {
                     auto* root = static_cast<RootWindow*>(self);
                     if (root->alert_ == ADW_MESSAGE_DIALOG(widget)) root->alert_ = nullptr;
                   }),
                   this);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace dorvik
