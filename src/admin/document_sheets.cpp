/*
 * Builds the two sheets opened from the documents and couriers pages: a document's text, its
 * attachment button and the table of couriers who acknowledged it, and a courier's attached files
 * with a note entry and attach, save and delete buttons. Each view holds its controller through a
 * shared_ptr, registers ViewWatch callbacks on the controller's ScreenData sources, paints once,
 * and only then calls load(), so every update load() produces reaches the view. Button handlers
 * hold the controller only through weak_ptr and do nothing once it is gone. The open functions
 * make the controller, open a Sheet over the anchor's window, set the view as its content and
 * present it.
 */
#include "admin/document_sheets.h"

#include <adwaita.h>

#include "admin/logic/catalogue.h"
#include "shell/screen_notice.h"
#include "shell/toolkit/display.h"
#include "shell/toolkit/symbols.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::admin {

namespace {

// Makes a managed label aligned to the leading edge, with each given CSS class added in order.
Gtk::Label* label(const std::string& text, std::initializer_list<const char*> classes = {}) {
  auto* made = Gtk::make_managed<Gtk::Label>(text);
  made->set_xalign(0);
  for (const char* css : classes) made->add_css_class(css);
  return made;
}

// The sheet's heading row: the title (and a line below it) at the left, "Закрыть" at the right.
Gtk::Box* headerRow(Gtk::Label& heading, Gtk::Widget* below, const std::function<void()>& dismiss) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  header->set_margin(20);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
  heading.add_css_class("title-2");
  heading.set_xalign(0);
  heading.set_wrap(true);
  titles->append(heading);
  if (below) titles->append(*below);
  titles->set_hexpand(true);
  header->append(*titles);
  // The button copies `dismiss`; an empty function makes it a no-op instead of a bad call.
  auto* close = Gtk::make_managed<Gtk::Button>("Закрыть");
  close->set_valign(Gtk::Align::START);
  close->signal_clicked().connect([dismiss] {
    if (dismiss) dismiss();
  });
  header->append(*close);
  return header;
}

}  // namespace

// ---- Document details

DocumentDetailsView::DocumentDetailsView(std::shared_ptr<DocumentDetailsController> controller,
                                         std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(std::move(controller)) {
  // The heading is read once here; showContent does not update it.
  auto* heading = Gtk::make_managed<Gtk::Label>(controller_->title());
  append(*headerRow(*heading, nullptr, dismiss));
  append(*Gtk::make_managed<ScreenNotice>(controller_->content()));

  // The body scrolls only vertically and takes its natural height clamped to 100..240 px, so a
  // short text does not reserve the full 240.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroll->set_min_content_height(100);
  scroll->set_max_content_height(240);
  scroll->set_propagate_natural_height(true);
  body_.set_selectable(true);
  body_.set_wrap(true);
  body_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  body_.set_xalign(0);
  body_.set_yalign(0);
  body_.set_hexpand(true);
  body_.set_margin(20);
  scroll->set_child(body_);
  append(*scroll);

  attachment_.set_halign(Gtk::Align::START);
  attachment_.set_margin(12);
  attachment_.set_margin_start(20);
  // The click handler keeps no ownership of the controller; after it is freed a click does
  // nothing.
  std::weak_ptr<DocumentDetailsController> weak = controller_;
  attachment_.signal_clicked().connect([weak] {
    if (auto details = weak.lock()) details->saveAttachment();
  });
  append(attachment_);
  append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));

  auto* acksHeader = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  acksHeader->set_margin(16);
  auto* acksTitle = label("Ознакомление с текущей версией", {"heading"});
  acksTitle->set_hexpand(true);
  acksHeader->append(*acksTitle);
  count_.add_css_class("numeric");
  acksHeader->append(count_);
  append(*acksHeader);
  append(*Gtk::make_managed<ScreenNotice>(controller_->acknowledgments()));

  couriers_.addColumn("Курьер", recordTextCell("fullName"), {.expand = true});
  couriers_.addColumn("Телефон", recordTextCell("phone"), {.minWidth = 140});
  // The acknowledgement column formats the whole row value, not a single field, through
  // ackedAtText.
  couriers_.addColumn("Ознакомился", [](const Record& row) { return ackedAtText(row.value); }, {.minWidth = 160});
  couriers_.set_vexpand(true);
  append(couriers_);

  // Any property change of either source repaints its whole part; the watches are set before
  // load() so nothing it reports is missed.
  watch_.source(*controller_->content(), [this](ScreenData::Property) { showContent(); });
  watch_.source(*controller_->acknowledgments(), [this](ScreenData::Property) { showAcknowledgments(); });
  showContent();
  showAcknowledgments();
  controller_->load();
}

// Visibility, label and sensitivity of the attachment button all come from the controller on each
// change, so a hidden button can still carry a stale label only until the next notification.
void DocumentDetailsView::showContent() {
  body_.set_text(controller_->body());
  attachment_.set_visible(controller_->showsAttachment());
  attachment_.set_label(controller_->attachmentLabel());
  attachment_.set_sensitive(controller_->canSaveAttachment());
}

void DocumentDetailsView::showAcknowledgments() {
  count_.set_text(controller_->countText());
  couriers_.setRows(controller_->couriers());
}

// The controller lives as long as the view holds it; the view lives in the sheet.
Sheet* openDocumentDetails(Gtk::Widget& anchor, const Record& document, AdminGateway gateway) {
  auto controller = std::make_shared<DocumentDetailsController>(document, std::move(gateway));
  Sheet* sheet = Sheet::open(anchor, controller->title(), 740, 630);
  // Sets a minimum of 740 by 450 on top of the size passed to Sheet::open.
  sheet->set_size_request(740, 450);
  // The close button calls dismiss through a raw Sheet pointer captured here.
  auto* view = Gtk::make_managed<DocumentDetailsView>(controller, [sheet] { sheet->dismiss(); });
  sheet->setContent(*view);
  sheet->present();
  return sheet;
}

// ---- Courier files

CourierFilesView::CourierFilesView(std::shared_ptr<CourierFilesController> controller, const ShellContext& context,
                                   std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(std::move(controller)), context_(context) {
  auto* heading = Gtk::make_managed<Gtk::Label>(controller_->fullName());
  auto* contact = label(controller_->contact(), {"dim-label"});
  append(*headerRow(*heading, contact, dismiss));

  auto* attachRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  attachRow->set_margin_start(20);
  attachRow->set_margin_end(20);
  setPlaceholder(note_, "Комментарий к новому файлу");
  note_.set_hexpand(true);
  // The entry starts from the controller's note; every edit is forwarded at once through setNote.
  note_.set_text(controller_->note());
  note_.signal_changed().connect([this] { controller_->setNote(note_.get_text()); });
  attachRow->append(note_);
  // A libadwaita button content carries the icon and text together; the accessible label is set
  // explicitly because the button's child is this custom widget.
  GtkWidget* attachContent = adw_button_content_new();
  adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(attachContent), std::string(symbolIcon("paperclip")).c_str());
  adw_button_content_set_label(ADW_BUTTON_CONTENT(attachContent), "Прикрепить файл…");
  gtk_button_set_child(attach_.gobj(), attachContent);
  setAccessibleLabel(attach_, "Прикрепить файл…");
  attach_.signal_clicked().connect([this] { chooseFile(); });
  attachRow->append(attach_);
  append(*attachRow);

  auto* caption = label("Договоры и документы курьера · до 8 МБ на файл", {"caption", "dim-label"});
  caption->set_margin(12);
  caption->set_margin_start(20);
  append(*caption);
  append(*Gtk::make_managed<ScreenNotice>(controller_->state()));

  list_.set_selection_mode(Gtk::SelectionMode::NONE);
  list_.add_css_class("boxed-list");
  list_.set_valign(Gtk::Align::START);
  list_.set_margin(20);
  list_.set_margin_top(8);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroll->set_child(list_);
  scroll->set_vexpand(true);
  overlay_.set_child(*scroll);
  // The status page sits over the scrolled list in the overlay; showState shows it only when the
  // controller asks for the placeholder.
  placeholder_ = adw_status_page_new();
  adw_status_page_set_title(ADW_STATUS_PAGE(placeholder_), "Файлы не прикреплены");
  adw_status_page_set_icon_name(ADW_STATUS_PAGE(placeholder_), std::string(symbolIcon("paperclip")).c_str());
  gtk_widget_add_css_class(placeholder_, "compact");
  gtk_overlay_add_overlay(overlay_.gobj(), placeholder_);
  overlay_.set_vexpand(true);
  append(overlay_);

  // Rows are rebuilt only when the value changes, but showState runs on every property, since new
  // rows need their buttons' sensitivity set.
  watch_.source(*controller_->state(), [this](ScreenData::Property property) {
    if (property == ScreenData::Property::value) showFiles();
    showState();
  });
  watch_.source(*controller_, [this](CourierFilesController::Change change) {
    // Compares before writing: setting the text fires signal_changed and setNote again, and an
    // echo of the user's own edit would reset the entry.
    if (change == CourierFilesController::Change::note && std::string(note_.get_text()) != controller_->note())
      note_.set_text(controller_->note());
    // A pending deletion set by a row's "Удалить" button opens the confirmation here.
    if (change == CourierFilesController::Change::deleting) askDelete();
  });
  // Button availability is re-evaluated whenever the shared model reports a change.
  watch_.model(*context_.model, [this] { showState(); });
  showFiles();
  showState();
  controller_->load();
}

// Watches stop first, so no callback reaches members being destroyed; an open chooser is hidden,
// and its handler holds only a weak controller pointer.
CourierFilesView::~CourierFilesView() {
  watch_.stop();
  if (chooser_) chooser_->hide();
}

// Rebuilds the list from scratch: removes every row, then adds one per file with its save and
// delete buttons pushed to rowButtons_ in that order, which showState's pairing depends on.
void CourierFilesView::showFiles() {
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  rowButtons_.clear();
  std::weak_ptr<CourierFilesController> weak = controller_;
  for (const Record& file : controller_->files()) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    row->set_margin_start(12);
    row->set_margin_end(12);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 5);
    texts->set_hexpand(true);
    auto* name = label(file["name"].string(), {"heading"});
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    texts->append(*name);
    auto* note = label(file["note"].string(), {"dim-label"});
    // A long comment is cut to three lines: the row keeps the sheet's width and its buttons in view.
    note->set_wrap(true);
    note->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    note->set_lines(3);
    note->set_ellipsize(Pango::EllipsizeMode::END);
    note->set_width_chars(1);
    note->set_visible(!file["note"].string().empty());
    texts->append(*note);
    texts->append(*label(courierFileCaption(file.value), {"caption", "numeric"}));
    row->append(*texts);
    auto* save = Gtk::make_managed<Gtk::Button>("Сохранить…");
    save->set_valign(Gtk::Align::CENTER);
    // The record is copied into each handler, so the buttons act on the file as it was shown even
    // after a later rebuild.
    save->signal_clicked().connect([weak, file] {
      if (auto files = weak.lock()) files->download(file);
    });
    nameForRow(GTK_WIDGET(save->gobj()), file["name"].string());
    row->append(*save);
    auto* remove = Gtk::make_managed<Gtk::Button>("Удалить");
    remove->set_valign(Gtk::Align::CENTER);
    remove->add_css_class("destructive-action");
    remove->signal_clicked().connect([weak, file] {
      if (auto files = weak.lock()) files->setDeleting(file);
    });
    nameForRow(GTK_WIDGET(remove->gobj()), file["name"].string());
    row->append(*remove);
    list_.append(*row);
    rowButtons_.push_back(save);
    rowButtons_.push_back(remove);
  }
  // With zero files rowButtons_ is empty and the list is hidden, leaving the placeholder alone in
  // the overlay.
  list_.set_visible(!rowButtons_.empty());
}

void CourierFilesView::showState() {
  gtk_widget_set_visible(placeholder_, controller_->showsPlaceholder());
  const bool mayWrite = controller_->mayWrite();
  offerWrite(attach_, controller_->canAttach(), mayWrite);
  // Walks the buttons in pairs: for 3 files, 6 buttons, i = 0, 2, 4; the i + 1 check stops before
  // an unpaired tail.
  for (std::size_t i = 0; i + 1 < rowButtons_.size(); i += 2) {
    rowButtons_[i]->set_sensitive(controller_->canDownload());
    offerWrite(*rowButtons_[i + 1], controller_->canDelete(), mayWrite);
  }
}

// Each call replaces chooser_ with a new non-modal native chooser, kept transient for the root
// window when that root is a Gtk::Window.
void CourierFilesView::chooseFile() {
  chooser_ = Gtk::FileChooserNative::create("Прикрепить файл", Gtk::FileChooser::Action::OPEN, "Прикрепить", "Отмена");
  chooser_->set_select_multiple(false);
  chooser_->set_modal(false);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) chooser_->set_transient_for(*window);
  // The value returned when the chooser opens is captured now and handed to attach with the chosen
  // path.
  const std::string openedIn = controller_->chooserOpened();
  std::weak_ptr<CourierFilesController> weak = controller_;
  // The handler captures a raw pointer, since capturing the RefPtr would make the chooser hold a
  // reference to itself; chooser_ keeps it alive.
  Gtk::FileChooserNative* raw = chooser_.get();
  chooser_->signal_response().connect([weak, raw, openedIn](int response) {
    if (response != Gtk::ResponseType::ACCEPT) return;
    auto file = raw->get_file();
    auto files = weak.lock();
    if (!file || !files) return;
    const std::string path = file->get_path();
    // Only an accepted local file is attached; a file with no local path (empty get_path) is
    // dropped.
    if (!path.empty()) files->attach(path, openedIn);
  });
  chooser_->show();
}

// Does nothing unless a deletion is pending; the confirmation then calls confirmDelete on the
// still-living controller.
void CourierFilesView::askDelete() {
  if (!controller_->deleting()) return;
  std::weak_ptr<CourierFilesController> weak = controller_;
  // The dialog drops its handler when it goes, whatever closed it: the pending file is forgotten then.
  auto closed = std::shared_ptr<void>(nullptr, [weak](void*) {
    if (auto files = weak.lock(); files && files->deleting()) files->setDeleting(std::nullopt);
  });
  confirm(*this, "Удалить файл курьера?", "", "Удалить", true, [weak, closed] {
    if (auto files = weak.lock()) files->confirmDelete();
  });
}

// The files sheet is fixed at its opening size and cannot be resized.
Sheet* openCourierFiles(Gtk::Widget& anchor, const Record& person, AdminGateway gateway, const ShellContext& context) {
  auto controller = CourierFilesController::create(person, std::move(gateway));
  Sheet* sheet = Sheet::open(anchor, controller->fullName(), 720, 570);
  sheet->set_resizable(false);
  auto* view = Gtk::make_managed<CourierFilesView>(controller, context, [sheet] { sheet->dismiss(); });
  sheet->setContent(*view);
  sheet->present();
  return sheet;
}

}  // namespace dorvik::admin
