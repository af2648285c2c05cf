/*
 * Computes a month's shift sheet from the server's document: month keys and day dates, the day
 * ranges of the period picker, each courier's shifts and pay figures over a range, the sheet's
 * sums, the selected courier's day grid, and the checks on whether the sheet may be written and
 * whether a finished load is kept. ShiftsController holds one ScreenData for the month document
 * and turns its property changes into its own Change notices. Loads run through the keyed task or
 * refresh(). Writes are spawned, and each one that succeeds is followed by a reload. Counters of
 * running loads and writes report busy once the last one ends.
 */
#include "admin/logic/shifts.h"

#include <cmath>
#include <cstdio>

#include "admin/logic/payroll.h"
#include "core/base/dorvik_date.h"
#include "core/base/errors.h"

namespace dorvik::admin {

namespace {

// Plain ASCII digits only, so the shape check below also rejects signs and spaces.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Keeps the first seven characters of the day text, its year and month part.
std::string monthKey(std::chrono::system_clock::time_point date) { return DorvikDate::day(date).substr(0, 7); }

std::string shiftsPath(std::string_view monthKey) { return "/panel/shifts?month=" + std::string(monthKey); }

int lastDay(std::string_view key) {
  // The shape is checked before any std::stoi call, so the parse cannot throw; a key such as
  // "2025-3" or "abcd-ef" falls back to 30.
  const bool shaped = key.size() == 7 && key[4] == '-' && isDigit(key[0]) && isDigit(key[1]) && isDigit(key[2]) &&
                      isDigit(key[3]) && isDigit(key[5]) && isDigit(key[6]);
  if (!shaped) return 30;
  const int year = std::stoi(std::string(key.substr(0, 4)));
  const unsigned month = static_cast<unsigned>(std::stoi(std::string(key.substr(5, 2))));
  // The last day comes from the calendar, so February of a leap year gives 29; a month number such
  // as 00 or 13 fails ok() and also gives 30.
  const std::chrono::year_month_day_last last{std::chrono::year{year} / std::chrono::month{month} / std::chrono::last};
  if (!last.ok()) return 30;
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::string dateOf(std::string_view monthKey, int day) {
  char text[16];
  // The width is at least two, so day 3 becomes "-03"; a three-digit day still fits the
  // 16-character buffer.
  std::snprintf(text, sizeof text, "-%02d", day);
  return std::string(monthKey) + text;
}

DayRange periodDays(int period, int lastDay) {
  switch (period) {
    case 0:
    case 1:
      // Period 0 gives days 1 to 10 and period 1 gives days 11 to 20.
      return {period * 10 + 1, period * 10 + 10};
    case 2:
      // The last third runs to the month's own end, so in a 28-day month it is 21 to 28.
      return {21, lastDay};
    default:
      // Any other value, kWholeMonth or an out-of-range one, covers the whole month.
      return {1, lastDay};
  }
}

std::string periodTitle(int period, int lastDay) {
  switch (period) {
    case 0:
      return "1–10";
    case 1:
      return "11–20";
    case 2:
      return "21–" + std::to_string(lastDay);
    default:
      return "Месяц";
  }
}

bool ShiftTotals::worked(const JSONValue& row, int day) {
  // Marks are keyed by the day without leading zeros. A non-null mark decides even when it is
  // false, so it can override a route day.
  const JSONValue& mark = row["marks"][std::to_string(day)];
  if (!mark.isNull()) return mark.boolValue();
  // Only numeric elements are compared, so a day sent as text never counts.
  for (const JSONValue& element : row["auto"].array())
    if (element.isNumber() && element == JSONValue(day)) return true;
  return false;
}

ShiftTotals ShiftTotals::calculate(const JSONValue& row, DayRange days, bool wholeMonth) {
  ShiftTotals totals;
  for (int day = days.lo; day <= days.hi; ++day)
    if (worked(row, day)) ++totals.shifts;
  for (const JSONValue& adjustment : row["adjust"].array()) {
    // Adjustments on days outside the range add nothing to either sum.
    if (!days.contains(adjustment["day"].intValue())) continue;
    // An adjustment without a numeric amount counts as 0.
    const double amount = adjustment["amount"].doubleValue().value_or(0.0);
    // Any kind other than "fine", a missing one included, counts as an extra.
    if (adjustment["kind"].string() == "fine")
      totals.fines += amount;
    else
      totals.extras += amount;
  }
  const double rate = row["rate"].doubleValue().value_or(0.0);
  // With a rate of 2500, 4 shifts, extras of 1000 and fines of 500, this gives 2500 × 4 + 1000 −
  // 500 = 10500.
  totals.accrued = (totals.extras + rate * static_cast<double>(totals.shifts)) - totals.fines;
  const std::string mode = row["payMode"].string();
  // Official pay never has a cash figure, and monthly pay has one only over the whole month; every
  // other mode pays the accrued sum as cash.
  if (mode == "official" || (mode == "monthly" && !wholeMonth)) {
    totals.cash = 0;
    totals.cashDeferred = true;
  } else {
    totals.cash = totals.accrued;
  }
  return totals;
}

SheetTotals sheetTotals(const std::vector<Record>& rows, DayRange days, bool wholeMonth) {
  SheetTotals sums;
  for (const Record& row : rows) {
    const ShiftTotals totals = ShiftTotals::calculate(row.value, days, wholeMonth);
    sums.accrued += totals.accrued;
    // A deferred row still adds to accrued, but its cash of 0 is left out of the cash sum.
    if (!totals.cashDeferred) sums.cash += totals.cash;
  }
  return sums;
}

std::vector<DayCell> dayCells(const JSONValue& row, DayRange days) {
  std::vector<DayCell> cells;
  for (int day = days.lo; day <= days.hi; ++day) {
    DayCell cell;
    cell.day = day;
    cell.worked = ShiftTotals::worked(row, day);
    // A manual false mark still counts as manual, which tells it apart from a day the routes left
    // empty.
    cell.manual = !row["marks"][std::to_string(day)].isNull();
    cell.caption = cell.manual ? "вручную" : "авто";
    cell.accessible = std::to_string(day) + (cell.worked ? ": смена" : ": выходной");
    cells.push_back(std::move(cell));
  }
  return cells;
}

std::string documentMonth(const JSONValue& document) { return document["month"].string(); }
std::string depotName(const JSONValue& document) { return document["depot"]["name"].string(); }
std::string depotRateText(const JSONValue& document) { return document["depot"]["shiftRate"].string(); }
std::vector<Record> shiftRows(const JSONValue& document) { return JSONValue::records(document["rows"].array()); }

JSONValue markBody(const std::string& courierID, std::string_view monthKey, int day, JSONValue worked) {
  return JSONValue::object({{"courierId", courierID}, {"date", dateOf(monthKey, day)}, {"worked", std::move(worked)}});
}

bool sheetEditable(bool canWriteServer, bool saving, bool loading, const JSONValue& document,
                   std::string_view monthKey) {
  // A document held from another month blocks writing, so a mark cannot be sent against a month
  // the page no longer shows.
  return canWriteServer && !saving && !loading && documentMonth(document) == monthKey;
}

bool depotRateSavable(bool editable, std::string_view depotID) { return editable && !depotID.empty(); }

LoadVerdict judgeLoad(std::string_view requestedMonth, std::string_view shownMonth, const JSONValue& held,
                      bool answered) {
  // Checked first: once the shown month has changed, this load's result is left for the newer load
  // to judge.
  if (requestedMonth != shownMonth) return {LoadVerdict::Action::newerMonth, std::nullopt};
  // Without a held document there is nothing to drop, so the default keep applies.
  if (!held.isNull() && documentMonth(held) != requestedMonth)
    return {LoadVerdict::Action::drop, answered ? std::optional<std::string>(kOtherMonthMessage) : std::nullopt};
  return {};
}

// The controller.

std::shared_ptr<ShiftsController> ShiftsController::create(AdminGateway gateway, std::function<std::string()> depotID,
                                                           TimePoint date) {
  // The constructor is private, so every controller is owned by a shared_ptr, which
  // shared_from_this needs in follow, refresh and write.
  return std::shared_ptr<ShiftsController>(new ShiftsController(std::move(gateway), std::move(depotID), date));
}

ShiftsController::ShiftsController(AdminGateway gateway, std::function<std::string()> depotID, TimePoint date)
    : gateway_(std::move(gateway)), depotID_(std::move(depotID)), date_(date) {
  // Any property other than value and issue is reported as busy.
  stateConnection_ = state_->observe([this](ScreenData::Property property) {
    switch (property) {
      case ScreenData::Property::value:
        notify(Change::document);
        break;
      case ScreenData::Property::issue:
        notify(Change::issue);
        break;
      default:
        notify(Change::busy);
        break;
    }
  });
}

// The observer captures a raw this, so it is disconnected here and the shared state cannot call
// into a destroyed controller.
ShiftsController::~ShiftsController() { stateConnection_.disconnect(); }

void ShiftsController::setDate(TimePoint date) {
  // Any other date calls follow, even within the same month; the keyed task then starts nothing
  // for an unchanged key.
  if (date == date_) return;
  date_ = date;
  notify(Change::date);
  follow();
}

void ShiftsController::setPeriod(int period) {
  // Values outside 0 to kWholeMonth are ignored.
  if (period < 0 || period > kWholeMonth || period == period_) return;
  period_ = period;
  notify(Change::period);
}

void ShiftsController::select(std::optional<std::string> id) {
  if (id == selected_) return;
  selected_ = std::move(id);
  notify(Change::selection);
}

std::optional<Record> ShiftsController::current() const {
  if (!selected_) return std::nullopt;
  // rows() builds a fresh vector, so moving the match out of it takes nothing from the document.
  for (Record& row : rows())
    if (row.id() == *selected_) return std::move(row);
  return std::nullopt;
}

bool ShiftsController::editable() const {
  // An unset canWriteServer function counts as no write access.
  const bool canWrite = gateway_.canWriteServer && gateway_.canWriteServer();
  return sheetEditable(canWrite, saving(), loading(), document(), monthKey());
}

void ShiftsController::setDepotRate(std::string text) {
  if (text == depotRate_) return;
  depotRate_ = std::move(text);
  notify(Change::form);
}

void ShiftsController::setOwnRate(bool on) {
  if (on == ownRate_) return;
  ownRate_ = on;
  notify(Change::form);
}

void ShiftsController::setRate(std::string text) {
  if (text == rate_) return;
  rate_ = std::move(text);
  notify(Change::form);
}

void ShiftsController::setPayMode(std::string mode) {
  if (mode == payMode_) return;
  payMode_ = std::move(mode);
  notify(Change::form);
}

void ShiftsController::setAdjustment(JSONValue draft) {
  // The kinds are compared as well, so a draft counts as unchanged only when both its value and
  // its kind match.
  if (draft == adjustment_ && draft.kind() == adjustment_.kind()) return;
  adjustment_ = std::move(draft);
  notify(Change::form);
}

void ShiftsController::setDeleting(std::optional<Record> adjustment) {
  if (adjustment == deleting_) return;
  deleting_ = std::move(adjustment);
  notify(Change::form);
}

void ShiftsController::follow() {
  // Adding the workspace generation to the key makes a workspace change start a new task for the
  // same month.
  const std::string generation = gateway_.generation ? gateway_.generation() : std::string();
  std::shared_ptr<ShiftsController> self = shared_from_this();
  keyed_.run(shiftsPath(monthKey()) + generation, [self] { return follow(self); });
}

async::Task<void> ShiftsController::follow(std::shared_ptr<ShiftsController> self) {
  // The selection is cleared before the load because the new document may not hold that courier.
  self->select(std::nullopt);
  co_await self->load();
}

void ShiftsController::refresh() {
  // Not keyed, so it runs beside any running load and leaves the selection as it is.
  auto run = [](std::shared_ptr<ShiftsController> self) -> async::Task<void> { co_await self->load(); };
  async::spawn(run(shared_from_this()));
}

namespace {

// The gateway's fetch, noting whether the server answered (a failure or a cancellation leaves the note unset).
async::Task<JSONValue> noting(ScreenSource::Fetch fetch, std::shared_ptr<bool> answered, std::string path,
                              std::string method, std::optional<JSONValue> body) {
  // The note is set only after the fetch returns; a throw or a cancellation skips it.
  JSONValue answer = co_await fetch(std::move(path), std::move(method), std::move(body));
  *answered = true;
  co_return answer;
}

}  // namespace

async::Task<void> ShiftsController::load() {
  std::shared_ptr<ShiftsController> self = shared_from_this();
  // The count covers the whole coroutine, so loading() stays true until the month is judged and
  // the rate field is reset.
  ++self->loads_;
  // Counted down on every way out, a cancellation included.
  struct Done {
    std::shared_ptr<ShiftsController> self;
    ~Done() {
      if (--self->loads_ == 0) self->notify(Change::busy);
    }
  } done{self};
  // Taken before the await, so judgeLoad can compare it with the month shown when the load ends.
  const std::string requested = monthKey();
  auto answered = std::make_shared<bool>(false);
  ScreenSource source = screenSource(self->gateway_);
  source.fetch = [fetch = source.fetch, answered](std::string path, std::string method, std::optional<JSONValue> body) {
    return noting(fetch, answered, std::move(path), std::move(method), std::move(body));
  };
  co_await self->state_->load(shiftsPath(requested), std::move(source));
  // A failed load is the page's own news, not the panel's.
  if (!*answered && self->state_->issue()) self->issueOfCourier_ = false;
  const LoadVerdict verdict = judgeLoad(requested, self->monthKey(), self->document(), *answered);
  switch (verdict.action) {
    case LoadVerdict::Action::newerMonth:
      co_return;
    case LoadVerdict::Action::drop:
      // A document of another month is cleared instead of kept, so sheetEditable cannot write
      // against it.
      self->state_->setValue(JSONValue());
      if (verdict.message) self->state_->setIssue(*verdict.message);
      co_return;
    case LoadVerdict::Action::keep:
      break;
  }
  // The field shows the server's rate again after every load, a failed one included.
  self->setDepotRate(depotRateText(self->document()));
}

void ShiftsController::write(std::string path, std::string method, JSONValue body, WriteKind kind, bool ofCourier,
                             std::optional<Listing> listing) {
  // Set before the spawn, so a failure is shown in the place the change came from.
  issueOfCourier_ = ofCourier;
  async::spawn(
      runWrite(shared_from_this(), std::move(path), std::move(method), std::move(body), kind, std::move(listing)));
}

void ShiftsController::setIssue(std::string message, bool ofCourier) {
  issueOfCourier_ = ofCourier;
  state_->setIssue(std::move(message));
  notify(Change::issue);
}

async::Task<void> ShiftsController::runWrite(std::shared_ptr<ShiftsController> self, std::string path,
                                             std::string method, JSONValue body, WriteKind kind,
                                             std::optional<Listing> listing) {
  // Counted like loads: saving() stays true through the reload that follows.
  ++self->writes_;
  struct Done {
    std::shared_ptr<ShiftsController> self;
    ~Done() {
      if (--self->writes_ == 0) self->notify(Change::busy);
    }
  } done{self};
  const bool written = co_await self->state_->write(std::move(path), std::move(method), std::move(body),
                                                    screenSource(self->gateway_), kind, {}, std::move(listing));
  // A failed write reloads nothing; the state keeps its issue.
  if (written) co_await self->load();
}

void ShiftsController::mark(int day, JSONValue worked) {
  const std::optional<Record> row = current();
  if (!row) return;
  JSONValue body = markBody(row->id(), monthKey(), day, std::move(worked));
  // The body is built first; when the sheet is not editable, nothing is sent and no issue is set.
  if (editable()) write("/panel/shifts/mark", "POST", std::move(body), WriteKind::setting, true);
}

void ShiftsController::saveDepotRate() {
  double rate = 0;
  try {
    // A text the amount rule refuses throws DorvikError, and its message becomes the page issue.
    rate = amount(depotRate_, false);
  } catch (const DorvikError& refused) {
    setIssue(refused.message());
    return;
  }
  JSONValue body = JSONValue::object({{"shiftRate", rate}});
  if (editable()) write("/panel/shifts/rate", "PATCH", std::move(body), WriteKind::setting);
}

}  // namespace dorvik::admin
