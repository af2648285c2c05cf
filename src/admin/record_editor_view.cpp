/*
 * Builds the record editor sheet's content and keeps it in step with its RecordEditorController.
 * The constructor lays out the heading with the delete button, then a preferences page whose extra
 * groups depend on the controller's page: phones and address blocks for clients, a boundary map
 * for zones, and an attachment chooser for documents. After that come the issue line and the
 * footer. Widgets write edits straight into the controller or the shared working copy, and each
 * Change the controller reports is routed to the one build or show method that redraws that part.
 * Callbacks that can run after the view or controller is gone hold only weak references.
 */
#include "admin/record_editor_view.h"

#include <adwaita.h>

#include "map/map_surface.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::admin {

namespace {

// A group of input rows over a shared object, as a widget that can stand anywhere; `rows` receives the rows.
GtkWidget* valueFields(std::span<const FieldSpec> fields, std::shared_ptr<JSONValue> value,
                       ValueFieldRows* rows = nullptr) {
  // The span is copied into a vector for addValueFields; when `rows` is null the returned
  // ValueFieldRows value is simply discarded at return.
  auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
  ValueFieldRows made = addValueFields(group, std::vector<FieldSpec>(fields.begin(), fields.end()), std::move(value));
  if (rows) *rows = std::move(made);
  return GTK_WIDGET(group);
}

// Starting content for the zone map, taken from the same controller values that showPolygon later
// pushes to the map: the vertex pins, one polygon, and drawing set on.
MapContent zoneContent(const RecordEditorController& editor) {
  MapContent content;
  content.pins = editor.vertexPins();
  content.polygons = {editor.polygon()};
  content.drawing = true;
  return content;
}

}  // namespace

// dismiss_ is declared before footer_, so it is initialized first and footer_ receives the
// moved-in function rather than an empty one; reordering those members would hand the footer an
// empty dismiss.
RecordEditorView::RecordEditorView(std::shared_ptr<RecordEditorController> controller, const ShellContext& context,
                                   std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      controller_(std::move(controller)),
      context_(context),
      dismiss_(std::move(dismiss)),
      footer_("Сохранить", [this] { controller_->save(); }, dismiss_) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  header->set_margin(20);
  heading_.set_text(controller_->heading());
  heading_.add_css_class("title-2");
  heading_.set_xalign(0);
  header->append(heading_);
  header->append(*spacer());
  trash_.set_icon_name(std::string(symbolIcon("trash")));
  trash_.set_tooltip_text("Удалить запись");
  setAccessibleLabel(trash_, "Удалить запись");
  trash_.add_css_class("destructive-action");
  // Visibility comes from showsDelete once here; sensitivity is refreshed separately by showBusy
  // from canDelete.
  trash_.set_visible(controller_->showsDelete());
  trash_.signal_clicked().connect([this] {
    // Only a weak reference goes into the confirmation callback, so if the editor is gone by the
    // time deletion is confirmed, nothing happens.
    std::weak_ptr<RecordEditorController> weak = controller_;
    confirm(*this, "Удалить эту запись?", "Это действие нельзя отменить.", "Удалить", true, [weak] {
      if (auto editor = weak.lock()) editor->remove();
    });
  });
  header->append(trash_);
  append(*header);

  // The page takes all remaining height between the header and the issue line; it is a libadwaita
  // widget, so it is appended through the C API.
  page_ = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
  gtk_widget_set_vexpand(GTK_WIDGET(page_), TRUE);
  gtk_box_append(gobj(), GTK_WIDGET(page_));
  // fieldsSlot_ is placed in the first group before it is filled, so each rebuild of the fields
  // lands in the same spot above the groups added below.
  addWidget(group(nullptr), fieldsSlot_);
  buildFields();
  // The page-specific groups are built once here; later changes only refresh them in place.
  const PanelPage page = controller_->page();
  if (controller_->showsRolePicker()) buildRolePicker();
  if (page == PanelPage::clients) buildClientParts();
  if (page == PanelPage::zones) buildZoneParts();
  if (page == PanelPage::documents) buildAttachmentParts();

  issue_.add_css_class("error");
  issue_.set_wrap(true);
  issue_.set_xalign(0);
  // Selectable so the error text can be copied; showIssue decides whether it is visible.
  issue_.set_selectable(true);
  issue_.set_margin_start(20);
  issue_.set_margin_end(20);
  issue_.set_margin_top(8);
  append(issue_);
  append(footer_);

  // A value change means a new working copy, so all field rows are rebuilt and the role picker
  // re-shows the role from it.
  watch_.source(*controller_, [this](RecordEditorController::Change change) {
    using Change = RecordEditorController::Change;
    switch (change) {
      case Change::value:
        buildFields();
        if (role_) buildRolePicker();
        break;
      case Change::issue:
        showIssue();
        break;
      case Change::busy:
        showBusy();
        break;
      case Change::addresses:
        // Address blocks are rebuilt from the main loop instead of right away (see
        // scheduleAddresses).
        scheduleAddresses();
        break;
      case Change::coordinates:
        showCoordinates();
        break;
      case Change::lookup:
        showLookup();
        break;
      case Change::polygon:
        showPolygon();
        break;
      case Change::attachment:
        showAttachment();
        break;
      case Change::resend:
        askResend();
        break;
      case Change::dismissed:
        if (dismiss_) dismiss_();
        break;
    }
  });
  // Model changes can only alter what is busy or enabled, so they refresh just that.
  watch_.model(*context_.model, [this] { showBusy(); });
  showIssue();
  showBusy();
}

// The watch is stopped first so no controller or model change reaches members that are being
// destroyed.
RecordEditorView::~RecordEditorView() { watch_.stop(); }

void RecordEditorView::askResend() {
  // Same weak capture as the delete confirmation: a resend confirmed after the editor is gone does
  // nothing.
  std::weak_ptr<RecordEditorController> weak = controller_;
  confirm(*this, "Отправить запись ещё раз?",
          "Ответ сервера на прошлое сохранение не пришёл, а в списке на сервере этой записи нет. Если она всё же "
          "сохранилась, появится вторая такая же запись.",
          "Отправить ещё раз", false, [weak] {
            if (auto editor = weak.lock()) editor->resend();
          });
}

// Each call adds a new group at the end of the page, so callers must keep the pointer if they add
// more to it.
AdwPreferencesGroup* RecordEditorView::group(const char* title) { return addGroup(page_, title); }

void RecordEditorView::buildFields() {
  // The rows edit the working copy in place; a new working copy (the loaded document) gets new rows.
  while (Gtk::Widget* child = fieldsSlot_.get_first_child()) fieldsSlot_.remove(*child);
  // fields_ is replaced along with the rows, so showIssue marks a failing field on the rows that
  // are shown now.
  gtk_box_append(fieldsSlot_.gobj(), valueFields(controller_->fields(), controller_->value(), &fields_));
}

void RecordEditorView::buildRolePicker() {
  // The combo row is created and connected only once; later calls only move its selection. The
  // handler reaches the view through the user data pointer.
  if (!role_) {
    role_ = rolePicker(kRoleTitles);
    g_signal_connect(role_, "notify::selected", callback([](GObject* row, GParamSpec*, gpointer data) {
                       auto* view = static_cast<RecordEditorView*>(data);
                       if (view->syncingRole_) return;
                       const guint selected = adw_combo_row_get_selected(ADW_COMBO_ROW(row));
                       // An invalid position means no role is shown, and it is not passed to the
                       // controller.
                       if (selected != GTK_INVALID_LIST_POSITION) view->controller_->chooseRole(selected);
                     }),
                     this);
    adw_preferences_group_add(group(nullptr), role_);
  }
  // Showing the working copy's role must not write it back.
  syncingRole_ = true;
  const std::optional<std::size_t> choice = controller_->roleChoice();
  // With no role choice the row shows no selection at all instead of defaulting to the first
  // title.
  adw_combo_row_set_selected(ADW_COMBO_ROW(role_), choice ? static_cast<guint>(*choice) : GTK_INVALID_LIST_POSITION);
  syncingRole_ = false;
}

void RecordEditorView::buildClientParts() {
  AdwPreferencesGroup* phones = group(nullptr);
  GtkWidget* entry = adw_entry_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(entry), "Телефоны через запятую");
  // The text is set before the handler is connected, so filling the row does not call setPhones;
  // every later keystroke writes the whole text to the controller.
  gtk_editable_set_text(GTK_EDITABLE(entry), controller_->phones().c_str());
  g_signal_connect(entry, "changed", callback([](GtkEditable* editable, gpointer data) {
                     static_cast<RecordEditorView*>(data)->controller_->setPhones(gtk_editable_get_text(editable));
                   }),
                   this);
  adw_preferences_group_add(phones, entry);

  AdwPreferencesGroup* addresses = group("Адреса клиента");
  addWidget(addresses, addressBlocks_);
  addAddress_ = Gtk::make_managed<Gtk::Button>();
  GtkWidget* content = adw_button_content_new();
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), std::string(symbolIcon("plus")).c_str());
  adw_button_content_set_label(ADW_BUTTON_CONTENT(content), "Добавить адрес");
  gtk_button_set_child(addAddress_->gobj(), content);
  addAddress_->set_halign(Gtk::Align::START);
  addAddress_->set_margin_top(8);
  // Adding an address only changes the controller; the new block appears when its addresses change
  // comes back through scheduleAddresses.
  addAddress_->signal_clicked().connect([this] { controller_->addClientAddress(); });
  addWidget(addresses, *addAddress_);
  showAddresses();
}

void RecordEditorView::scheduleAddresses() {
  // Built anew from the main loop: the button that asked for the change may be one of the widgets replaced.
  std::weak_ptr<RecordEditorView*> link = link_.weak();
  // lockView yields null once the view is gone, so a rebuild queued just before destruction is
  // dropped.
  Glib::signal_idle().connect_once([link] {
    if (RecordEditorView* view = lockView(link)) view->showAddresses();
  });
}

void RecordEditorView::showAddresses() {
  // Address blocks exist only on the clients page, so any other page returns at once.
  if (controller_->page() != PanelPage::clients) return;
  while (Gtk::Widget* child = addressBlocks_.get_first_child()) addressBlocks_.remove(*child);
  addressControls_.clear();
  const auto& rows = controller_->clientAddresses();
  // Each button captures its row index. Blocks are rebuilt whenever rows come or go, so an index
  // always matches the row it was built for.
  for (std::size_t index = 0; index < rows.size(); ++index) {
    AddressControls row;
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    block->set_margin_top(8);
    block->set_margin_bottom(8);
    // The fields edit rows[index], the controller's own address object, in place.
    gtk_box_append(block->gobj(), valueFields(clientAddressFields(), rows[index], &row.fields));

    auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row.find = Gtk::make_managed<Gtk::Button>();
    row.find->signal_clicked().connect([this, index] { controller_->lookup(index); });
    controls->append(*row.find);
    row.spinner = Gtk::make_managed<Gtk::Spinner>();
    controls->append(*row.spinner);
    row.stop = Gtk::make_managed<Gtk::Button>("Остановить");
    row.stop->signal_clicked().connect([this] { controller_->stopLookup(); });
    controls->append(*row.stop);
    controls->append(*spacer());
    row.remove = Gtk::make_managed<Gtk::Button>("Убрать адрес");
    row.remove->add_css_class("destructive-action");
    row.remove->signal_clicked().connect([this, index] { controller_->removeClientAddress(index); });
    controls->append(*row.remove);
    block->append(*controls);
    addressBlocks_.append(*block);
    addressControls_.push_back(std::move(row));
  }
  // Labels, spinners and sensitivity of the new controls are set from the current lookup state.
  showLookup();
}

void RecordEditorView::showLookup() {
  // running == i holds only for the row being looked up. For example, with running at 1, row 1
  // shows "Ищем координаты…", its spinner and its stop button, while rows 0 and 2 show "Найти
  // координаты" and hide both.
  const std::optional<std::size_t>& running = controller_->lookupIndex();
  const bool enabled = controller_->canChangeAddresses();
  for (std::size_t i = 0; i < addressControls_.size(); ++i) {
    const AddressControls& row = addressControls_[i];
    row.find->set_label(running == i ? "Ищем координаты…" : "Найти координаты");
    row.find->set_sensitive(enabled);
    row.remove->set_sensitive(enabled);
    row.spinner->set_visible(running == i);
    row.spinner->set_spinning(running == i);
    row.stop->set_visible(running == i);
  }
}

void RecordEditorView::showCoordinates() {
  const auto& rows = controller_->clientAddresses();
  // The loop is bounded by both counts, so a controls list and an address list of different
  // lengths never index past either. Only lat and lon are refreshed, leaving any field being typed
  // in untouched.
  for (std::size_t i = 0; i < addressControls_.size() && i < rows.size(); ++i) {
    addressControls_[i].fields.refresh(*rows[i], "lat");
    addressControls_[i].fields.refresh(*rows[i], "lon");
  }
}

void RecordEditorView::buildZoneParts() {
  AdwPreferencesGroup* boundary = group("Граница зоны");
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  auto* hint = Gtk::make_managed<Gtk::Label>("Нажимайте на карту, чтобы добавить вершины по контуру.");
  hint->add_css_class("dim-label");
  hint->set_wrap(true);
  hint->set_xalign(0);
  box->append(*hint);
  std::weak_ptr<RecordEditorController> weak = controller_;
  // The map reports interactions through a weak controller reference, because the map widget may
  // outlive the controller.
  map_ = Gtk::make_managed<TwoGISSurface>(context_.model, context_.defaults, zoneContent(*controller_),
                                          [weak](const MapInteraction& interaction) {
                                            if (auto editor = weak.lock()) editor->onMapInteraction(interaction);
                                          });
  // Fixed 260 px height; the width follows the group.
  map_->set_size_request(-1, 260);
  box->append(*map_);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  vertexCount_.add_css_class("numeric");
  line->append(vertexCount_);
  line->append(*spacer());
  undoVertex_.signal_clicked().connect([this] { controller_->undoVertex(); });
  line->append(undoVertex_);
  box->append(*line);
  addWidget(boundary, *box);
  showPolygon();
}

void RecordEditorView::showPolygon() {
  // map_ is set only on the zones page, so this is a no-op elsewhere. Undo is disabled once no
  // vertex is left.
  if (!map_) return;
  vertexCount_.set_text(vertexCountText(controller_->polygon().size()));
  undoVertex_.set_sensitive(!controller_->polygon().empty());
  map_->setPins(controller_->vertexPins());
  map_->setPolygons({controller_->polygon()});
}

void RecordEditorView::buildAttachmentParts() {
  AdwPreferencesGroup* section = group("Вложение");
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  attachmentName_.set_xalign(0);
  attachmentName_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  attachmentName_.set_hexpand(true);
  line->append(attachmentName_);
  auto* choose = Gtk::make_managed<Gtk::Button>("Выбрать файл…");
  choose->signal_clicked().connect([this] { chooseAttachment(); });
  line->append(*choose);
  addWidget(section, *line);
  // The checkbox exists only when the controller offers removal, and it starts from the
  // controller's current choice.
  if (controller_->showsRemoveAttachment()) {
    auto* remove = Gtk::make_managed<Gtk::CheckButton>("Удалить сохранённое вложение");
    remove->set_active(controller_->removeAttachment());
    remove->set_margin_top(6);
    remove->signal_toggled().connect([this, remove] { controller_->setRemoveAttachment(remove->get_active()); });
    addWidget(section, *remove);
  }
  showAttachment();
}

void RecordEditorView::showAttachment() {
  // The name label is placed only on the documents page.
  if (controller_->page() == PanelPage::documents) attachmentName_.set_text(controller_->attachmentName());
}

void RecordEditorView::chooseAttachment() {
  // The dialog is kept in chooser_ so it stays alive while open; each call replaces the previous
  // one.
  chooser_ = Gtk::FileChooserNative::create("Выбрать файл", Gtk::FileChooser::Action::OPEN, "Выбрать", "Отмена");
  chooser_->set_select_multiple(false);
  chooser_->set_modal(false);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) chooser_->set_transient_for(*window);
  std::weak_ptr<RecordEditorController> weak = controller_;
  Gtk::FileChooserNative* raw = chooser_.get();
  // The handler captures a raw pointer because capturing chooser_ itself would make the dialog
  // hold a reference to itself.
  chooser_->signal_response().connect([weak, raw](int response) {
    if (response != Gtk::ResponseType::ACCEPT) return;
    auto file = raw->get_file();
    auto editor = weak.lock();
    if (!file || !editor) return;
    const std::string path = file->get_path();
    // Only an accepted choice with a non-empty local path reaches attach.
    if (!path.empty()) editor->attach(path);
  });
  chooser_->show();
}

void RecordEditorView::showBusy() {
  footer_.setBusy(controller_->footerBusy());
  trash_.set_sensitive(controller_->canDelete());
  // addAddress_ is set only on the clients page, so address controls are refreshed only where they
  // exist.
  if (addAddress_) showLookup();
}

void RecordEditorView::showIssue() {
  // A failed check of one field is said beside it, not again at the end of the form.
  const bool besideField = fields_.showIssue(controller_->fieldIssue());
  // The text is always updated, but the line is visible only when there is an issue that no field
  // has already shown.
  issue_.set_text(controller_->issue().value_or(""));
  issue_.set_visible(controller_->issue().has_value() && !besideField);
}

Sheet* openRecordEditor(Gtk::Widget& anchor, std::shared_ptr<RecordEditorController> controller,
                        const ShellContext& context) {
  // The sheet opens at 630×600 and cannot shrink below 630×420.
  Sheet* sheet = Sheet::open(anchor, controller->heading(), 630, 600);
  sheet->set_size_request(630, 420);
  // The controller is prepared before the view exists, so the constructor's first show calls read
  // the prepared state.
  controller->prepare();
  auto* view = Gtk::make_managed<RecordEditorView>(controller, context, [sheet] { sheet->dismiss(); });
  sheet->setContent(*view);
  sheet->present();
  return sheet;
}

}  // namespace dorvik::admin
