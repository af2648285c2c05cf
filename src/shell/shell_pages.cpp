/*
 * Builds three shell pages from libadwaita preference groups: a static help page, a workspace
 * settings page and a courier application settings page. Each view lays out its rows through Form,
 * observes the application model (the courier page also observes its own ScreenData), and
 * recomputes which buttons are enabled in update() after every change. Long actions run as spawned
 * async tasks that take copies of the context and a weak link to the view, and touch the view only
 * when lockView still yields it. The workspace page keeps its own depot choice and planning
 * parameters, following the model only where the user has not edited them.
 */
#include "shell/shell_pages.h"

#include <adwaita.h>

#include "core/api/failure.h"
#include "shell/form_widgets.h"
#include "shell/screen_notice.h"
#include "shell/toolkit/courier_settings.h"
#include "shell/toolkit/form.h"
#include "shell/toolkit/shell_rules.h"
#include "shell/toolkit/workspace_settings.h"
#include "widgets/gtk_helpers.h"

namespace dorvik {

namespace {

// A scrollable grouped form: a preferences page whose groups are added by the screen.
struct Form {
  // The outer box that callers append; it is managed, so the container it is added to owns it and
  // the page inside it.
  Gtk::Box* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  // The page scrolls its groups; vexpand lets it fill the height of the root box.
  AdwPreferencesPage* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
  Form() {
    gtk_widget_set_vexpand(GTK_WIDGET(page), TRUE);
    gtk_box_append(root->gobj(), GTK_WIDGET(page));
  }
  // Groups appear in the order of the calls; a null title leaves the group untitled.
  AdwPreferencesGroup* group(const char* title) {
    auto* g = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    if (title) adw_preferences_group_set_title(g, title);
    adw_preferences_page_add(page, g);
    return g;
  }
};

// Two overloads, so both gtkmm widgets and raw GTK widgets can be added to a group.
void add(AdwPreferencesGroup* group, Gtk::Widget& widget) { adw_preferences_group_add(group, widget.gobj()); }
void add(AdwPreferencesGroup* group, GtkWidget* widget) { adw_preferences_group_add(group, widget); }

// A start-aligned button with a 6-pixel top margin, appended as the last row of the group; the
// returned pointer is owned by the group.
Gtk::Button* buttonRow(AdwPreferencesGroup* group, const char* title) {
  auto* button = Gtk::make_managed<Gtk::Button>(title);
  button->set_halign(Gtk::Align::START);
  button->set_margin_top(6);
  add(group, *button);
  return button;
}

// The workspace settings page. It follows the model: the depot list, the current depot, the account and the
// planning parameters fill in as the workspace loads or changes, except what the user has changed on the page.
class WorkspaceSettingsView : public Gtk::Box {
 public:
  // Builds all rows first, then connects the handlers, and only then calls followUser,
  // followPlanner and update, so the first state shown already comes from the model.
  explicit WorkspaceSettingsView(ShellContext context)
      : Gtk::Box(Gtk::Orientation::VERTICAL), context_(std::move(context)) {
    Form form;
    append(*form.root);
    form.root->set_vexpand(true);

    AdwPreferencesGroup* depotGroup = form.group("Рабочий склад");
    depotRow_ = adw_combo_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(depotRow_), "Склад");
    // Replacing the model in fillDepots also emits this signal, so it is ignored while
    // fillingDepots_ is set. Index 0 is the placeholder, mapped to "" in depotIds_; with depotIds_
    // {"", "a", "b"}, picking index 2 sets depot_ to "b".
    g_signal_connect(depotRow_, "notify::selected", callback([](GObject* row, GParamSpec*, gpointer self) {
                       auto* view = static_cast<WorkspaceSettingsView*>(self);
                       if (view->fillingDepots_) return;
                       guint index = adw_combo_row_get_selected(ADW_COMBO_ROW(row));
                       view->depot_ = index < view->depotIds_.size() ? view->depotIds_[index] : "";
                       view->update();
                     }),
                     this);
    add(depotGroup, depotRow_);
    switchButton_ = buttonRow(depotGroup, "Переключить склад");
    add(depotGroup, noteLabel("Планирование, адреса и история сохраняются отдельно для каждого склада."));
    refreshButton_ = buttonRow(depotGroup, "Обновить справочники");

    AdwPreferencesGroup* routing = form.group("Расчёт маршрутов");
    // The rows edit the JSON that config_ points to, the same object apply() checks and
    // followPlanner refreshes.
    configRows_ = addValueFields(routing, WorkspaceSettings::planningFields(), config_);
    applyButton_ = buttonRow(routing, "Применить к планированию");

    AdwPreferencesGroup* look = form.group("Оформление и подключение");
    add(look, linkRow("Цвета, размер текста и адрес сервера", "applications-graphics-symbolic", [this] {
          if (context_.openPreferences) context_.openPreferences(PreferencesTab::appearance);
        }));
    add(look, linkRow("Карты и геокодирование", "", [this] { context_.model->setPage(PanelPage::integrations); }));
    add(look, valueRow("Аккаунт", "", &account_));
    add(look, valueRow("Сборка", WorkspaceSettings::buildText()));

    // The red line closes the form, inside its scrolled area, so it never lies over a row or a button.
    issueGroup_ = GTK_WIDGET(form.group(nullptr));
    issue_.add_css_class("error");
    issue_.set_wrap(true);
    issue_.set_xalign(0);
    issue_.set_selectable(true);
    add(ADW_PREFERENCES_GROUP(issueGroup_), issue_);
    // Hidden until showIssue is given a text.
    gtk_widget_set_visible(issueGroup_, FALSE);

    // The task gets copies of the context and of depot_, so changing the picker after the click
    // does not change the request.
    switchButton_->signal_clicked().connect([this] { async::spawn(runSwitch(link_.weak(), context_, depot_)); });
    refreshButton_->signal_clicked().connect([this] { async::spawn(context_.workflows->refreshReferenceData()); });
    applyButton_->signal_clicked().connect([this] { apply(); });
    // The observer lives as long as connection_, and so only as long as the view.
    connection_ = context_.model->observe([this](AppModel::Property p) { modelChanged(p); });
    followUser();
    followPlanner();
    update();
  }

 private:
  // Every property ends in update(); the depot options are rebuilt on depots, and also on user
  // through followUser.
  void modelChanged(AppModel::Property p) {
    using P = AppModel::Property;
    if (p == P::user) followUser();
    if (p == P::depots) fillDepots();
    if (p == P::planner) followPlanner();
    update();
  }

  // The picker starts on the user's depot and moves with it until the user picks another one.
  void followUser() {
    const JSONValue& user = context_.model->user();
    const std::string fresh = user["depotId"].string();
    // The picker follows only when the user has not moved it: with shownDepot_ "a" and depot_ "a",
    // a new user depot "b" sets depot_ to "b"; if the user had picked "c", depot_ stays "c".
    if (depot_ == shownDepot_ || depot_ == fresh) depot_ = fresh;
    shownDepot_ = fresh;
    // account_ is the value label that valueRow handed back through its pointer argument.
    gtk_label_set_text(GTK_LABEL(account_), user["fullName"].string().c_str());
    fillDepots();
  }

  // The options of the picker from the model's depot list, the chosen depot selected when it is among them.
  void fillDepots() {
    GtkStringList* names = gtk_string_list_new(nullptr);
    gtk_string_list_append(names, "Выберите склад");
    // Entry 0 is the placeholder, mapped to "", so depotIds_ stays parallel to the names list.
    depotIds_.assign(1, "");
    guint selected = 0;
    for (const Record& record : context_.model->depots()) {
      gtk_string_list_append(names, record.value["name"].string().c_str());
      depotIds_.push_back(record.id());
      // The index counts the placeholder: the first depot in the list is index 1.
      if (!depot_.empty() && record.id() == depot_) selected = static_cast<guint>(depotIds_.size() - 1);
    }
    // A picked depot that left the list is no longer a choice; the user's own depot is kept for when it arrives.
    if (selected == 0 && depot_ != shownDepot_) depot_.clear();
    // Setting the model and the selection both emit notify::selected; without the flag the handler
    // would overwrite depot_ with whatever the fresh list selects.
    fillingDepots_ = true;
    adw_combo_row_set_model(ADW_COMBO_ROW(depotRow_), G_LIST_MODEL(names));
    adw_combo_row_set_selected(ADW_COMBO_ROW(depotRow_), selected);
    fillingDepots_ = false;
    // The combo row keeps its own reference to the list; this drops the one gtk_string_list_new
    // returned.
    g_object_unref(names);
  }

  // For each key that ValueFields::follow reports, given the edited parameters, the ones last
  // followed and the model's current ones, the row is redrawn from config_; shownConfig_ then
  // records what was followed.
  void followPlanner() {
    const JSONValue& fresh = context_.model->planner()["config"];
    for (const std::string& key :
         ValueFields::follow(*config_, shownConfig_, fresh, WorkspaceSettings::planningFields()))
      configRows_.refresh(*config_, key);
    shownConfig_ = fresh;
  }

  // Each button's sensitivity comes from a WorkspaceSettings rule fed with the picker's value and
  // the model's busy, geocoding, preview and server-write state.
  void update() {
    const AppModel& model = *context_.model;
    switchButton_->set_sensitive(WorkspaceSettings::canSwitchDepot(depot_, model.user(), model.busy(),
                                                                   model.geocoding(), model.canWriteServer()));
    refreshButton_->set_sensitive(WorkspaceSettings::canRefreshReferenceData(model.preview(), model.busy()));
    applyButton_->set_sensitive(WorkspaceSettings::canApply(model.busy(), model.geocoding()));
  }

  // A text shows the red line and scrolls to it; nullopt empties and hides it.
  void showIssue(std::optional<std::string> text) {
    issue_.set_text(text.value_or(""));
    gtk_widget_set_visible(issueGroup_, text.has_value());
    if (text) scrollIntoView(issueGroup_);
  }

  // config_ is checked before anything is sent: if checked throws, the failure is shown and no
  // task starts. The previous issue is cleared as soon as the task is spawned, not when it
  // finishes.
  void apply() {
    JSONValue value;
    try {
      value = WorkspaceSettings::checked(*config_);
    } catch (...) {
      showIssue(failureText(std::current_exception()));
      return;
    }
    async::spawn(runApply(context_, std::move(value)));
    showIssue(std::nullopt);
  }

  // Static and holding its own copy of the context, so it does not depend on the view; the status
  // is set only when mutate reports success.
  static async::Task<void> runApply(ShellContext context, JSONValue value) {
    bool applied = co_await context.workflows->mutate("config", std::move(value));
    if (applied) context.model->setStatus("Параметры сохранены. Пересчитайте маршруты.");
  }

  // On success failure stays empty, so showIssue hides any earlier red line; the result reaches
  // the page only if the view still exists.
  static async::Task<void> runSwitch(std::weak_ptr<WorkspaceSettingsView*> view, ShellContext context,
                                     std::string depot) {
    std::optional<std::string> failure;
    try {
      co_await context.workflows->switchDepot(std::move(depot));
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    if (auto* self = lockView(view)) self->showIssue(failure);
  }

  ShellContext context_;
  std::string depot_;       // the picker's value
  std::string shownDepot_;  // the user's depot when the picker last followed it
  // The depot id behind each option of the picker, index 0 being "".
  std::vector<std::string> depotIds_;
  bool fillingDepots_ = false;
  // Shared with configRows_, which edits it in place.
  std::shared_ptr<JSONValue> config_ = std::make_shared<JSONValue>();
  JSONValue shownConfig_;  // the model's parameters when the fields last followed them
  ValueFieldRows configRows_;
  GtkWidget* depotRow_ = nullptr;
  GtkWidget* account_ = nullptr;
  Gtk::Button* switchButton_ = nullptr;
  Gtk::Button* refreshButton_ = nullptr;
  Gtk::Button* applyButton_ = nullptr;
  GtkWidget* issueGroup_ = nullptr;
  Gtk::Label issue_;
  AppModel::Connection connection_;
  ViewLink<WorkspaceSettingsView> link_{this};
};

// The courier application settings page. Whether the user has a working depot is read on every change of the
// model, so a page shown before the profile arrived fills in with it.
class CourierAppSettingsView : public Gtk::Box {
 public:
  // Shows the depot's photo-proof setting and lets it be saved. Rows for the depot, the toggle and
  // the save button show only when the user has a depot; otherwise a note asks to choose one.
  explicit CourierAppSettingsView(ShellContext context)
      : Gtk::Box(Gtk::Orientation::VERTICAL), context_(std::move(context)) {
    Form form;
    append(*form.root);
    form.root->set_vexpand(true);
    AdwPreferencesGroup* group = form.group("Фото доставки");
    noDepot_ = noteLabel("Сначала выберите рабочий склад в настройках.");
    add(group, noDepot_);
    depotRow_ = valueRow("Склад", "", &depotName_);
    add(group, depotRow_);
    add(group, toggle_);
    // The server takes the change only from an administrator: a logist reads why the setting cannot be ticked.
    adminOnly_ = noteLabel("Настройку может изменить администратор склада.");
    add(group, adminOnly_);
    hint_ = noteLabel("При включении курьер должен приложить фото для статусов «Доставлено» и «Часть мест».");
    add(group, hint_);
    save_ = buttonRow(group, "Сохранить настройку");
    // The notice is bound to state_ and reports its load and write results.
    auto* notice = Gtk::make_managed<ScreenNotice>(state_);
    add(group, *notice);
    refresh_ = buttonRow(group, "Обновить");

    toggle_.set_label("Обязательное фото каждого доставленного заказа");
    // Toggling changes only the local choice; nothing is sent until the save button is pressed.
    toggle_.signal_toggled().connect([this] {
      photoProof_ = toggle_.get_active();
      update();
    });
    // The task takes the choice by value at click time, and reloads after a successful save.
    save_->signal_clicked().connect([this] { async::spawn(runSave(link_.weak(), context_, state_, photoProof_)); });
    refresh_->signal_clicked().connect([this] { async::spawn(runLoad(link_.weak(), context_, state_)); });
    stateConnection_ = state_->observe([this](ScreenData::Property) { update(); });
    // Only a new workspace generation or user can change the load key; reload still skips when the
    // key is unchanged.
    connection_ = context_.model->observe([this](AppModel::Property p) {
      if (p == AppModel::Property::generation || p == AppModel::Property::user) reload();
      update();
    });
    update();
    // update runs before the first load so the rows have the right visibility while loading.
    reload();
  }
  // Cancels the keyed load; save and refresh tasks are not tied to the token and reach the view
  // only through the weak link.
  ~CourierAppSettingsView() override { loadToken_.cancel(); }

 private:
  // The load keyed by the depot path and the workspace: a new key cancels the previous run.
  void reload() {
    // The key joins the depot path and the generation, so a user change that leaves both the same
    // starts no new load.
    std::string key = CourierSettings::path(context_.model->user()) + context_.model->generation();
    if (key == loadKey_) return;
    loadKey_ = key;
    // The old token is cancelled and replaced, so a late result of the earlier load is abandoned.
    loadToken_.cancel();
    loadToken_ = async::CancelToken();
    async::spawn(runLoad(link_.weak(), context_, state_), loadToken_);
  }

  void update() {
    const AppModel& model = *context_.model;
    const JSONValue& loaded = state_->value();
    const bool hasDepot = CourierSettings::hasDepot(model.user());
    gtk_widget_set_visible(noDepot_, !hasDepot);
    for (GtkWidget* row : {depotRow_, hint_, GTK_WIDGET(toggle_.gobj()), GTK_WIDGET(save_->gobj())})
      gtk_widget_set_visible(row, hasDepot);
    gtk_label_set_text(GTK_LABEL(depotName_), loaded["name"].string().c_str());
    toggle_.set_sensitive(CourierSettings::canToggle(loaded, state_->loading(), state_->saving(),
                                                     model.canWriteServer(), model.user()));
    // The administrator note shows only when there is a depot and the user may not change the
    // setting.
    gtk_widget_set_visible(adminOnly_, hasDepot && !CourierSettings::mayChange(model.user()));
    save_->set_sensitive(
        CourierSettings::canSave(loaded, state_->saving(), model.canWriteServer(), model.user(), photoProof_));
    refresh_->set_sensitive(CourierSettings::canRefresh(model.user(), state_->loading()));
  }

  // Nothing is loaded without a depot path, and a null value after loading leaves the view alone.
  // Otherwise the loaded value replaces the local choice; set_active emits toggled, whose handler
  // reads the same value back and calls update.
  static async::Task<void> runLoad(std::weak_ptr<CourierAppSettingsView*> view, ShellContext context,
                                   std::shared_ptr<ScreenData> state) {
    std::string path = CourierSettings::path(context.model->user());
    if (path.empty()) co_return;
    co_await state->load(path, context.screenSource());
    if (state->value().isNull()) co_return;
    if (auto* self = lockView(view)) {
      self->photoProof_ = state->value()["photoProof"].boolValue();
      self->toggle_.set_active(self->photoProof_);
      self->update();
    }
  }

  // After a successful write the page loads again, so the toggle shows what the server now holds.
  static async::Task<void> runSave(std::weak_ptr<CourierAppSettingsView*> view, ShellContext context,
                                   std::shared_ptr<ScreenData> state, bool photoProof) {
    std::string path = CourierSettings::path(context.model->user());
    bool saved = co_await state->write(path, "PATCH", CourierSettings::body(photoProof), context.screenSource(),
                                       WriteKind::setting);
    if (saved) co_await runLoad(view, context, state);
  }

  ShellContext context_;
  std::shared_ptr<ScreenData> state_ = ScreenData::create();
  // The user's unsaved choice; each completed load overwrites it.
  bool photoProof_ = false;
  GtkWidget* noDepot_ = nullptr;
  GtkWidget* depotRow_ = nullptr;
  GtkWidget* depotName_ = nullptr;  // the value label of the "Склад" row
  GtkWidget* hint_ = nullptr;
  GtkWidget* adminOnly_ = nullptr;
  Gtk::CheckButton toggle_;
  Gtk::Button* save_ = nullptr;
  Gtk::Button* refresh_ = nullptr;
  std::string loadKey_ = "\x01";
  async::CancelToken loadToken_;
  ScreenData::Connection stateConnection_;
  AppModel::Connection connection_;
  ViewLink<CourierAppSettingsView> link_{this};
};

}  // namespace

Gtk::Widget* makeHelpPage(const ShellContext& context) {
  Form form;
  AdwPreferencesGroup* planning = form.group("Планирование");
  for (const char* text : {"1. Откройте Excel или добавьте заказы и транспорт вручную.",
                           "2. Укажите дату и склад. Найдите адреса и проверьте точки на карте.",
                           "3. Рассчитайте маршруты. Проверьте окна, опоздания и неназначенные заказы.",
                           "4. Отправьте план курьерам. Отправленные маршруты появятся в мониторинге."})
    add(planning, noteRow(text, false));
  auto* open = buttonRow(planning, "Открыть планирование");
  // A weak pointer, so the button does not keep the model alive; a click after the model is gone
  // does nothing.
  std::weak_ptr<AppModel> weakModel = context.model;
  open->signal_clicked().connect([weakModel] {
    if (auto model = weakModel.lock()) model->setPage(PanelPage::planning);
  });
  AdwPreferencesGroup* fixes = form.group("Исправление адреса");
  for (const char* text :
       {"«Геокодирование» показывает число проверенных заказов. Одинаковые адреса проверяются один раз. "
        "«Остановить» прекращает поиск и сохраняет уже найденные координаты на компьютере. Синхронизация "
        "справочника выполняется отдельно; при недоступной сети остаются локальные результаты.",
        "На карте планирования выберите «Исправить координаты» и перетащите точку на нужное здание. Меняются "
        "координаты адреса; назначение курьера остаётся прежним. Esc отменяет перенос, Ctrl+Z отменяет "
        "сохранённое исправление.",
        "Чтобы передать существующие заказы, выберите на карте «Передать курьеру». Нажмите одну или несколько "
        "точек и перетащите их на точку другого курьера. Можно также выбрать получателя в меню «Назначить "
        "курьеру». Координаты сохраняются. «Отменить перенос» восстанавливает предыдущий порядок до следующего "
        "изменения плана; снимок также доступен в истории. Для публикации нажмите «Отправить курьерам».",
        "Выбор точек и изменение маршрутов сохраняют масштаб и положение карты. «Все точки» подбирает масштаб по "
        "вашему нажатию. Кнопка «Свойства» открывает данные выбранного заказа."})
    add(fixes, noteRow(text, false));
  AdwPreferencesGroup* offline = form.group("Работа без соединения");
  add(offline, noteRow("Доступны сохранённое планирование, ручные исправления и встроенный каталог адресов Москвы. "
                       "Для карт 2ГИС, отправки маршрутов и изменений на сервере нужен интернет.",
                       false));
  AdwPreferencesGroup* web = form.group("Разделы веб-панели");
  add(web, noteRow("Библиотека, адреса, геозоны, учётные записи, смены, документы и интеграции используют тот же "
                   "сервер. История планирования хранится локально и не переносится из браузера автоматически.",
                   false));
  add(web, noteRow("Склады, компании и доступы Dorvik видны только суперадминистратору.", false));
  // Form is a local helper, but the page lives on in the managed root, which the caller must add
  // to a container.
  return form.root;
}

Gtk::Widget* makeWorkspaceSettingsPage(const ShellContext& context) {
  // Managed: the container the caller adds it to owns the view.
  return Gtk::make_managed<WorkspaceSettingsView>(context);
}

Gtk::Widget* makeCourierAppSettingsPage(const ShellContext& context) {
  return Gtk::make_managed<CourierAppSettingsView>(context);
}

}  // namespace dorvik
