/*
 * Carries the logic of the generic list screen. RowSearch folds cell texts once for case-blind
 * matching, exportTable lays rows out for a workbook, and DataScreenController loads, keys,
 * filters and opens the page's records. A load flows from follow or refresh into run, whose answer
 * passes through accept into takeRows and then refilter, and each step notifies observers of the
 * part that changed. Runs and the reconnect wait hold the controller weakly and check the endpoint
 * and workspace again after their await, so an answer for another day or workspace is dropped. The
 * row keys built in takeRows serve the filter, the selection and every command that opens or edits
 * a record.
 */
#include "admin/logic/data_screen.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include "core/api/failure.h"
#include "core/async/sleep.h"
#include "core/base/dorvik_date.h"
#include "core/base/text.h"
#include "shell/toolkit/display.h"

namespace dorvik::admin {

std::vector<Record> listRows(const JSONValue& answer, std::string_view collection) {
  const JSONValue& list = answer[collection];
  // A missing member, or one that is not an array, gives no rows rather than a failure.
  if (!list.isArray()) return {};
  return JSONValue::records(list.array());
}

std::string routeIDOf(const Record& record) { return record.value.path("routeId").string(); }

RowSearch::RowSearch(std::vector<Record> rows, std::span<const DataColumn> columns)
    : rows_(std::move(rows)), columns_(columns.begin(), columns.end()) {}

std::vector<std::size_t> RowSearch::matches(std::string_view query) const {
  std::vector<std::size_t> out;
  out.reserve(rows_.size());
  // The empty query returns every position without folding, so folded_ stays empty until a real
  // search.
  if (query.empty()) {
    for (std::size_t i = 0; i < rows_.size(); ++i) out.push_back(i);
    return out;
  }
  const std::size_t width = columns_.size();
  // folded_ is filled once and laid out row by row: cell (i, c) sits at i × width + c, so with 3
  // columns the second cell of row 2 is at 7. With no columns nothing is folded, and a non-empty
  // query passes no row.
  if (folded_.empty() && width > 0) {
    folded_.reserve(rows_.size() * width);
    for (const Record& row : rows_)
      for (const DataColumn& column : columns_) folded_.push_back(foldedText(column.text(row)));
  }
  const std::string folded = foldedText(query);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    for (std::size_t c = 0; c < width; ++c) {
      if (folded_[i * width + c].find(folded) != std::string::npos) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

JSONArray exportTable(const std::vector<Record>& rows, std::span<const DataColumn> columns) {
  JSONArray table;
  // The extra slot holds the header row.
  table.reserve(rows.size() + 1);
  JSONArray header;
  for (const DataColumn& column : columns) header.emplace_back(column.title);
  table.emplace_back(std::move(header));
  for (const Record& row : rows) {
    JSONArray cells;
    cells.reserve(columns.size());
    for (const DataColumn& column : columns) cells.emplace_back(column.text(row));
    table.emplace_back(std::move(cells));
  }
  return table;
}

std::string exportFileName(PanelPage page, std::string_view day) {
  return std::string(title(page)) + "-" + std::string(day) + ".xlsx";
}

// The same word for every number, as the page has always written it.
std::string countText(std::size_t rows) { return std::to_string(rows) + " записей"; }

std::shared_ptr<DataScreenController> DataScreenController::create(PanelPage page, AdminGateway gateway,
                                                                   TimePoint date) {
  return std::shared_ptr<DataScreenController>(new DataScreenController(page, std::move(gateway), date));
}

DataScreenController::DataScreenController(PanelPage page, AdminGateway gateway, TimePoint date)
    : page_(page), gateway_(std::move(gateway)), date_(date) {}

DataScreenController::~DataScreenController() { waits_.cancel(); }

void DataScreenController::setDate(TimePoint date) {
  // Setting the same date again neither notifies nor reloads.
  if (date == date_) return;
  date_ = date;
  notify(Change::date);
  follow();
}

std::string DataScreenController::day() const { return DorvikDate::day(date_); }

DataScreen DataScreenController::configuration() const { return DataScreen::configuration(page_, day()); }

void DataScreenController::setQuery(std::string query) {
  if (query == query_) return;
  query_ = std::move(query);
  refilter();
}

void DataScreenController::follow() {
  const std::string generation = gateway_.generation ? gateway_.generation() : std::string();
  // Another workspace: nothing of the previous one stays, neither its rows nor the failure of a list that never came.
  const bool otherWorkspace = generation != followedGeneration_;
  followedGeneration_ = generation;
  // Rows from another workspace than the current one go at once. An issue goes only on a workspace
  // switch, so a failure in the same workspace stays until an answer or a newer failure replaces
  // it.
  if ((!data_.isNull() && generation != dataGeneration_) || (issue_ && otherWorkspace)) {
    data_ = JSONValue();
    takeRows({});
    selection_.clear();
    setIssue(std::nullopt);
    refilter();
  }
  // The key reads "<page>|<day>|<workspace>", so a change in any part of it starts a new keyed
  // run.
  std::string key = std::string(rawValue(page_)) + "|" + day() + "|" + generation;
  std::weak_ptr<DataScreenController> weak = weak_from_this();
  // The lambda captures only the weak pointer, so a pending run does not keep the screen alive.
  keyed_.run(std::move(key), [weak] { return run(weak); });
}

// This run is not keyed: it goes alongside any run in flight, and inFlight_ counts them all.
void DataScreenController::refresh() { async::spawn(run(weak_from_this())); }

async::Task<void> DataScreenController::reload(std::weak_ptr<DataScreenController> screen) {
  co_await run(std::move(screen));
}

async::Task<void> DataScreenController::run(std::weak_ptr<DataScreenController> screen) {
  std::string endpoint, generation;
  AdminGateway gateway;
  {
    auto self = screen.lock();
    // The integrations page has no list, so the run ends before it counts itself as loading.
    if (!self || self->page_ == PanelPage::integrations) co_return;
    endpoint = self->configuration().endpoint;
    gateway = self->gateway_;
    generation = gateway.generation ? gateway.generation() : std::string();
    // Only the first of several concurrent runs notifies here, and only the last one to finish
    // notifies at the end, so observers see one start and one stop.
    if (self->inFlight_++ == 0) self->notify(Change::loading);
  }
  std::optional<JSONValue> answer;
  std::exception_ptr failure;
  try {
    answer = co_await gateway.fetch(endpoint, "GET", std::nullopt);
  } catch (...) {
    failure = std::current_exception();
  }
  // The strong reference from before was dropped with its block, so the await held the screen only
  // weakly. It is taken again here.
  auto self = screen.lock();
  if (!self) co_return;
  // Only an outcome for the list on screen counts: the same endpoint (the day may have changed meanwhile) in the
  // same workspace. A cancellation is no outcome.
  const bool current = self->configuration().endpoint == endpoint &&
                       (gateway.generation ? gateway.generation() : std::string()) == generation;
  if (current) {
    if (answer) {
      self->accept(std::move(*answer), std::move(generation));
    } else if (std::optional<std::string> text = failureText(failure)) {
      self->setIssue(std::move(text));
    }
  }
  // The counter drops even when the outcome was dropped, so loading always ends.
  if (--self->inFlight_ == 0) self->notify(Change::loading);
}

void DataScreenController::reloadWhenOnline(std::chrono::milliseconds period) {
  // A second call while a wait is running adds nothing; the flag falls only when that wait ends.
  if (awaitingConnection_) return;
  awaitingConnection_ = true;
  // The wait is spawned under waits_, which the destructor cancels.
  async::spawn(awaitConnection(weak_from_this(), period), waits_);
}

async::Task<void> DataScreenController::awaitConnection(std::weak_ptr<DataScreenController> screen,
                                                        std::chrono::milliseconds period) {
  // The workspace is asked through the screen: the wait holds neither it nor the model.
  ScreenSource source{[screen] {
                        auto self = screen.lock();
                        return self && self->gateway_.generation ? self->gateway_.generation() : std::string();
                      },
                      {},
                      [screen] {
                        auto self = screen.lock();
                        return self && self->offline();
                      }};
  // Bound to a local: g++ 12 destroys some temporaries of a co_await expression twice.
  Reread reread = [screen]() -> async::Task<bool> {
    if (screen.expired()) co_return false;
    co_await run(screen);
    // Reports false once the screen has gone, whether before the read or during it.
    co_return !screen.expired();
  };
  std::weak_ptr<const void> owner = screen;
  co_await rereadWhenOnline(period, std::move(owner), std::move(source), std::move(reread));
  // A screen that has gone has no flag left to reset.
  if (auto self = screen.lock()) self->awaitingConnection_ = false;
}

void DataScreenController::accept(JSONValue answer, std::string generation) {
  data_ = std::move(answer);
  dataGeneration_ = std::move(generation);
  dataDay_ = day();  // an answer is taken only for the endpoint of the day now chosen
  takeRows(listRows(data_, configuration().collection));
  setIssue(std::nullopt);
  refilter();
  // The open editor learns what the server holds now (never from the saved copy).
  if (auto editor = editor_.lock(); editor && !offline()) editor->listRead(data_[configuration().collection].array());
}

void DataScreenController::takeRows(std::vector<Record> rows) {
  // Rebuilding the search drops the folded cells of the previous answer.
  search_ = RowSearch(std::move(rows), configuration().columns);
  // Each row's key made once here: the table and the filter take them from keys_.
  const std::vector<Record>& listed = search_.rows();
  keys_.clear();
  keys_.reserve(listed.size());
  for (const Record& row : listed) keys_.push_back(row.id());
  sharedIds_.clear();
  {
    // Ids that several rows share: the rows sorted by the hash of their id, and only rows of equal hashes compared
    // (sorting numbers keeps to one array instead of reaching into every text again).
    std::vector<std::pair<std::size_t, std::size_t>> hashed;
    hashed.reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) hashed.emplace_back(std::hash<std::string>{}(keys_[i]), i);
    std::sort(hashed.begin(), hashed.end());
    // Example: with keys ["a","b","a"], sorting puts the two "a" hashes side by side. At the
    // second one the inner loop walks back over equal hashes, finds equal text and records "a",
    // while "b" is never compared as text. Two different ids whose hashes collide fail the text
    // comparison and are not recorded.
    for (std::size_t i = 1; i < hashed.size(); ++i) {
      if (hashed[i].first != hashed[i - 1].first) continue;
      for (std::size_t k = i; k-- > 0 && hashed[k].first == hashed[i].first;)
        if (keys_[hashed[k].second] == keys_[hashed[i].second]) sharedIds_.insert(keys_[hashed[i].second]);
    }
  }
  if (!sharedIds_.empty()) {
    // Shared ids get the row's fallbackID, which listed() reads as its position in the answer. The
    // two "a" rows at positions 0 and 2 thus become "a#0" and "a#2".
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (sharedIds_.count(keys_[i])) keys_[i] += "#" + listed[i].fallbackID;
  }
}

void DataScreenController::refilter() {
  std::vector<Record> shown;
  std::vector<std::string> keys;
  const std::vector<Record>& all = search_.rows();
  allShown_ = query_.empty();
  // When every row is shown, filteredKeys_ stays empty and filteredKeys() returns keys_ instead.
  if (allShown_) {
    shown = all;
  } else {
    const std::vector<std::size_t> positions = search_.matches(query_);
    shown.reserve(positions.size());
    keys.reserve(positions.size());
    for (std::size_t i : positions) {
      shown.push_back(all[i]);
      keys.push_back(keys_[i]);
    }
  }
  filtered_ = std::move(shown);
  filteredKeys_ = std::move(keys);
  notify(Change::rows);
}

void DataScreenController::setIssue(std::optional<std::string> issue) {
  if (issue == issue_) return;
  issue_ = std::move(issue);
  notify(Change::issue);
}

std::string DataScreenController::countText() const {
  return overlay() == Overlay::loading ? std::string() : admin::countText(filtered_.size());
}

DataScreenController::Overlay DataScreenController::overlay() const {
  // The loading overlay shows only before the first answer; a reload keeps the rows already shown
  // in view.
  if (loading() && data_.isNull()) return Overlay::loading;
  // An issue suppresses the empty overlay, so the failure is what the user sees.
  if (filtered_.empty() && !issue_) return Overlay::empty;
  return Overlay::none;
}

std::string DataScreenController::emptyDescription() const {
  return query_.empty() ? "Выберите другую дату или добавьте запись." : "По этому запросу ничего не найдено.";
}

bool DataScreenController::canAdd() const {
  // An unset preview function counts as not in preview.
  return mayWrite() && admin::canAdd(page_, offline(), gateway_.preview && gateway_.preview());
}

void DataScreenController::runSelectionAction() {
  if (!canRunSelectionAction()) return;
  open(selection_);
}

void DataScreenController::exportShown() {
  if (!gateway_.exportRows) return;
  const DataScreen screen = configuration();
  JSONArray table = exportTable(filtered_, screen.columns);
  // The export is named after shownDay, the day of the rows on screen, not the day that is
  // loading.
  async::spawn(gateway_.exportRows(std::move(table), std::string(title(page_)), exportFileName(page_, shownDay())));
}

std::string DataScreenController::rowKey(const Record& row) const {
  std::string id = row.id();
  // Applies the same rule as takeRows, so the result matches the entry in keys_.
  if (sharedIds_.count(id)) id += "#" + row.fallbackID;
  return id;
}

std::optional<ListedRecord> DataScreenController::listed(const Record& row) const {
  const JSONValue& list = data_[configuration().collection];
  std::size_t position = 0;
  const auto [end, error] =
      std::from_chars(row.fallbackID.data(), row.fallbackID.data() + row.fallbackID.size(), position);
  // fallbackID must be a whole unsigned number: "3" passes, while "3a" or "" gives nothing.
  if (error != std::errc() || end != row.fallbackID.data() + row.fallbackID.size()) return std::nullopt;
  // The stored answer must still hold this exact record at that position; otherwise there is no
  // listing.
  if (position >= list.size() || list.at(position) != row.value) return std::nullopt;
  return ListedRecord{list.array(), position};
}

std::optional<Record> DataScreenController::recordFor(const std::set<std::string>& ids) const {
  if (ids.empty()) return std::nullopt;
  for (const Record& row : filtered_)
    if (ids.count(rowKey(row))) return row;
  return std::nullopt;
}

void DataScreenController::open(const std::set<std::string>& ids) {
  std::optional<Record> record = recordFor(ids);
  if (!record) return;
  detail_ = std::move(record);
  notify(Change::sheets);
}

void DataScreenController::edit(const std::set<std::string>& ids) {
  if (!writable() || !mayWrite()) return;
  std::optional<Record> record = recordFor(ids);
  if (!record) return;
  editing_ = std::move(record);
  notify(Change::sheets);
}

void DataScreenController::activate(const std::set<std::string>& ids) {
  // A user who may not write gets the details even on pages whose activation would open the
  // editor.
  if (activationEdits(page_) && mayWrite()) {
    edit(ids);
  } else {
    open(ids);
  }
}

void DataScreenController::add() {
  if (!writable() || !canAdd()) return;
  adding_ = true;
  notify(Change::sheets);
}

void DataScreenController::closeEditing() {
  if (!editing_) return;
  editing_.reset();
  notify(Change::sheets);
}

void DataScreenController::closeAdding() {
  if (!adding_) return;
  adding_ = false;
  notify(Change::sheets);
}

std::shared_ptr<RecordEditorController> DataScreenController::makeEditor() {
  std::weak_ptr<DataScreenController> weak = weak_from_this();
  auto refresh = [weak] { return reload(weak); };
  auto editor = RecordEditorController::create(page_, editing_ ? editing_->value : JSONValue(), configuration(),
                                               std::move(refresh), gateway_,
                                               editing_ ? listed(*editing_) : std::optional(shownList()));
  // The weak capture keeps the editor from holding the screen alive; a lost answer starts the
  // reconnect wait only while the screen lives.
  editor->onOutcomeUnknown([weak] {
    if (auto owner = weak.lock()) owner->reloadWhenOnline();
  });
  // Kept weakly, so accept passes later server reads to the editor only while it lives.
  editor_ = editor;
  return editor;
}

void DataScreenController::closeDetail() {
  if (!detail_) return;
  detail_.reset();
  notify(Change::sheets);
}

}  // namespace dorvik::admin
