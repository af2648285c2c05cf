/*
 * Turns a courier's attached papers into server requests: the list and file paths, the caption of
 * a file row, and an upload body checked against the size and comment limits.
 * CourierFilesController loads the list into a shared ScreenData and runs attach, delete and
 * download as detached coroutines. These coroutines take the ScreenData, the paths and the gateway
 * by value, so they finish even after the controller is gone. Only attach reaches back, through a
 * weak pointer, to clear the comment. Each successful write is followed by a fresh load of the
 * list.
 */
#include "admin/logic/courier_files.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "admin/logic/upload_files.h"
#include "core/api/path_encoding.h"
#include "core/base/base64.h"
#include "core/base/errors.h"
#include "core/base/text.h"

namespace dorvik::admin {

namespace {

// The size the file system reports for the file; none for anything but a regular file, whose size means nothing.
// Throws the Russian reason when the file cannot be examined.
std::optional<std::int64_t> reportedSize(const std::string& path) {
  GStatBuf info;
  if (g_stat(path.c_str(), &info) != 0) {
    // errno is saved at once, before the basename call and its allocation can overwrite it.
    const int code = errno;
    gchar* name = g_filename_display_basename(path.c_str());
    DorvikError failure(std::string("Не удалось прочитать файл «") + name + "»: " + g_strerror(code));
    g_free(name);
    // The message has already copied the display name, so the name can be freed before the throw.
    throw failure;
  }
  // Directories, pipes and devices report no size, and courierFileBody refuses them as outside the
  // limits.
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

std::string courierFilesPath(std::string_view courierId) { return "/admin/couriers/" + encodeID(courierId) + "/files"; }

std::string courierFilePath(std::string_view fileId) { return "/admin/courier-files/" + encodeID(fileId); }

std::string courierFileCaption(const JSONValue& file) {
  const std::int64_t bytes = file["bytes"].intValue();
  // A file of a few hundred bytes is not nothing: it reads "меньше 1 КБ", not "0 КБ".
  const std::string size = bytes > 0 && bytes < 1024 ? "меньше 1" : std::to_string(bytes / 1024);
  // Example: 1536 bytes gives "1 КБ" by integer division, 500 bytes gives "меньше 1 КБ", and 0
  // bytes keeps "0 КБ".
  return size + " КБ · " + file["createdAt"].string();
}

JSONValue courierFileBody(const std::string& path, const std::string& note) {
  const std::optional<std::int64_t> size = reportedSize(path);
  // The reported size is checked first, so a file that is too big is refused without reading any
  // of it.
  if (!size || *size < 1 || *size > kUploadLimit) throw DorvikError(kCourierFileLimits);
  // The comment is checked before the read, so a comment that is too long also costs no read.
  if (characterCount(note) > kCourierNoteLimit) throw DorvikError(kCourierFileLimits);
  // The read stops past the limit and checks what it got: a file that grew since is refused too.
  UploadFile file = readUploadFile(path, kCourierFileLimits);
  // A file that was emptied between the stat and the read is refused with the same message.
  if (file.bytes.empty()) throw DorvikError(kCourierFileLimits);
  return JSONValue::object({{"name", std::move(file.name)},
                            {"mimeType", std::move(file.mime)},
                            {"dataBase64", encodeBase64(file.bytes)},
                            {"note", note}});
}

std::shared_ptr<CourierFilesController> CourierFilesController::create(Record person, AdminGateway gateway) {
  // The constructor is private, so make_shared cannot reach it. create is the only way to build
  // the controller, and attach's weak_from_this needs the shared ownership it sets up.
  return std::shared_ptr<CourierFilesController>(new CourierFilesController(std::move(person), std::move(gateway)));
}

CourierFilesController::CourierFilesController(Record person, AdminGateway gateway)
    : person_(std::move(person)), gateway_(std::move(gateway)) {}

void CourierFilesController::load() {
  // The fixed key "load" is what lets repeated calls share one run.
  loading_.run("load", [this] { return state_->load(path(), screenSource(gateway_)); });
}

void CourierFilesController::setNote(std::string note) {
  // Equal text notifies nothing, so observers hear only of real changes.
  if (note == note_) return;
  note_ = std::move(note);
  observers_.notify(Change::note);
}

bool CourierFilesController::showsPlaceholder() const {
  return !state_->loading() && !state_->issue() && state_->value()["files"].array().empty();
}

bool CourierFilesController::canAttach() const {
  // An unset canWriteServer counts as having no write access.
  return gateway_.canWriteServer && gateway_.canWriteServer() && !state_->saving() && mayWrite();
}

bool CourierFilesController::mayWrite() const {
  return admin::mayWrite(gateway_, PanelPage::vehicles);
}

void CourierFilesController::attach(const std::string& path, const std::string& openedIn) {
  // A file from a chooser opened in another workspace is dropped without any message.
  if (gateway_.generation() != openedIn) return;
  JSONValue body;
  try {
    // The whole file is read and encoded here, on the calling thread, before anything is sent.
    body = courierFileBody(path, note_);
  } catch (const DorvikError& error) {
    state_->setIssue(error.message());
    return;
  }
  // The run holds the controller only weakly, so closing the sheet does not stop the upload.
  async::spawn(runAttach(weak_from_this(), state_, this->path(), std::move(body), gateway_));
}

async::Task<void> CourierFilesController::runAttach(std::weak_ptr<CourierFilesController> weak,
                                                    std::shared_ptr<ScreenData> state, std::string path, JSONValue body,
                                                    AdminGateway gateway) {
  const bool sent = co_await state->write(path, "POST", std::move(body), screenSource(gateway));
  // A refused or failed write leaves its outcome in the loader and skips both the comment reset
  // and the reload.
  if (!sent) co_return;
  // The comment is cleared only if the controller still exists; the reload below runs either way.
  if (auto self = weak.lock()) self->setNote("");
  co_await state->load(path, screenSource(gateway));
}

void CourierFilesController::setDeleting(std::optional<Record> file) {
  deleting_ = std::move(file);
  observers_.notify(Change::deleting);
}

void CourierFilesController::confirmDelete() {
  // The pending file is used before setDeleting clears it. With none pending, the call only closes
  // the request.
  if (deleting_) async::spawn(runDelete(state_, path(), courierFilePath(deleting_->id()), gateway_));
  setDeleting(std::nullopt);
}

async::Task<void> CourierFilesController::runDelete(std::shared_ptr<ScreenData> state, std::string listPath,
                                                    std::string filePath, AdminGateway gateway) {
  const bool deleted = co_await state->write(filePath, "DELETE", JSONValue(), screenSource(gateway));
  if (deleted) co_await state->load(listPath, screenSource(gateway));
}

void CourierFilesController::download(const Record& file) {
  std::string name = file["name"].string();
  // The name is copied into the lambda, so the file is saved under the name it had when the
  // download started.
  async::spawn(offerDownload(
      gateway_, courierFilePath(file.id()), [name] { return name; }, state_));
}

}  // namespace dorvik::admin
