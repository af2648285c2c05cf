/*
 * Drives the sheet that edits or creates one admin record. It holds the edited value, phones,
 * client addresses, zone polygon and attachment, announces each change through notify, and sends
 * the result by one of three save strategies chosen by the page. The controller must live in a
 * shared_ptr made by create, because prepare, lookup, save and remove spawn coroutines that keep
 * it alive through shared_from_this; prepare loads the state before editing. When a write's answer
 * is lost, it remembers what may have been stored (unconfirmed_, zonesWritten_ with zoneWritten_,
 * maybeDeleted_), so the next save or list read checks the server before writing again. finish
 * refreshes the list and dismisses the sheet after success.
 */
#include "admin/logic/record_editor.h"

#include <utility>

#include "core/api/failure.h"
#include "core/base/errors.h"
#include "shell/toolkit/create_guard.h"

namespace dorvik::admin {

namespace {
// The zone list is read and written as one whole list, so saving a zone means a read followed by a
// PUT of every zone.
const char* const kZones = "/panel/zones";
// Raised when addressPoint finds no usable point in a remembered address's body.
const char* const kOutOfRange = "Координаты вне диапазона.";
// Shown when the lookup answer's "qc" is anything other than "0"; the coordinates are then left
// untouched.
const char* const kRefine = "Адрес нужно уточнить вручную.";
// Shown when the lookup's token was cancelled, whatever the request returned.
const char* const kLookupStopped = "Поиск остановлен.";
}  // namespace

// Returns a shared_ptr because the spawned tasks call shared_from_this, which needs an owning
// shared_ptr.
std::shared_ptr<RecordEditorController> RecordEditorController::create(PanelPage page, JSONValue record,
                                                                       DataScreen configuration, Refresh refresh,
                                                                       AdminGateway gateway,
                                                                       std::optional<ListedRecord> listed) {
  return std::shared_ptr<RecordEditorController>(new RecordEditorController(
      page, std::move(record), std::move(configuration), std::move(refresh), std::move(gateway), std::move(listed)));
}

// Only stores its arguments; the edited value, addresses and polygon stay empty until prepare
// runs.
RecordEditorController::RecordEditorController(PanelPage page, JSONValue record, DataScreen configuration,
                                               Refresh refresh, AdminGateway gateway,
                                               std::optional<ListedRecord> listed)
    : page_(page),
      record_(std::move(record)),
      listed_(std::move(listed)),
      configuration_(std::move(configuration)),
      refresh_(std::move(refresh)),
      gateway_(std::move(gateway)) {}

// A new record starts from newRecord(); an existing one starts from a copy of the listed record.
void RecordEditorController::prepare() {
  *value_ = isNew() ? newRecord() : record_;
  phones_ = phonesText(*value_);
  clientAddresses_.clear();
  // Each address gets its own shared_ptr, so runLookup can later write coordinates into the row it
  // looked up in place.
  for (const JSONValue& row : (*value_)["addresses"].array())
    clientAddresses_.push_back(std::make_shared<JSONValue>(row));
  polygon_ = polygonOf(*value_);
  notify(Change::value);
  notify(Change::addresses);
  notify(Change::polygon);
  // On the documents page, the listed copy is shown first and then replaced by the full document
  // when runLoadDocument answers.
  if (page_ == PanelPage::documents && !isNew()) async::spawn(runLoadDocument(shared_from_this()));
}

// The exception is kept and reported after the try, so a failed load becomes the sheet's issue and
// the listed copy stays.
async::Task<void> RecordEditorController::runLoadDocument(std::shared_ptr<RecordEditorController> self) {
  std::exception_ptr failure;
  try {
    async::Task<JSONValue> request =
        self->gateway_.fetch(recordPath(self->configuration_.endpoint, self->record_), "GET", std::nullopt);
    JSONValue document = co_await std::move(request);
    *self->value_ = std::move(document);
    self->notify(Change::value);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) self->fail(failure);
}

bool RecordEditorController::mayWrite() const {
  return admin::mayWrite(gateway_, page_);
}

// canWriteServer is an optional callable, checked for presence before it is called. A deletion
// whose answer was lost blocks another one.
bool RecordEditorController::canDelete() const {
  return gateway_.canWriteServer && gateway_.canWriteServer() && !saving_ && !maybeDeleted_ && mayWrite();
}

// A missing preview or canWriteServer counts as false when passed to editorBusy.
bool RecordEditorController::footerBusy() const {
  return !mayWrite() || maybeDeleted_ ||
         editorBusy(page_, saving_, gateway_.preview && gateway_.preview(),
                    gateway_.canWriteServer && gateway_.canWriteServer());
}

void RecordEditorController::chooseRole(std::size_t option) {
  // An option outside kRoleCodes is ignored, leaving the role unchanged.
  if (option >= std::size(kRoleCodes)) return;
  value_->set("role", kRoleCodes[option]);
}

void RecordEditorController::addClientAddress() {
  // newClientAddress is told whether this is the first address.
  clientAddresses_.push_back(std::make_shared<JSONValue>(newClientAddress(clientAddresses_.empty())));
  notify(Change::addresses);
}

void RecordEditorController::removeClientAddress(std::size_t index) {
  if (!canChangeAddresses() || index >= clientAddresses_.size()) return;
  // Later rows shift down by one; runLookup passes its index, address and coordinates to
  // lookupApplies before writing anything.
  clientAddresses_.erase(clientAddresses_.begin() + static_cast<std::ptrdiff_t>(index));
  notify(Change::addresses);
}

void RecordEditorController::lookup(std::size_t index) {
  if (!canChangeAddresses() || index >= clientAddresses_.size()) return;
  // Each lookup gets a new token, and lookupToken_ keeps only the latest, so stopLookup reaches
  // only that one.
  async::CancelToken token;
  lookupToken_ = token;
  lookupIndex_ = index;
  notify(Change::lookup);
  async::spawn(runLookup(shared_from_this(), index, token), token);
}

void RecordEditorController::stopLookup() {
  if (lookupToken_) lookupToken_->cancel();
}

async::Task<void> RecordEditorController::runLookup(std::shared_ptr<RecordEditorController> self, std::size_t index,
                                                    async::CancelToken token) {
  // Copied at the start, so the address and coordinates sent to lookupApplies are those of the
  // moment the lookup began.
  const JSONValue row = *self->clientAddresses_[index];
  const std::string address = row["address"].string();
  std::optional<JSONValue> answer;
  std::exception_ptr failure;
  try {
    async::Task<JSONValue> request = self->gateway_.lookup(address);
    answer = co_await std::move(request);
  } catch (...) {
    failure = std::current_exception();
  }
  std::vector<JSONValue> rows;
  // A snapshot of the rows as they are when the answer arrives.
  for (const auto& shared : self->clientAddresses_) rows.push_back(*shared);
  if (token.isCancelled()) {
    self->setIssue(kLookupStopped);
  } else if (failure) {
    // failureText may give no text, in which case the failure is not shown.
    if (std::optional<std::string> text = failureText(failure)) self->setIssue(std::move(*text));
  } else if (lookupApplies(rows, index, address, row["lat"], row["lon"])) {
    const JSONValue& found = (*answer)["found"];
    if (found["qc"].string() != "0") {
      self->setIssue(kRefine);
    } else {
      JSONValue& target = *self->clientAddresses_[index];
      // Writes into the shared row itself, which is what input() later copies.
      target.set("lat", found["lat"]);
      target.set("lon", found["lon"]);
      self->notify(Change::coordinates);
    }
  }
  // Cleared and announced whatever the outcome, so the lookup indicator always ends.
  self->lookupToken_.reset();
  self->lookupIndex_.reset();
  self->notify(Change::lookup);
}

void RecordEditorController::addVertex(MapPoint point) {
  polygon_.push_back(point);
  notify(Change::polygon);
}

void RecordEditorController::undoVertex() {
  // Undo on an empty polygon does nothing and sends no notification.
  if (polygon_.empty()) return;
  polygon_.pop_back();
  notify(Change::polygon);
}

void RecordEditorController::onMapInteraction(const MapInteraction& interaction) {
  // Only AddVertex interactions change the polygon; other kinds are ignored.
  if (const auto* vertex = interaction.as<MapInteraction::AddVertex>()) addVertex(vertex->point);
}

void RecordEditorController::attach(const std::string& path) {
  try {
    // On a refused file the previous attachment_ stays, and the refusal text is remembered in
    // fileRefusal_.
    attachment_ = attachmentOf(path);
  } catch (const DorvikError& error) {
    setIssue(error.message());
    fileRefusal_ = issue_;
    return;
  }
  // The refusal of a file chosen before no longer stands beside the one taken now.
  if (fileRefusal_ && issue_ == fileRefusal_) {
    issue_.reset();
    notify(Change::issue);
  }
  fileRefusal_.reset();
  notify(Change::attachment);
}

// A value snapshot of everything saveBody needs, so building the body cannot change the editor's
// state.
EditorInput RecordEditorController::input() const {
  EditorInput in;
  in.page = page_;
  in.record = record_;
  in.value = *value_;
  in.fields = configuration_.fields;
  in.phones = phones_;
  for (const auto& row : clientAddresses_) in.clientAddresses.push_back(*row);
  in.polygon = polygon_;
  in.attachment = attachment_;
  in.removeAttachment = removeAttachment_;
  return in;
}

void RecordEditorController::save() {
  if (saving_ || maybeDeleted_ || !mayWrite()) return;
  JSONValue body;
  try {
    body = saveBody(input());
  } catch (const FieldError& error) {
    fieldIssue_ = error.issue();
    setIssue(error.message());
    return;
  } catch (const DorvikError& error) {
    setIssue(error.message());
    return;
  }
  // Set before spawning, so a second save call returns at the guard above.
  setSaving(true);
  async::spawn(runSave(shared_from_this(), std::move(body)));
}

async::Task<void> RecordEditorController::runSave(std::shared_ptr<RecordEditorController> self, JSONValue body) {
  const AdminGateway& gateway = self->gateway_;
  std::exception_ptr failure;
  bool sent = false;     // the write itself went out (the zone list's read comes first)
  bool creates = false;  // and it makes a new record
  bool asked = false;    // held back: the user is asked first
  // Kept because body is moved into the request, yet after a lost answer the next save must
  // compare against what was sent.
  const JSONValue sentBody = body;
  std::optional<JSONArray> lostZones;  // the zone list written
  try {
    switch (saveStrategy(self->page_)) {
      case SaveStrategy::zoneList: {
        async::Task<JSONValue> read = gateway.fetch(kZones, "GET", std::nullopt);
        const JSONValue list = co_await std::move(read);
        // Earlier lost writes are reconciled first, zones then a lost create. ask stops here;
        // stored skips the PUT but still refreshes the reference data.
        Resend resend = self->followStoredZones(list["zones"].array(), body);
        if (resend == Resend::send) resend = self->followStoredCreate(list["zones"].array(), body);
        if (resend == Resend::ask) {
          asked = true;
          break;
        }
        if (resend == Resend::send) {
          JSONArray zones = self->zonesToWrite(list, &body);
          lostZones = zones;
          async::Task<JSONValue> write = gateway.fetch(kZones, "PUT", JSONValue::object({{"zones", std::move(zones)}}));
          // Set once the write task exists and before it is awaited, so a failure from here on may
          // have reached the server.
          sent = true;
          creates = self->isNew();
          co_await std::move(write);
        }
        async::Task<void> reference = gateway.refreshReferenceData();
        co_await std::move(reference);
        break;
      }
      case SaveStrategy::addressMemory: {
        const std::optional<MapPoint> point = addressPoint(body);
        // Thrown inside the try with sent still false, so it is reported as a plain failure.
        if (!point) throw DorvikError(kOutOfRange);
        async::Task<void> remember = gateway.rememberAddress(body["address"].string(), point->lat, point->lon);
        co_await std::move(remember);
        break;
      }
      case SaveStrategy::request: {
        const std::string& endpoint = self->configuration_.endpoint;
        Resend resend = Resend::send;
        // The collection is read only while a create's answer is lost and the user has not yet
        // agreed to send it again.
        if (self->unconfirmed_ && !self->resendAgreed_) {
          async::Task<JSONValue> read = gateway.fetch(endpoint, "GET", std::nullopt);
          const JSONValue list = co_await std::move(read);
          resend = self->followStoredCreate(list[self->configuration_.collection].array(), body);
        }
        if (resend == Resend::ask) {
          asked = true;
          break;
        }
        // The lost create was found unchanged, so nothing is sent and finish runs.
        if (resend == Resend::stored) break;
        creates = self->isNew();
        async::Task<JSONValue> request = creates ? gateway.fetch(endpoint, "POST", std::move(body))
                                                 : gateway.fetch(recordPath(endpoint, self->record_), "PATCH",
                                                                 std::move(body));
        sent = true;
        co_await std::move(request);
        break;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The user is asked instead of writing; resend() sets resendAgreed_ and saves again.
  if (asked) {
    self->setSaving(false);
    self->notify(Change::resend);
    co_return;
  }
  if (failure) {
    // Only a write that went out with an unknown outcome leaves markers behind; other failures
    // change nothing.
    if (sent && outcomeUnknown(failure)) {
      // A new record may be on the server now: the next save looks for it before anything goes out again.
      if (creates) {
        self->unconfirmed_ = sentBody;
        self->resendAgreed_ = false;
      }
      // A zone list may be stored: the next save knows it by the list it finds.
      if (lostZones) {
        self->zonesWritten_ = std::move(lostZones);
        self->zoneWritten_ = sentBody;
      }
    }
    // A change of a record already there may simply be sent again; a new one is looked for first.
    self->fail(failure, sent, creates ? WriteKind::record : WriteKind::setting);
    self->setSaving(false);
    co_return;
  }
  // A confirmed write settles any earlier lost create or zone list.
  self->unconfirmed_.reset();
  self->zonesWritten_.reset();
  co_await finish(self);
}

RecordEditorController::Resend RecordEditorController::followStoredCreate(const JSONArray& rows,
                                                                         const JSONValue& body) {
  // Nothing pending, or the user already agreed to resend: the write goes out as usual.
  if (!unconfirmed_ || resendAgreed_) return Resend::send;
  // A list answered from the saved copy says nothing of what the server holds now.
  if (gateway_.offline && gateway_.offline()) throw DorvikError(kCannotCheck);
  // Without a listed position, an empty list is passed for storedCreate to compare against.
  const std::optional<std::size_t> found = storedCreate(rows, *unconfirmed_, listed_ ? listed_->list : JSONArray());
  if (!found) return Resend::ask;
  // The record is there: the editor now edits it, and what was changed since the lost save goes to it.
  const bool changed = body != *unconfirmed_;
  record_ = rows[*found];
  listed_ = ListedRecord{rows, *found};
  unconfirmed_.reset();
  return changed ? Resend::send : Resend::stored;
}

RecordEditorController::Resend RecordEditorController::followStoredZones(const JSONArray& zones,
                                                                         const JSONValue& body) {
  // Both markers are needed, so a lost deletion (which resets zoneWritten_) never takes this path.
  if (!zonesWritten_ || !zoneWritten_) return Resend::send;
  // The check runs once: both markers are cleared below whether or not the lists match.
  const bool stored = zones == *zonesWritten_ && !zones.empty();
  const JSONValue lost = *zoneWritten_;
  zonesWritten_.reset();
  zoneWritten_.reset();
  if (!stored) return Resend::send;
  // The lost write is the list the server holds: its zone stands last, and the sheet now edits it.
  record_ = zones.back();
  listed_ = ListedRecord{zones, zones.size() - 1};
  unconfirmed_.reset();
  // Same body as the lost write: already stored. Anything edited since is sent.
  return body == lost ? Resend::stored : Resend::send;
}

void RecordEditorController::resend() {
  // Without a lost create there is nothing to agree to, and a running save is not interrupted.
  if (!unconfirmed_ || saving_) return;
  resendAgreed_ = true;
  save();
}

void RecordEditorController::remove() {
  if (saving_ || maybeDeleted_ || !showsDelete() || !mayWrite()) return;
  setSaving(true);
  async::spawn(runDelete(shared_from_this()));
}

async::Task<void> RecordEditorController::runDelete(std::shared_ptr<RecordEditorController> self) {
  const AdminGateway& gateway = self->gateway_;
  std::exception_ptr failure;
  bool sent = false;  // the write itself went out (the zone list's read comes first)
  std::optional<JSONArray> lostZones;
  try {
    if (saveStrategy(self->page_) == SaveStrategy::zoneList) {
      async::Task<JSONValue> read = gateway.fetch(kZones, "GET", std::nullopt);
      const JSONValue list = co_await std::move(read);
      // A null body makes zonesToWrite build the list without this record.
      JSONArray zones = self->zonesToWrite(list, nullptr);
      lostZones = zones;
      async::Task<JSONValue> write = gateway.fetch(kZones, "PUT", JSONValue::object({{"zones", std::move(zones)}}));
      sent = true;
      co_await std::move(write);
      async::Task<void> reference = gateway.refreshReferenceData();
      co_await std::move(reference);
    } else {
      async::Task<JSONValue> request =
          gateway.fetch(recordPath(self->configuration_.endpoint, self->record_), "DELETE", std::nullopt);
      sent = true;
      co_await std::move(request);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (sent && outcomeUnknown(failure)) {
      // Set before fail runs, so fail appends kMaybeGone to its text. zoneWritten_ is cleared so
      // followStoredZones ignores this deletion's list.
      self->maybeDeleted_ = true;
      self->zonesWritten_ = std::move(lostZones);
      self->zoneWritten_.reset();
    }
    self->fail(failure, sent, WriteKind::deletion);
    self->setSaving(false);
    co_return;
  }
  co_await finish(self);
}

bool RecordEditorController::listedIn(const JSONArray& rows) const {
  // Finding exactly the list the deletion wrote means the deletion took effect.
  if (saveStrategy(page_) == SaveStrategy::zoneList && zonesWritten_ && rows == *zonesWritten_) return false;
  const std::string id = record_["id"].string();
  for (const JSONValue& row : rows)
    if (id.empty() ? row == record_ : row["id"].string() == id) return true;
  return false;
}

void RecordEditorController::listRead(const JSONArray& rows) {
  // Acts only while a deletion's outcome is unknown and no write runs.
  if (!maybeDeleted_ || saving_) return;
  maybeDeleted_ = false;
  const bool there = listedIn(rows);
  zonesWritten_.reset();
  if (!there) {
    // Deleted after all: the list behind the sheet shows it, and there is nothing left to edit.
    notify(Change::dismissed);
    return;
  }
  // The record is still there: the issue says so, and busy is announced because footerBusy no
  // longer sees maybeDeleted_.
  setIssue(kNotDeleted);
  notify(Change::busy);
}

JSONArray RecordEditorController::zonesToWrite(const JSONValue& list, const JSONValue* body) {
  try {
    return body ? zonesAfterSave(list, record_, *body, listed_) : zonesAfterDelete(list, record_, listed_);
  } catch (const DorvikError&) {
    // When the list cannot be built, the record's current position is looked up again, so the next
    // attempt uses it; the error is still rethrown.
    if (std::optional<ListedRecord> now = relistedZone(list["zones"].array(), record_)) listed_ = std::move(now);
    throw;
  }
}

async::Task<void> RecordEditorController::finish(std::shared_ptr<RecordEditorController> self) {
  // refresh_ is optional. Its failures are swallowed, and the sheet still closes.
  if (self->refresh_) {
    try {
      async::Task<void> refresh = self->refresh_();
      co_await std::move(refresh);
    } catch (...) {
      // The list's own reload reports its failures on the screen.
    }
  }
  self->setSaving(false);
  self->notify(Change::dismissed);
}

void RecordEditorController::fail(std::exception_ptr failure, bool sent, WriteKind kind) {
  // A write that went out is described by its kind; anything else uses the plain failure text, and
  // no text means nothing is shown.
  std::optional<std::string> text = sent ? writeFailureText(failure, kind) : failureText(failure);
  if (!text) return;
  // A deletion that may have happened: the sheet says what it waits for.
  if (maybeDeleted_) text = *failureText(failure) + " " + kMaybeGone;
  // The zones changed on the server since the list was read: the screen shows them as they are now.
  if (*text == kZonesChanged && refresh_) async::spawn(refresh_());
  // The answer was lost: the record may be stored, and the list shows it once the server is reached again.
  if (sent && outcomeUnknown(failure) && outcomeUnknown_) outcomeUnknown_();
  setIssue(std::move(*text));
}

void RecordEditorController::setIssue(std::string text) {
  issue_ = std::move(text);
  notify(Change::issue);
}

void RecordEditorController::setSaving(bool on) {
  // Busy is announced only on a real change, so repeated calls with the same value stay silent.
  if (saving_ == on) return;
  saving_ = on;
  notify(Change::busy);
}

}  // namespace dorvik::admin
