/*
 * Holds the main-thread model's stored state and the machinery around it: each setter either
 * compares with the stored value through assign() and notifies observers only on a real change, or
 * notifies on every write. Workflow flags are stored with the generation that set them, so
 * flagSet() reads any flag of an older workspace as clear. replaceGeneration() ties a workspace
 * change to cancelling the old workspace token and re-announcing each flag that thereby turned
 * clear. Orders, order ids and routes are derived afresh from the planning document on every read.
 */
#include "model/app_model.h"

#include <glib.h>

#include <stdexcept>

#include "core/api/failure.h"
#include "core/base/map_point.h"

namespace dorvik {

namespace {
const char* const kConnectionRestored = "Связь с сервером восстановлена.";
const char* const kIndexFailed =
    "Не удалось подготовить адреса компании: поиск координат недоступен, пока справочники не обновятся";
}  // namespace

// GLib allocates the text, so it is copied into a std::string and released with g_free. The copy
// is then upper-cased so that every identifier the program makes has the same letter case.
std::string randomUUID() {
  gchar* text = g_uuid_string_random();
  std::string uuid(text);
  g_free(text);
  for (char& c : uuid) c = static_cast<char>(g_ascii_toupper(c));
  return uuid;
}

// A first geocoding request may start at once. The model begins with a generation of its own, so
// flags set before any workspace change still read as set.
AppModel::AppModel()
    : nextGeocodingRequest_(async::Clock::now()), date_(std::chrono::system_clock::now()), generation_(randomUUID()) {}

AppModel::~AppModel() = default;

void AppModel::notify(Property property) { observers_.notify(property); }

void AppModel::setFlag(Flag& flag, bool value, Property property) {
  // before is read through flagSet, which checks the generation, not just flag.on. A flag left on
  // by an older generation therefore counts as clear, and setting it true again notifies.
  bool before = flagSet(flag);
  flag.on = value;
  flag.generation = generation_;
  if (before != value) notify(property);
}

AppModel::Flag& AppModel::flagOf(Property property) {
  // Only the five workflow flags have a Flag slot. Any other property reaching here, for example
  // Property::page from a misused hold(), throws logic_error.
  switch (property) {
    case Property::busy:
      return busy_;
    case Property::geocoding:
      return geocoding_;
    case Property::savingHistory:
      return savingHistory_;
    case Property::syncingAddresses:
      return syncingAddresses_;
    case Property::loadingMapConfiguration:
      return loadingMapConfiguration_;
    default:
      break;
  }
  throw std::logic_error("not a workflow flag");
}

AppModel::FlagHold::FlagHold(AppModel& model, Property flag)
    : model_(model), flag_(flag), generation_(model.generation_) {
  model_.setFlag(model_.flagOf(flag_), true, flag_);
}

AppModel::FlagHold::~FlagHold() {
  // A workspace change during the hold leaves the flag to the new generation, so the destructor
  // does not clear it.
  if (model_.generation_ == generation_) model_.setFlag(model_.flagOf(flag_), false, flag_);
}

void AppModel::report(const std::exception_ptr& failure) {
  // failureText gives nothing for a cancellation, so a cancelled workflow leaves the error line as
  // it was.
  if (std::optional<std::string> text = failureText(failure)) setError(std::move(text));
}

void AppModel::setPage(std::optional<PanelPage> value) { assign(page_, value, Property::page); }
void AppModel::setUser(JSONValue value) {
  if (user_ == value) return;
  user_ = std::move(value);
  // The page an earlier profile left open is never shown to a role that does not see it: planning stands in.
  const bool hidden = page_ && !user_.isNull() && !pageShownTo(*page_, user_["role"].string());
  // page_ is written directly rather than through assign, so observers hear of the user first and
  // then of the page. A null user keeps the page it had.
  if (hidden) page_ = PanelPage::planning;
  notify(Property::user);
  if (hidden) notify(Property::page);
}
void AppModel::setPasswordChangeProfile(JSONValue value) {
  assign(passwordChangeProfile_, std::move(value), Property::passwordChangeProfile);
}
void AppModel::setPlanner(JSONValue value) { assign(planner_, std::move(value), Property::planner); }
void AppModel::setDepots(std::vector<Record> value) { assign(depots_, std::move(value), Property::depots); }
void AppModel::setAddresses(std::vector<JSONValue> value) { assign(addresses_, std::move(value), Property::addresses); }
void AppModel::setAddressIndex(std::map<std::string, JSONValue> value) {
  assign(addressIndex_, std::move(value), Property::addressIndex);
}
void AppModel::installAddressIndex(const async::Outcome<JSONValue>& built, bool keepInUse) {
  if (built) {
    addressIndexFailure_.reset();
    std::map<std::string, JSONValue> index;
    // The engine answers one object, and each member becomes one entry of the index, keyed by its
    // member name.
    for (const auto& [key, value] : built->object()) index.emplace(key, value);
    setAddressIndex(std::move(index));
    return;
  }
  const std::string cause = failureText(built.failure()).value_or(std::string());
  // The failure is always shown, even when the index in use is kept.
  setError(std::string(kIndexFailed) + " (" + cause + ")");
  // A good index in use stays with the lists it was built from, which a failed refresh leaves as they were: the
  // company's own corrections stay protected. Without one, the batch search waits for the next.
  if (keepInUse && !addressIndex_.empty() && !addressIndexFailure_) return;
  addressIndexFailure_ = cause;
  setAddressIndex({});
}
void AppModel::setZones(std::vector<JSONValue> value) { assign(zones_, std::move(value), Property::zones); }
void AppModel::setPendingAddresses(std::map<std::string, JSONValue> value) {
  assign(pendingAddresses_, std::move(value), Property::pendingAddresses);
}
void AppModel::setPendingAddress(const std::string& key, JSONValue entry) {
  // try_emplace copies entry into a new slot, and entry is moved only when an existing, different
  // slot is overwritten. An identical entry returns without notifying.
  auto [slot, inserted] = pendingAddresses_.try_emplace(key, entry);
  if (!inserted) {
    if (slot->second == entry) return;
    slot->second = std::move(entry);
  }
  notify(Property::pendingAddresses);
}
void AppModel::setGeocodingTotal(std::int64_t value) { assign(geocodingTotal_, value, Property::geocodingTotal); }
void AppModel::setGeocodingCompleted(std::int64_t value) {
  assign(geocodingCompleted_, value, Property::geocodingCompleted);
}
void AppModel::setGeocodingFound(std::int64_t value) { assign(geocodingFound_, value, Property::geocodingFound); }
void AppModel::setGeocodingReview(std::int64_t value) { assign(geocodingReview_, value, Property::geocodingReview); }
void AppModel::setGeocodingStopping(bool value) { assign(geocodingStopping_, value, Property::geocodingStopping); }
void AppModel::setOffline(bool value) {
  // The server answering again in a signed-in workspace is news of its own: whatever the status said of the lost
  // connection no longer holds.
  const bool restored = offline_ && !value && !user_.isNull() && !preview_;
  assign(offline_, value, Property::offline);
  if (restored) setStatus(kConnectionRestored);
}
void AppModel::setPreview(bool value) { assign(preview_, value, Property::preview); }
void AppModel::setError(std::optional<std::string> value) { assign(error_, std::move(value), Property::error); }
void AppModel::setStatus(std::string value) { assign(status_, std::move(value), Property::status); }
void AppModel::setDate(TimePoint value) { assign(date_, value, Property::date); }
void AppModel::setSelectedOrders(std::set<std::string> value) {
  assign(selectedOrders_, std::move(value), Property::selectedOrders);
}
void AppModel::setCatalogCount(std::int64_t value) { assign(catalogCount_, value, Property::catalogCount); }
void AppModel::setHistory(std::vector<JSONValue> value) { assign(history_, std::move(value), Property::history); }
void AppModel::setMapConfiguration(JSONValue value) {
  assign(mapConfiguration_, std::move(value), Property::mapConfiguration);
}
void AppModel::setMapIssue(std::optional<std::string> value) {
  assign(mapIssue_, std::move(value), Property::mapIssue);
}
void AppModel::setEditRevisions(std::map<std::string, std::int64_t> value) {
  assign(editRevisions_, std::move(value), Property::editRevisions);
}

const std::string& AppModel::replaceGeneration() {
  // Flags are read before the generation changes, because afterwards every flag reads as clear and
  // the earlier state can no longer be known.
  bool flagsBefore[] = {busy(), geocoding(), savingHistory(), syncingAddresses(), loadingMapConfiguration()};
  // The workflows of the old workspace end at their next await.
  workspace_.cancel();
  workspace_ = async::CancelToken();
  generation_ = randomUUID();
  notify(Property::generation);
  // Flags of the old workspace now read as clear.
  const Property flags[] = {Property::busy, Property::geocoding, Property::savingHistory, Property::syncingAddresses,
                            Property::loadingMapConfiguration};
  // The count 5 matches both arrays. Only flags that were set and now read as clear are announced.
  // For example, busy on and geocoding off notifies busy alone.
  for (int i = 0; i < 5; ++i) {
    if (flagsBefore[i]) notify(flags[i]);
  }
  return generation_;
}

// The handles have no equality: every write notifies.
void AppModel::setEngine(std::shared_ptr<PlannerEngine> value) {
  engine_ = std::move(value);
  notify(Property::engine);
}
void AppModel::setApi(std::shared_ptr<APIClient> value) {
  api_ = std::move(value);
  notify(Property::api);
}
void AppModel::setCache(std::shared_ptr<EncryptedCache> value) {
  cache_ = std::move(value);
  // The kept publication describes what the previous cache held, so it must be read again from the
  // new cache.
  keptPublication_ = {};
  notify(Property::cache);
}
void AppModel::setPendingPublication(std::optional<PendingPublication> value) {
  pendingPublication_ = std::move(value);
  notify(Property::pendingPublication);
}

std::int64_t AppModel::incrementMutation() {
  // The counter is notified on every increment, so each plan change gets its own token.
  ++mutation_;
  notify(Property::mutation);
  return mutation_;
}

std::vector<Record> AppModel::orders() const {
  std::vector<Record> rows;
  // Each row is keyed by the order's "_nativeID".
  for (const auto& order : planner_["orders"].array()) rows.emplace_back(order, order["_nativeID"].string());
  return rows;
}

std::vector<std::string> AppModel::orderIDs() const {
  std::vector<std::string> ids;
  // Ids come in the order of planner["orders"], so an id's position indexes that same array.
  for (const auto& order : planner_["orders"].array()) ids.push_back(order["_nativeID"].string());
  return ids;
}

std::vector<Record> AppModel::routes() const {
  std::vector<Record> rows;
  // Route rows are keyed by "ci".
  for (const auto& route : planner_["routes"].array()) rows.emplace_back(route, route["ci"].string());
  return rows;
}

std::int64_t AppModel::missingCoordinates() const {
  std::int64_t missing = 0;
  for (const auto& order : planner_["orders"].array()) {
    // An order counts as missing when MapPoint::from yields no point, which is the same rule the
    // map pins use.
    if (!MapPoint::from(order)) ++missing;
  }
  return missing;
}

}  // namespace dorvik
