/*
 * Turns the payroll page's typed values into checked request bodies and paths, and builds the pay
 * sheet's rows. Money text goes through amount, which reads with a fixed C locale and refuses
 * anything but a whole ruble sum within range. payBody and adjustmentBody build on it, and
 * adjustmentBody checks the day and the note first. The page actions read the selected row and the
 * form state from ShiftsController, turn a failed check into the page's issue, and call page.write
 * only when page.editable() holds. Export builds the table at once and hands it to the gateway in
 * a spawned task that keeps the page alive.
 */
#include "admin/logic/payroll.h"

#include <cstdio>

#include <algorithm>

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/api/path_encoding.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "shell/toolkit/display.h"

namespace dorvik::admin {

namespace {

// Upper bound shared by every money field, whether its lower bound is 0 or 1.
constexpr double kMostRubles = 10'000'000;
// Compared with characterCount, so the limit counts user-perceived characters, not bytes.
constexpr std::size_t kMostNoteCharacters = 500;

// Created on the first call and kept in a function-local static for the rest of the process, so
// every amount is parsed with the same C numeric rules.
locale_t cNumericLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The same six characters that strtod skips before a number in the C locale, so a leading blank
// can be refused before strtod would quietly accept it.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Any kind other than "fine", including a missing one, is shown as an extra ("Доплата").
bool isFine(const JSONValue& adjustment) { return adjustment["kind"].string() == "fine"; }

}  // namespace

// ---- Amounts

std::string amountMessage(bool positive) {
  // The lower bound in the text follows `positive`, matching the check in amount.
  return std::string("Укажите целую сумму ") + (positive ? "от 1" : "от 0") + " до 10 000 000 ₽.";
}

double amount(std::string_view text, bool positive) {
  // Refused up front because strtod_l would skip the blank itself: " 5" would otherwise read as 5.
  if (text.empty() || isCSpace(text.front())) throw DorvikError(amountMessage(positive));
  // strtod_l needs a NUL-terminated string, which a string_view does not promise.
  const std::string buffer(text);
  char* end = nullptr;
  // end is left where reading stopped; for text with no number at all it stays at the start, which
  // the next check refuses.
  const double value = strtod_l(buffer.c_str(), &end, cNumericLocale());
  // A NUL inside the text also stops the reading short of the end.
  if (end != buffer.c_str() + buffer.size()) throw DorvikError(amountMessage(positive));
  // "nan" and "inf" parse but fail isfinite; "12.5" fails the round check; "1e3" passes as 1000;
  // "-0" passes because -0.0 < 0 is false.
  if (!std::isfinite(value) || value != std::round(value) || value < (positive ? 1 : 0) || value > kMostRubles) {
    throw DorvikError(amountMessage(positive));
  }
  return value == 0 ? 0.0 : value;  // "-0" is sent as 0
}

// ---- The selected courier's forms

JSONValue newAdjustment(int firstDay) { return JSONValue::object({{"kind", "extra"}, {"day", firstDay}}); }

// The draft keeps typed values as JSON strings, so this reads the field back as the user typed it.
std::string draftText(const JSONValue& draft, std::string_view key) { return draft[key].string(); }

void setDraftText(JSONValue& draft, std::string_view key, std::string text) { draft.set(key, std::move(text)); }

// The id is percent-encoded, so an id containing '/' stays a single path segment.
std::string courierPayPath(std::string_view courierID) { return "/panel/shifts/courier/" + encodeID(courierID); }

// With ownRate off, the rate text is never checked and shiftRate goes out as null. With it on, 0
// is allowed, and amount's DorvikError propagates to the caller.
JSONValue payBody(bool ownRate, std::string_view rate, std::string_view payMode) {
  JSONValue shiftRate = ownRate ? JSONValue(amount(rate, false)) : JSONValue();
  return JSONValue::object({{"shiftRate", std::move(shiftRate)}, {"payMode", std::string(payMode)}});
}

std::optional<int> parseDay(std::string_view text, int lastDay) {
  std::string_view digits = text;
  // Only one sign is stripped, so "+5" gives 5 and "+-5" fails the digit loop below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Refuses blanks, fractions and any other non-digit before from_chars, which would otherwise
  // stop early without an error.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t day = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), day);
  // from_chars reports result_out_of_range for more digits than 64 bits can hold, so a long run of
  // digits is refused instead of wrapping.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // beyond 64 bits
  // Safe to read text.front() here: digits is non-empty, so text is too. "-5" becomes -5 and fails
  // the range check below.
  if (text.front() == '-') day = -day;
  // The range check bounds day to 1..lastDay, so the int cast cannot overflow. When lastDay is
  // below 1, every text is refused.
  if (day < 1 || day > lastDay) return std::nullopt;
  return static_cast<int>(day);
}

bool noteFits(std::string_view note) { return characterCount(note) <= kMostNoteCharacters; }

// Day and note failures share kDayOrNoteMessage, and the amount is checked last with a lower bound
// of 1. The draft's kind is copied unchanged.
JSONValue adjustmentBody(std::string_view courierID, std::string_view monthKey, const JSONValue& draft, int lastDay) {
  const std::optional<int> day = parseDay(draftText(draft, "day"), lastDay);
  if (!day) throw DorvikError(kDayOrNoteMessage);
  std::string note = draftText(draft, "note");
  if (!noteFits(note)) throw DorvikError(kDayOrNoteMessage);
  const double sum = amount(draftText(draft, "amount"), true);
  return JSONValue::object({{"courierId", std::string(courierID)},
                            {"date", dateOf(monthKey, *day)},
                            {"kind", draft["kind"]},
                            {"amount", sum},
                            {"note", std::move(note)}});
}

// Only builds the Listing; page.write decides what to do with it.
Listing adjustmentListing(const std::string& courierID, std::string_view monthKey, const JSONValue& document,
                          const JSONValue& body) {
  // Captures courierID by value, so the reader stays valid after this call returns and the Listing
  // holds it. It returns the "adjust" array of the first row with that id, or an empty array.
  auto rows = [courierID](const JSONValue& month) {
    for (const Record& row : shiftRows(month))
      if (row.id() == courierID) return row.value["adjust"].array();
    return JSONArray();
  };
  const std::string date = body["date"].string();  // "yyyy-MM-dd", always of the shown month
  // Takes characters 8–9 of "yyyy-MM-dd": "….-12" gives 12. Any other length gives 0.
  const double day = date.size() == 10 ? std::atoi(date.c_str() + 8) : 0;
  // Built in the shape of a listed adjustment (day, kind, amount, note), so it can be compared
  // with the rows that rows() reads.
  JSONValue row =
      JSONValue::object({{"day", day}, {"kind", body["kind"]}, {"amount", body["amount"]}, {"note", body["note"]}});
  JSONArray before = rows(document);
  // before is read from the document now, while rows is handed over to read the courier's
  // adjustments again later.
  return Listing{shiftsPath(monthKey), std::move(rows), std::move(before), std::move(row)};
}

std::string adjustmentPath(std::string_view adjustmentID) {
  return std::string(kAdjustPath) + "/" + encodeID(adjustmentID);
}

// ---- Adjustments of the shown period

std::vector<Record> adjustmentsInPeriod(const JSONValue& row, DayRange days) {
  std::vector<Record> kept;
  for (const JSONValue& adjustment : row["adjust"].array()) {
    // Days are compared as 64-bit values, so an out-of-range day from the server is simply left
    // out.
    const std::int64_t day = adjustment["day"].intValue();
    // The fallback key is the count kept so far. With a period of 5..10 and adjustments on days 3,
    // 6 and 9, the two kept get "0" and "1".
    if (days.contains(day)) kept.emplace_back(adjustment, std::to_string(kept.size()));
  }
  return kept;
}

std::string adjustmentRowText(const JSONValue& adjustment) {
  return std::to_string(adjustment["day"].intValue()) + " · " + (isFine(adjustment) ? "Штраф" : "Доплата") + " · " +
         adjustment["amount"].string() + " ₽";
}

std::string adjustmentName(const JSONValue& adjustment, std::string_view monthKey) {
  const std::string kind = isFine(adjustment) ? "Штраф" : "Доплата";
  const std::string rest = " · " + kind + " · " + adjustment["amount"].string() + " ₽";
  // A key that is not shaped "yyyy-MM" (length 7, '-' at index 4) is put in front of the rest as
  // it is.
  if (monthKey.size() != 7 || monthKey[4] != '-') return std::string(monthKey) + rest;
  char day[8];
  // Clamping to 0..99 keeps "%02d." within the 8-byte buffer; day 5 prints "05.", giving
  // "05.MM.yyyy".
  std::snprintf(day, sizeof day, "%02d.", static_cast<int>(std::clamp<std::int64_t>(adjustment["day"].intValue(), 0, 99)));
  return day + std::string(monthKey.substr(5, 2)) + "." + std::string(monthKey.substr(0, 4)) + rest;
}

std::string commentsCell(const JSONValue& row, DayRange days) {
  std::string out;
  // Uses the same period filter as the listed adjustments, so the cell never mentions one that the
  // panel does not show.
  for (const Record& adjustment : adjustmentsInPeriod(row, days)) {
    if (!out.empty()) out += "; ";
    out += std::to_string(adjustment.value["day"].intValue()) + ": " +
           (isFine(adjustment.value) ? "штраф" : "доплата") + " " + adjustment.value["amount"].string() + " · " +
           adjustment.value["note"].string();
  }
  return out;
}

// ---- The pay sheet

JSONArray paySheetTable(const std::vector<Record>& rows, DayRange days, bool wholeMonth) {
  JSONArray table;
  // Two extra slots: the header row and the total row.
  table.reserve(rows.size() + 2);
  table.push_back(JSONValue::array({"Курьер", "Смены", "Ставка", "Допы", "Штрафы", "Начислено", "Наличными",
                                    "Режим оплаты", "Комментарии"}));
  std::int64_t shifts = 0;
  double extras = 0, fines = 0, accrued = 0, cash = 0;
  for (const Record& row : rows) {
    // Each courier's figures are computed once and reused for both its own row and the running
    // totals.
    const ShiftTotals totals = ShiftTotals::calculate(row.value, days, wholeMonth);
    shifts += totals.shifts;
    extras += totals.extras;
    fines += totals.fines;
    accrued += totals.accrued;
    // A deferred courier's cash is left out of the total as well as shown as null in its row.
    if (!totals.cashDeferred) cash += totals.cash;
    // Shifts are cast to long long so they go out as an integer. The nine cells line up with the
    // nine header columns.
    table.push_back(JSONValue::array({row.value["fullName"], static_cast<long long>(totals.shifts),
                                      row.value["rate"], totals.extras, totals.fines, totals.accrued,
                                      totals.cashDeferred ? JSONValue() : JSONValue(totals.cash),
                                      display(row.value["payMode"]), commentsCell(row.value, days)}));
  }
  // Rate, pay mode and comments have no meaningful total, so those three cells are null.
  table.push_back(JSONValue::array({"Итого", static_cast<long long>(shifts), JSONValue(), extras, fines, accrued,
                                    cash, JSONValue(), JSONValue()}));
  return table;
}

std::string paySheetFileName(std::string_view monthKey, DayRange days) {
  // Day numbers are not zero-padded: days 1..15 give "Смены-<monthKey>-1-15".
  return "Смены-" + std::string(monthKey) + "-" + std::to_string(days.lo) + "-" + std::to_string(days.hi);
}

// ---- The page's pay actions

void setDraft(ShiftsController& page) {
  const std::optional<Record> row = page.current();
  if (!row) return;
  page.setOwnRate(row->value["ownRate"].boolValue());
  page.setRate(row->value["rate"].string());
  page.setPayMode(row->value["payMode"].string());
  // The fresh draft's day starts at the first day of the shown period, not of the month.
  page.setAdjustment(newAdjustment(page.days().lo));
}

void saveCourier(ShiftsController& page) {
  const std::optional<Record> row = page.current();
  if (!row) return;
  JSONValue body;
  try {
    body = payBody(page.ownRate(), page.rate(), page.payMode());
  } catch (const DorvikError& e) {
    page.setIssue(e.message(), true);
    return;
  }
  // When the page is not editable, nothing is sent and nothing is reported, even though the rate
  // was checked.
  if (page.editable()) page.write(courierPayPath(row->id()), "PATCH", std::move(body), WriteKind::setting, true);
}

void addAdjustment(ShiftsController& page) {
  const std::optional<Record> row = page.current();
  if (!row) return;
  JSONValue body;
  try {
    // The checks run even on a read-only page, so a bad draft still shows its issue.
    body = adjustmentBody(row->id(), page.monthKey(), page.adjustment(), page.lastDay());
  } catch (const DorvikError& e) {
    page.setIssue(e.message(), true);
    return;
  }
  if (!page.editable()) return;
  // Built before the next line moves body away, because the listing reads its date, kind, amount
  // and note.
  Listing listing = adjustmentListing(row->id(), page.monthKey(), page.document(), body);
  page.write(kAdjustPath, "POST", std::move(body), WriteKind::record, true, std::move(listing));
}

void confirmDeletion(ShiftsController& page) {
  if (const std::optional<Record> adjustment = page.deleting(); adjustment && page.editable())
    page.write(adjustmentPath(adjustment->id()), "DELETE", JSONValue(), WriteKind::deletion, true);
  // Runs whether or not the write went out, so the confirmation always closes.
  page.setDeleting(std::nullopt);
}

// Looks at the document's "rows" array, not at page.rows().
bool canExportPaySheet(const ShiftsController& page) { return !page.document()["rows"].array().empty(); }

void exportPaySheet(ShiftsController& page) {
  // exportRows is an optional callable; without it, or with no rows, nothing happens.
  if (!page.gateway().exportRows || !canExportPaySheet(page)) return;
  JSONArray table = paySheetTable(page.rows(), page.days(), page.wholeMonth());
  // The coroutine owns a shared_ptr to the page, so the page outlives the export even if it is
  // closed meanwhile.
  auto run = [](std::shared_ptr<ShiftsController> page, JSONArray table) -> async::Task<void> {
    // The name follows the month and period shown when the export runs; the rows are those of the press.
    co_await page->gateway().exportRows(std::move(table), paySheetFileName(page->monthKey(), page->days()), "");
  };
  // shared_from_this requires the page to be owned by a shared_ptr.
  async::spawn(run(page.shared_from_this(), std::move(table)));
}

}  // namespace dorvik::admin
