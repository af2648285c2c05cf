// The shifts page without a display: month lengths and periods, the worked days and totals of worked months, and
// the controller's load, write-and-reload and editability rules over a scripted gateway.
#include <gtest/gtest.h>

#include "admin/logic/fake_gateway.h"
#include "admin/logic/shifts.h"
#include "core/base/dorvik_date.h"
#include "model/preview_data.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::admin;
using dorvik::admin::testing::FakeGateway;
using dorvik::testing::spinUntil;

namespace {

// Noon UTC is a Moscow afternoon of the same date, so the month key worked out from this time
// point is the month written in the string.
ShiftsController::TimePoint dayOf(const char* day) { return DorvikDate::parse(day) + std::chrono::hours(12); }

// Builds one worker row with id "k1". Marks, route days and rate are passed as raw JSON so that
// tests can feed strings, nulls or odd keys. Defaults are no adjustments, rate 2000 and pay mode
// "shift".
JSONValue row(JSONValue marks, JSONValue autoDays, JSONValue adjust = JSONArray{}, JSONValue rate = 2000,
              const char* payMode = "shift") {
  return JSONValue::object({{"id", "k1"},
                            {"fullName", "Иванов Пётр"},
                            {"rate", std::move(rate)},
                            {"payMode", payMode},
                            {"marks", std::move(marks)},
                            {"auto", std::move(autoDays)},
                            {"adjust", std::move(adjust)}});
}

// Every adjustment shares the id "a". The day is raw JSON, so a string or null day can be tested.
JSONValue adjustment(JSONValue day, const char* kind, double amount) {
  return JSONValue::object({{"id", "a"}, {"day", std::move(day)}, {"kind", kind}, {"amount", amount}});
}

// The depot rate defaults to 2500. The controller test passes 2600 to see the reload replace a
// typed rate.
JSONValue monthDocument(const char* month, JSONArray rows, JSONValue depotRate = 2500) {
  return JSONValue::object({{"month", month},
                            {"depot", JSONValue::object({{"name", "Склад"}, {"shiftRate", std::move(depotRate)}})},
                            {"rows", JSONValue(std::move(rows))}});
}

}  // namespace

TEST(ShiftsMonth, MonthLengthsPeriodsAndTheMoscowMonth) {
  struct Case {
    const char* key;
    int last;
    const char* third;
  };
  // 1900 is not a leap year (divisible by 100, not by 400), while 2000 is. Unreadable keys and
  // month 13 fall back to 30 days. Period index 2 runs from the 21st to the month's last day.
  for (const Case& c : {Case{"2024-02", 29, "21–29"}, Case{"2025-02", 28, "21–28"}, Case{"2025-12", 31, "21–31"},
                        Case{"1900-02", 28, "21–28"}, Case{"2000-02", 29, "21–29"}, Case{"garbage", 30, "21–30"},
                        Case{"2025-13", 30, "21–30"}}) {
    EXPECT_EQ(lastDay(c.key), c.last) << c.key;
    EXPECT_EQ(periodTitle(2, lastDay(c.key)), c.third) << c.key;
  }
  EXPECT_EQ(periodDays(3, 31), (DayRange{1, 31})) << "the fourth period is the whole month";
  // 21:30 UTC on 31 March is already 1 April in Moscow.
  using namespace std::chrono;
  EXPECT_EQ(monthKey(sys_days{year{2026} / 3 / 31} + hours(21) + minutes(30)), "2026-04");
  // 20:30 UTC is 23:30 in Moscow, still 31 March, so the month boundary falls three hours before
  // UTC midnight.
  EXPECT_EQ(monthKey(sys_days{year{2026} / 3 / 31} + hours(20) + minutes(30)), "2026-03");
}

TEST(ShiftsMonth, ManualMarksWinOverRouteDaysAndOnlyPlainDayKeysAndNumbersMatch) {
  const JSONValue r = row(
      JSONValue::object(
          {{"5", false}, {"7", true}, {"8", JSONValue()}, {"09", true}, {"2025-03-10", true}, {"11", "1"}, {"12", 0}}),
      JSONValue::array({5, 6, 8, "9", 13.0}));
  // Traced: 5 is marked off and overrides its route day. 8's null mark falls back to the route
  // day. The "09" key and the "9" string match nothing. The "1" mark on 11 counts as worked, while
  // 0 on 12 does not. The route day 13.0 matches as a number.
  for (const auto& [day, worked] : {std::pair{5, false},
                                    {6, true},
                                    {7, true},
                                    {8, true},
                                    {9, false},
                                    {10, false},
                                    {11, true},
                                    {12, false},
                                    {13, true},
                                    {14, false}})
    EXPECT_EQ(ShiftTotals::worked(r, day), worked) << day;
  // The cells span days 5 to 8 inclusive, one per day, so index 3 is day 8.
  const std::vector<DayCell> cells = dayCells(r, {5, 8});
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].caption + " " + cells[0].accessible, "вручную 5: выходной");
  EXPECT_EQ(cells[3].caption, "авто") << "a null mark is no manual mark";
}

TEST(ShiftsMonth, TotalsByPayModePeriodAndAdjustments) {
  // rate 2000, days 2, 3 and 4 worked, an extra of 500 and a fine of 300 in the first ten days.
  const JSONArray adjust = {adjustment(2, "extra", 500), adjustment(4, "fine", 300), adjustment(11, "fine", 1000)};
  struct Case {
    const char* mode;
    bool whole;
    double cash;
  };
  // Accrued is 3 days × 2000 + 500 − 300 = 6200; the 1000 fine on day 11 falls outside days 1–10.
  // "official" never pays cash, "monthly" pays only for the whole month, and an empty mode behaves
  // as "shift".
  for (const Case& c : {Case{"shift", false, 6200}, Case{"official", true, 0}, Case{"monthly", true, 6200},
                        Case{"monthly", false, 0}, Case{"", false, 6200}}) {
    const ShiftTotals t =
        ShiftTotals::calculate(row(JSONObject{}, JSONValue::array({2, 3, 4}), adjust, 2000, c.mode), {1, 10}, c.whole);
    EXPECT_EQ(t.accrued, 6200) << c.mode;
    EXPECT_EQ(t.cash, c.cash) << c.mode << c.whole;
    // Cash is deferred exactly when no cash is paid.
    EXPECT_EQ(t.cashDeferred, c.cash == 0) << c.mode << c.whole;
  }
  // Without a rate only adjustments count, negatives stay; any kind but a fine is an extra; bad amounts are skipped.
  const JSONValue r =
      row(JSONObject{}, JSONArray{},
          JSONValue::array({adjustment(10, "fine", 100), adjustment(JSONValue(), "extra", 7),
                            adjustment("3", "bonus", 40), JSONValue::object({{"day", 5}, {"amount", "2,5"}}),
                            JSONValue::object({{"day", 6}, {"kind", "fine"}, {"amount", "x"}})}),
          JSONValue());
  const ShiftTotals first = ShiftTotals::calculate(r, {1, 10}, false);
  // 40 (kind "bonus", string day "3") + 2.5 ("2,5" read with a comma) = 42.5. The null-day 7 and
  // the "x" fine add nothing.
  EXPECT_EQ(first.extras, 42.5);
  EXPECT_EQ(first.fines, 100);
  // With no rate there is no day pay: 42.5 − 100 = −57.5, kept negative.
  EXPECT_EQ(first.cash, -57.5);
}

TEST(ShiftsState, EditabilityAndTheVerdictOfAFinishedLoad) {
  const JSONValue march = monthDocument("2026-03", {});
  EXPECT_TRUE(sheetEditable(true, false, false, march, "2026-03"));
  EXPECT_FALSE(sheetEditable(true, false, false, march, "2026-04")) << "not while another month is shown";

  using A = LoadVerdict::Action;
  // The month now wanted differs from the month this load was for.
  EXPECT_EQ(judgeLoad("2026-03", "2026-04", march, true).action, A::newerMonth);
  EXPECT_EQ(judgeLoad("2026-03", "2026-03", JSONValue(), false).action, A::keep);
  // The load for April returned a March document: it is kept but flagged with the other-month
  // message.
  EXPECT_EQ(judgeLoad("2026-04", "2026-04", march, true).message, std::optional<std::string>(kOtherMonthMessage));
  const LoadVerdict failed = judgeLoad("2026-04", "2026-04", march, false);
  EXPECT_EQ(failed.action, A::drop);
  EXPECT_FALSE(failed.message) << "a failed load keeps the failure's message";
  // A document without a "month" member is dropped.
  EXPECT_EQ(judgeLoad("2026-04", "2026-04", JSONValue::object({{"rows", JSONArray{}}}), true).action, A::drop);
  // The demo month is accepted for the month asked.
  const JSONValue demo = PreviewData::response("/panel/shifts?month=2026-03", JSONValue());
  EXPECT_EQ(judgeLoad("2026-03", "2026-03", demo, true).action, A::keep);
  EXPECT_EQ(sheetTotals(shiftRows(demo), periodDays(kWholeMonth, 31), true).accrued, 2 * 4000);
}

// What the stand-in-server test cannot time: a write while another is saving, a failed month load, offline.
TEST(ShiftsController, WritesOneAtATimeSendsNothingOfflineAndDropsAFailedMonth) {
  FakeGateway fake;
  // The depot id provider always answers "d1". The start date puts the page on March 2025.
  auto page = ShiftsController::create(fake.gateway(), [] { return std::string("d1"); }, dayOf("2025-03-03"));
  page->follow();
  // Waits for the count-th gateway call and returns it. On timeout it records a failure and
  // returns nullptr.
  const auto call = [&](std::size_t count) {
    EXPECT_TRUE(spinUntil([&] { return fake.calls.size() >= count; }));
    return fake.calls.size() >= count ? fake.calls[count - 1] : nullptr;
  };
  FakeGateway::finish(call(1), monthDocument("2025-03", {row(JSONObject{}, JSONValue::array({3}))}));
  ASSERT_TRUE(spinUntil([&] { return page->editable(); }));
  page->select("k1");
  page->setDepotRate("typed");
  page->mark(3, JSONValue(false));
  // Call 2 is the mark write. Call 1 was the month load.
  auto mark = call(2);
  // Refused because call 2 is still unanswered.
  page->mark(4, JSONValue(true));
  FakeGateway::finish(mark, JSONValue::object({{"ok", true}}));
  // Call 3 is the reload that follows a successful write.
  FakeGateway::finish(call(3), monthDocument("2025-03", {row(JSONValue::object({{"3", false}}), JSONArray{})}, 2600));
  ASSERT_TRUE(spinUntil([&] { return page->editable(); }));
  EXPECT_EQ(fake.calls.size(), 3u) << "the mark made while saving was refused";
  EXPECT_EQ(page->depotRate(), "2600") << "the reload puts the server's rate back";

  // A mark whose answer was lost may be stored; sent again, it sets the same.
  page->mark(4, JSONValue(true));
  FakeGateway::fail(call(4), "Сервер недоступен.", 502);
  ASSERT_TRUE(spinUntil([&] { return page->editable(); }));
  // The gateway's message is kept and kMaybeChanged is appended after one space.
  EXPECT_EQ(page->state()->issue(), std::string("Сервер недоступен. ") + kMaybeChanged);

  fake.canWrite = false;
  page->mark(5, JSONValue(true));
  page->saveDepotRate();
  EXPECT_EQ(fake.calls.size(), 4u) << "offline nothing is sent";

  // April cannot be reached: March is dropped, not shown as April.
  page->setDate(dayOf("2026-04-02"));
  EXPECT_EQ(page->rows().size(), 1u) << "March stays on screen while April loads";
  // Status 0 stands for no connection at all.
  FakeGateway::fail(call(5), "Нет связи с сервером.", 0);
  ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
  EXPECT_TRUE(page->document().isNull());
  EXPECT_FALSE(page->editable());

  // Leaving the page cancels the month it was loading.
  page->setDate(dayOf("2026-05-02"));
  // Call 6 is the May load. Closing must flag it as cancelled, and loading must end.
  auto may = call(6);
  page->close();
  ASSERT_TRUE(spinUntil([&] { return may->cancelled; }));
  EXPECT_TRUE(spinUntil([&] { return !page->loading(); }));
}
