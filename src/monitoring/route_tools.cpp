/*
 * Builds three sheets opened from a route: a GPS track viewer with playback, a form that moves
 * chosen points to another route, and a form that adds an order to a route. Each view keeps a
 * ScreenData store as a shared pointer, and the coroutines it spawns receive that store and a weak
 * view link, so a task still running after its sheet has closed updates only the store. Observers
 * on the stores and on the app model call each view's update or fill method, and those methods
 * recompute the widgets from the current data. The two write paths do the same steps in order: a
 * POST with rereadBy(refresh), then awaiting the refresh, then dismissing the sheet only if the
 * view still exists. The three public functions at the end open a Sheet, set the view as its
 * content and present it.
 */
#include "monitoring/route_tools.h"

#include <adwaita.h>

#include <map>
#include <optional>

#include "core/api/failure.h"
#include "map/map_surface.h"
#include "monitoring/logic/monitoring_rules.h"
#include "monitoring/logic/timers.h"
#include "shell/form_widgets.h"
#include "shell/screen_notice.h"
#include "shell/sheet.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::monitoring {

namespace {

// The transfer sheet's list of addresses scrolls beyond this height.
constexpr int kAddressesHeight = 200;

// Makes a managed, left-aligned, wrapping label and adds the given CSS classes in order, so the
// container that receives it owns it.
Gtk::Label* label(const std::string& text, std::initializer_list<const char*> classes = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_wrap(true);
  for (const char* c : classes) l->add_css_class(c);
  return l;
}

// An empty box that takes the spare width, pushing the siblings after it to the far end of a
// horizontal row.
Gtk::Widget* spacer() {
  auto* gap = Gtk::make_managed<Gtk::Box>();
  gap->set_hexpand(true);
  return gap;
}

// ---- GPS track

class TrackView : public Gtk::Box {
 public:
  // An empty routeID marks the view as routeless: the constructor then starts no load and shows
  // kNoRouteText. The player calls update on each change through the main loop scheduler, and that
  // lambda captures this, which is why the destructor stops the player.
  TrackView(const ShellContext& context, std::string routeID, Sheet* sheet)
      : Gtk::Box(Gtk::Orientation::VERTICAL),
        context_(context),
        path_(routePath(routeID) + "/track"),
        routeless_(routeID.empty()),
        player_(std::make_shared<TrackPlayer>(mainLoopScheduler(), [this] { update(); })) {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    header->set_margin(20);
    auto* title = label("GPS-трек маршрута", {"title-2"});
    header->append(*title);
    header->append(*spacer());
    // The refresh button runs the same track load that the constructor starts.
    refresh_.signal_clicked().connect([this] { async::spawn(loadTrack(state_, player_, path_, context_.screenSource())); });
    header->append(refresh_);
    auto* close = Gtk::make_managed<Gtk::Button>("Закрыть");
    close->signal_clicked().connect([sheet] { sheet->dismiss(); });
    header->append(*close);
    append(*header);
    append(*Gtk::make_managed<ScreenNotice>(state_));
    // The map must exist before the update call below, because update dereferences map_.
    map_ = Gtk::make_managed<TwoGISSurface>(context_.model, context_.defaults);
    map_->set_vexpand(true);
    append(*map_);

    auto* player = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    player->set_margin(16);
    playContent_.append(playIcon_);
    playContent_.append(playLabel_);
    play_.set_child(playContent_);
    play_.signal_clicked().connect([this] { player_->press(); });
    player->append(play_);
    // The range starts at 0..1 in steps of 1, and update later raises the upper bound to the
    // player's sliderMaximum.
    slider_.set_adjustment(Gtk::Adjustment::create(0, 0, 1, 1, 1, 0));
    slider_.set_digits(0);
    slider_.set_round_digits(0);
    slider_.set_hexpand(true);
    setAccessibleLabel(slider_, "Положение на треке");
    // The connection is kept so that update can block it while it moves the slider from code.
    sliderConnection_ = slider_.signal_value_changed().connect([this] { player_->setPosition(slider_.get_value()); });
    player->append(slider_);
    at_.add_css_class("caption");
    at_.add_css_class("numeric");
    player->append(at_);
    append(*player);
    caption_.add_css_class("caption");
    caption_.add_css_class("dim-label");
    caption_.set_xalign(0);
    caption_.set_margin_start(16);
    caption_.set_margin_bottom(16);
    append(caption_);

    // Any change in the store redraws the view, and the direct update call fills the widgets
    // before any answer arrives.
    stateConnection_ = state_->observe([this](ScreenData::Property) { update(); });
    update();
    if (routeless_)
      state_->setIssue(kNoRouteText);
    else
      async::spawn(loadTrack(state_, player_, path_, context_.screenSource()), token_);
  }
  // Cancelling the token stops the pending load from continuing into a destroyed view, and
  // stopping the player keeps its callback, which holds this, from firing.
  ~TrackView() override {
    token_.cancel();
    player_->stop();
  }

 private:

  // Rebuilds the map from the current answer at the player's position: the frame's pins plus its
  // single line replace whatever the map showed before.
  void update() {
    // The answer is read afresh: the store tells of a new answer before the player has counted its fixes.
    TrackFrame frame = trackFrame(state_->value(), player_->position());
    MapContent content;
    content.pins = std::move(frame.pins);
    content.lines = {std::move(frame.line)};
    map_->setContent(std::move(content));

    const bool playing = player_->playing();
    playIcon_.set_from_icon_name(std::string(symbolIcon(playing ? "pause.fill" : "play.fill")));
    playLabel_.set_text(playing ? "Пауза" : "Воспроизвести");
    setAccessibleLabel(play_, playLabel_.get_text());
    play_.set_sensitive(player_->controlsEnabled());
    // The upper bound is set before the value so the value is not clamped to the old bound: with
    // an upper bound of 1 and a position of 40, setting the value first would leave the slider at
    // 1. The block stops this set_value from feeding back into setPosition.
    sliderConnection_.block();
    slider_.get_adjustment()->set_upper(player_->sliderMaximum());
    slider_.set_value(player_->position());
    sliderConnection_.unblock();
    slider_.set_sensitive(player_->controlsEnabled());
    at_.set_text(frame.fixText);
    caption_.set_text(frame.caption);
    // Refresh stays off while a load runs, and it is always off for a routeless view.
    refresh_.set_sensitive(!state_->loading() && !routeless_);
  }

  ShellContext context_;
  std::string path_;
  bool routeless_;
  std::shared_ptr<ScreenData> state_ = ScreenData::create();
  std::shared_ptr<TrackPlayer> player_;
  async::CancelToken token_;
  TwoGISSurface* map_ = nullptr;
  Gtk::Button refresh_{"Обновить"};
  Gtk::Button play_;
  Gtk::Box playContent_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Image playIcon_;
  Gtk::Label playLabel_;
  Gtk::Scale slider_{Gtk::Orientation::HORIZONTAL};
  sigc::connection sliderConnection_;
  Gtk::Label at_, caption_;
  ScreenData::Connection stateConnection_;
};

// ---- Transfer of points

class TransferView : public Gtk::Box {
 public:
  // Lists the points and asks for a destination route. A value change in state_ refills the
  // picker; any change in state_ or in the model re-checks whether the transfer is allowed; a
  // value change in nearby_ refills the suggestions. The loads start last, so that all the
  // observers are already in place when answers arrive.
  TransferView(const ShellContext& context, std::string routeID, std::string routeDate, std::vector<JSONValue> points,
               Refresh refresh, Sheet* sheet)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 16),
        context_(context),
        routeID_(std::move(routeID)),
        routeDate_(std::move(routeDate)),
        points_(std::move(points)),
        refresh_(std::move(refresh)),
        sheet_(sheet),
        footer_(
            "Передать", [this] { save(); }, [sheet] { sheet->dismiss(); }) {
    set_margin(24);
    set_size_request(630, -1);
    append(*label("Передать точки другому курьеру", {"title-2"}));
    // With three points this reads "3 точек · " followed by the route date.
    append(*label(std::to_string(points_.size()) + " точек · " + routeDate_));
    // The addresses scroll beyond a few rows, so that the destination and the footer stay on screen however many
    // points go.
    auto* addresses = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    // Each point's "address" is shown as a row of at most two lines, ellipsized at the end.
    for (const JSONValue& p : points_) {
      auto* row = label(p["address"].string());
      row->set_lines(2);
      row->set_ellipsize(Pango::EllipsizeMode::END);
      addresses->append(*row);
    }
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The list takes its natural height up to kAddressesHeight and scrolls only beyond that.
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(kAddressesHeight);
    scroll->set_child(*addresses);
    append(*scroll);
    auto* pickerRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    pickerRow->append(*Gtk::make_managed<Gtk::Label>("Маршрут назначения"));
    // Index 0 is always the placeholder, and ids_ keeps a matching empty id at index 0, so
    // choosing it leaves no target.
    names_ = Gtk::StringList::create({"Выберите маршрут"});
    picker_.set_model(names_);
    picker_.set_hexpand(true);
    setAccessibleLabel(picker_, "Маршрут назначения");
    // Ignored while filling_ is set, because splice and set_selected raise this signal too. An
    // index outside ids_, or index 0, leaves target_ empty.
    picker_.property_selected().signal_changed().connect([this] {
      if (filling_) return;
      const guint at = picker_.get_selected();
      target_ = at < ids_.size() ? ids_[at] : "";
      updateEnabled();
    });
    pickerRow->append(picker_);
    append(*pickerRow);
    append(suggestions_);
    append(
        *label("Точки с отметками курьера сервер не переносит. После передачи оба курьера получат обновление "
               "маршрута.",
               {"dim-label"}));
    append(*Gtk::make_managed<ScreenNotice>(state_));
    footer_.set_margin(0);
    append(footer_);

    stateConnection_ = state_->observe([this](ScreenData::Property p) {
      if (p == ScreenData::Property::value) fillPicker();
      updateEnabled();
    });
    nearbyConnection_ = nearby_->observe([this](ScreenData::Property p) {
      if (p == ScreenData::Property::value) fillSuggestions();
    });
    modelConnection_ = context_.model->observe([this](AppModel::Property) { updateEnabled(); });
    // The first fills show the placeholder and hide the suggestions until the answers arrive.
    fillPicker();
    fillSuggestions();
    async::spawn(loadAll(state_, nearby_, context_.screenSource(), routeDate_, points_, routeID_), token_);
  }
  ~TransferView() override { token_.cancel(); }

 private:
  // The day's routes first; then, for a first point with a position, the routes nearest to it.
  static async::Task<void> loadAll(std::shared_ptr<ScreenData> state, std::shared_ptr<ScreenData> nearby,
                                   ScreenSource source, std::string day, std::vector<JSONValue> points,
                                   std::string routeID) {
    co_await state->load(routesPath(day), source);
    if (auto path = nearestPath(day, points, routeID)) co_await nearby->load(*path, source);
  }

  // Holds only a weak link to the view. If the write does not succeed it stops; otherwise it
  // awaits the caller's refresh before closing the sheet, and closes it only if the view is still
  // alive.
  static async::Task<void> move(std::weak_ptr<TransferView*> link, std::shared_ptr<ScreenData> state,
                                ScreenSource source, std::string path, JSONValue body, Refresh refresh) {
    const bool moved =
        co_await state->write(std::move(path), "POST", std::move(body), source, WriteKind::record, rereadBy(refresh));
    if (!moved) co_return;
    if (refresh) co_await refresh();
    if (auto* self = lockView(link)) self->sheet_->dismiss();
  }

  // The footer's check is repeated at the click, since the target, the saving state or the write
  // permission may have changed since the last update.
  void save() {
    if (!transferAllowed(target_, state_->saving(), context_.model->canWriteServer(), points_.size())) return;
    async::spawn(move(link_.weak(), state_, context_.screenSource(), routeOperationPath(routeID_, "move"),
                      moveBody(points_, target_), refresh_));
  }

  // Rebuilds names and ids in parallel with the placeholder at index 0, then replaces every item
  // with a single splice. showTarget keeps the earlier choice if that route is still a candidate;
  // filling_ mutes the selection handler during both steps.
  void fillPicker() {
    filling_ = true;
    std::vector<Glib::ustring> names{"Выберите маршрут"};
    ids_ = {""};
    for (const Record& route : transferCandidates(state_->value(), routeID_)) {
      names.emplace_back(candidateTitle(route));
      ids_.push_back(route.id());
    }
    names_->splice(0, names_->get_n_items(), names);
    showTarget();
    filling_ = false;
  }

  // Finds the index of target_ in ids_, taking the last match. Example: with target "r7" and ids
  // {"", "r3", "r7"} it selects 2; if "r7" is no longer listed the index stays 0 and the target is
  // cleared.
  void showTarget() {
    guint at = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == target_) at = static_cast<guint>(i);
    if (at == 0) target_.clear();
    picker_.set_selected(at);
  }

  // Removes every earlier suggestion first and hides the box when the nearby answer yields no
  // rows.
  void fillSuggestions() {
    while (Gtk::Widget* child = suggestions_.get_first_child()) suggestions_.remove(*child);
    const auto rows = nearestSuggestions(nearby_->value());
    suggestions_.set_visible(!rows.empty());
    if (rows.empty()) return;
    suggestions_.append(*label("Ближайшие к первой выбранной точке", {"heading"}));
    for (const Record& row : rows) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->add_css_class("flat");
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      content->append(*Gtk::make_managed<Gtk::Label>(row["courier.name"].string()));
      content->append(*spacer());
      content->append(*Gtk::make_managed<Gtk::Label>(suggestionDistances(row)));
      button->set_child(*content);
      const std::string id = row.id();
      // The id is copied into the lambda because row goes out of scope. filling_ mutes the picker
      // handler during showTarget, so updateEnabled is called directly.
      button->signal_clicked().connect([this, id] {
        // Only a route the picker offers can be chosen.
        for (const std::string& candidate : ids_)
          if (!candidate.empty() && candidate == id) {
            target_ = id;
            filling_ = true;
            showTarget();
            filling_ = false;
            updateEnabled();
          }
      });
      suggestions_.append(*button);
    }
  }

  // The footer is shown busy, which disables it, whenever the transfer check fails.
  void updateEnabled() {
    footer_.setBusy(!transferAllowed(target_, state_->saving(), context_.model->canWriteServer(), points_.size()));
  }

  ShellContext context_;
  std::string routeID_, routeDate_;
  std::vector<JSONValue> points_;
  Refresh refresh_;
  Sheet* sheet_;
  std::shared_ptr<ScreenData> state_ = ScreenData::create();
  std::shared_ptr<ScreenData> nearby_ = ScreenData::create();
  std::string target_;
  std::vector<std::string> ids_;
  bool filling_ = false;
  Glib::RefPtr<Gtk::StringList> names_;
  Gtk::DropDown picker_;
  Gtk::Box suggestions_{Gtk::Orientation::VERTICAL, 4};
  EditorFooter footer_;
  async::CancelToken token_;
  ScreenData::Connection stateConnection_, nearbyConnection_;
  AppModel::Connection modelConnection_;
  // Gives the spawned move task a weak pointer that stops resolving once this view is destroyed.
  ViewLink<TransferView> link_{this};
};

// ---- Adding a point

// What the form edits and its running lookup; shared with the tasks, which may outlive the sheet.
struct AddPointState {
  // Starts from newPointValue. searching is true while a coordinate lookup runs, and changed is
  // emitted when that lookup ends.
  JSONValue value = newPointValue();
  bool searching = false;
  std::shared_ptr<ScreenData> data = ScreenData::create();
  sigc::signal<void()> changed;
};

class AddPointView : public Gtk::Box {
 public:
  // Builds the form from addPointFields, with a placement choice under it, then the issue line and
  // the footer. Changes in the shared state, its store or the app model all call update.
  AddPointView(const ShellContext& context, std::string routeID, Refresh refresh, JSONValue route, Sheet* sheet)
      : Gtk::Box(Gtk::Orientation::VERTICAL),
        context_(context),
        routeID_(std::move(routeID)),
        refresh_(std::move(refresh)),
        shownOrders_(routeOrderRows(route)),
        sheet_(sheet),
        footer_(
            "Добавить заказ", [this] { save(); }, [sheet] { sheet->dismiss(); }) {
    auto* title = label("Добавить заказ в маршрут", {"title-2"});
    title->set_margin(20);
    append(*title);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The form in its order: the fields (the comment last), then "Положение". A group lists its rows first and
    // other widgets after them, so the comment and the placement have groups of their own. "Найти координаты" sits
    // in the address row it searches for: below the comment it would be out of sight until the form is scrolled.
    auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    form->set_margin_start(20);
    form->set_margin_end(20);
    form->set_margin_bottom(6);
    // Long-text fields go to the comment group and every other field goes to rows, so the comment
    // follows all the other rows.
    GtkWidget* rows = adw_preferences_group_new();
    GtkWidget* comment = adw_preferences_group_new();
    for (const FieldSpec& field : addPointFields())
      addField(ADW_PREFERENCES_GROUP(field.kind == FieldSpec::Kind::longText ? comment : rows), field);
    gtk_box_append(form->gobj(), rows);
    gtk_box_append(form->gobj(), comment);

    GtkWidget* placement = adw_combo_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(placement), "Положение");
    GtkStringList* choices = gtk_string_list_new(nullptr);
    gtk_string_list_append(choices, "Минимальный объезд");
    gtk_string_list_append(choices, "Последняя точка");
    adw_combo_row_set_model(ADW_COMBO_ROW(placement), G_LIST_MODEL(choices));
    // The combo row keeps its own reference to the model, so the creation reference is dropped
    // here.
    g_object_unref(choices);
    // The callback gets the raw AddPointState rather than the view. Index 1 writes "end"; any
    // other index writes "best".
    g_signal_connect(placement, "notify::selected", G_CALLBACK(+[](GObject* row, GParamSpec*, gpointer data) {
                       auto* state = static_cast<AddPointState*>(data);
                       const guint at = adw_combo_row_get_selected(ADW_COMBO_ROW(row));
                       state->value.set("position", at == 1 ? "end" : "best");
                     }),
                     state_.get());
    GtkWidget* placing = adw_preferences_group_new();
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(placing), placement);
    gtk_box_append(form->gobj(), placing);
    scroll->set_child(*form);
    append(*scroll);
    // The issue line right under the form, always in view however far it is scrolled, as in the other editors.
    append(*Gtk::make_managed<ScreenNotice>(state_->data));
    append(footer_);

    // mem_fun on a gtkmm widget, which is a sigc::trackable, is disconnected when the view is
    // destroyed, so a lookup ending later does not call update on a dead view.
    state_->changed.connect(sigc::mem_fun(*this, &AddPointView::update));
    dataConnection_ = state_->data->observe([this](ScreenData::Property) { update(); });
    modelConnection_ = context_.model->observe([this](AppModel::Property) { update(); });
    update();
  }

 private:
  // A long-text field gets a text view whose every buffer change writes the value. Any other field
  // gets an entry row filled from the current value; its handler id is stored in entries_ so the
  // text can be set later without counting as typing. Only the address row gets the lookup button
  // as a suffix.
  void addField(AdwPreferencesGroup* group, const FieldSpec& field) {
    if (field.kind == FieldSpec::Kind::longText) {
      LongTextField made = longTextField(field.title);
      Gtk::TextView* editor = made.editor;
      editor->get_buffer()->signal_changed().connect(
          [this, editor, field] { ValueFields::setText(state_->value, field, editor->get_buffer()->get_text()); });
      adw_preferences_group_add(group, GTK_WIDGET(made.column->gobj()));
      return;
    }
    GtkWidget* row = adw_entry_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), field.title.c_str());
    gtk_editable_set_text(GTK_EDITABLE(row), ValueFields::text(state_->value, field).c_str());
    // Heap-allocated so the C callback can reach the view and a copy of the field. The closure's
    // destroy notify deletes it when the handler is released.
    auto* binding = new RowBinding{this, field};
    const gulong handler = g_signal_connect_data(
        row, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
          auto* b = static_cast<RowBinding*>(data);
          b->view->typed(b->field, gtk_editable_get_text(editable));
        }),
        binding, [](gpointer data, GClosure*) { delete static_cast<RowBinding*>(data); }, GConnectFlags(0));
    entries_[field.key] = std::make_pair(row, handler);
    if (field.key == "address") {
      lookup_.set_valign(Gtk::Align::CENTER);
      lookup_.add_css_class("flat");
      lookup_.signal_clicked().connect([this] { lookup(); });
      adw_entry_row_add_suffix(ADW_ENTRY_ROW(row), GTK_WIDGET(lookup_.gobj()));
    }
    adw_preferences_group_add(group, row);
  }

  struct RowBinding {
    AddPointView* view;
    FieldSpec field;
  };

  // What the user typed into a row.
  void typed(const FieldSpec& field, const std::string& text) {
    if (field.key == "address") {
      setPointAddress(state_->value, text);
      showCoordinates();
    } else {
      ValueFields::setText(state_->value, field, text);
    }
    update();
  }

  // Puts the coordinates of the value into their rows without counting it as typing.
  void showCoordinates() {
    for (const char* key : {"lat", "lon"}) {
      auto& [row, handler] = entries_.at(key);
      g_signal_handler_block(row, handler);
      gtk_editable_set_text(GTK_EDITABLE(row), state_->value[key].string().c_str());
      g_signal_handler_unblock(row, handler);
    }
  }

  // searching is set before the task starts, so a second click returns at once, and update
  // disables the button meanwhile.
  void lookup() {
    if (state_->searching) return;
    state_->searching = true;
    update();
    async::spawn(runLookup(state_, context_.model, link_.weak()));
  }

  // The value is snapshot before the wait, and the answer is applied only if lookupStillCurrent
  // accepts the snapshot against the current value. A thrown failure becomes the issue text. Both
  // paths clear searching and emit changed, which calls update if the view is still there.
  static async::Task<void> runLookup(std::shared_ptr<AddPointState> state, std::shared_ptr<AppModel> model,
                                     std::weak_ptr<AddPointView*> link) {
    const JSONValue snapshot = state->value;
    try {
      JSONValue answer = co_await model->lookup(snapshot["address"].string(), false);
      if (lookupStillCurrent(snapshot, state->value)) {
        if (auto message = applyLookup(state->value, answer)) state->data->setIssue(*message);
        if (auto* self = lockView(link)) self->showCoordinates();
      }
    } catch (...) {
      state->data->setIssue(failureText(std::current_exception()));
    }
    state->searching = false;
    state->changed.emit();
  }

  // If checkedPoint throws, the message is shown as the issue and no request is sent.
  void save() {
    JSONValue body;
    try {
      body = checkedPoint(state_->value);
    } catch (...) {
      state_->data->setIssue(failureText(std::current_exception()));
      return;
    }
    // After a lost answer the same point is looked for among the route's orders before it goes out again.
    Listing listing{routePath(routeID_), routeOrderRows, shownOrders_, addedPointRow(body)};
    async::spawn(runSave(state_, context_.screenSource(), routeOperationPath(routeID_, "points"), std::move(body),
                         std::move(listing), refresh_, link_.weak()));
  }

  // Follows the same order as the transfer: write, await the refresh, then dismiss only if the
  // view is still linked. The listing is passed to the write along with the body.
  static async::Task<void> runSave(std::shared_ptr<AddPointState> state, ScreenSource source, std::string path,
                                   JSONValue body, Listing listing, Refresh refresh,
                                   std::weak_ptr<AddPointView*> link) {
    const bool saved = co_await state->data->write(std::move(path), "POST", std::move(body), source, WriteKind::record,
                                                   rereadBy(refresh), std::move(listing));
    if (!saved) co_return;
    if (refresh) co_await refresh();
    if (auto* self = lockView(link)) self->sheet_->dismiss();
  }

  // Lookup needs a non-empty address and no lookup already running. The footer stays busy while
  // saving or searching, or when the model cannot write to the server.
  void update() {
    lookup_.set_sensitive(!state_->searching && !state_->value["address"].string().empty());
    footer_.setBusy(state_->data->saving() || state_->searching || !context_.model->canWriteServer());
  }

  ShellContext context_;
  std::string routeID_;
  Refresh refresh_;
  JSONArray shownOrders_;  // the route's orders when the sheet opened
  Sheet* sheet_;
  std::shared_ptr<AddPointState> state_ = std::make_shared<AddPointState>();
  // The key of each entry row's field, mapped to the row and its "changed" handler id.
  std::map<std::string, std::pair<GtkWidget*, gulong>> entries_;
  Gtk::Button lookup_{"Найти координаты"};
  EditorFooter footer_;
  ScreenData::Connection dataConnection_;
  AppModel::Connection modelConnection_;
  ViewLink<AddPointView> link_{this};
};

}  // namespace

// Opens at 900×620 and cannot shrink below 680×480; the sheet is returned to the caller.
Sheet* openRouteTrack(Gtk::Widget& anchor, const ShellContext& context, std::string routeID) {
  Sheet* sheet = Sheet::open(anchor, "GPS-трек маршрута", 900, 620);
  sheet->set_size_request(680, 480);
  sheet->setContent(*Gtk::make_managed<TrackView>(context, std::move(routeID), sheet));
  sheet->present();
  return sheet;
}

// The sheet width matches the view's 630 size request, and the -1 height lets it follow the
// content.
void openRouteTransfer(Gtk::Widget& anchor, const ShellContext& context, std::string routeID, std::string routeDate,
                       std::vector<JSONValue> points, Refresh refresh) {
  Sheet* sheet = Sheet::open(anchor, "Передать точки", 630, -1);
  sheet->setContent(*Gtk::make_managed<TransferView>(context, std::move(routeID), std::move(routeDate),
                                                     std::move(points), std::move(refresh), sheet));
  sheet->present();
}

// Opens at 580×620 and cannot shrink below 580×450, so the scrolled form keeps some height.
void openRouteAddPoint(Gtk::Widget& anchor, const ShellContext& context, std::string routeID, Refresh refresh,
                       JSONValue route) {
  Sheet* sheet = Sheet::open(anchor, "Добавить заказ", 580, 620);
  sheet->set_size_request(580, 450);
  sheet->setContent(
      *Gtk::make_managed<AddPointView>(context, std::move(routeID), std::move(refresh), std::move(route), sheet));
  sheet->present();
}

}  // namespace dorvik::monitoring
