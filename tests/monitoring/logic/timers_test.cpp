// The day's 30-second refresh and the track player's 0.4-second steps, on a fake clock.
#include <gtest/gtest.h>

#include <map>

#include "monitoring/logic/monitoring_rules.h"
#include "monitoring/logic/timers.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::monitoring;
using namespace std::chrono_literals;

namespace {

// A Scheduler whose time moves only when advance is called; each timer is stored under its handle
// with its due time and callback, so cancel and pending work directly on the map.
class FakeClock : public Scheduler {
 public:
  std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // Handles come from a pre-incremented counter, so the first is 1 and none repeats; the due
    // time is fixed at scheduling as now_ plus the delay.
    timers_[++next_] = {now_ + delay, std::move(fn)};
    return next_;
  }
  // Erasing an unknown or already fired handle does nothing, so a late cancel is harmless.
  void cancel(std::uint64_t handle) override { timers_.erase(handle); }

  // Moves the clock on, firing what falls due in order.
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    // Each pass rescans every timer for the earliest one due by the target. The strict < keeps the
    // lowest handle among equal due times, so ties fire in scheduling order. A timer armed by a
    // callback inside the window fires in the same advance: a 400 ms step that re-arms itself
    // fires at 400 and at 800 under advance(800ms).
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.first <= until && (due == timers_.end() || it->second.first < due->second.first)) due = it;
      if (due == timers_.end()) break;
      // The clock stands at the fired timer's due time, so a callback that schedules again counts
      // from that moment, not from the target.
      now_ = due->second.first;
      // The callback leaves the map before it runs, so it may cancel or schedule without touching
      // a live entry.
      auto fn = std::move(due->second.second);
      timers_.erase(due);
      fn();
    }
    // The clock ends at the target even when nothing fired.
    now_ = until;
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  std::chrono::milliseconds now_{0};
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
};

// Holds each started load's completion so the test decides when a load ends.
struct Loads {
  int started = 0;
  int cleared = 0;
  std::vector<std::function<void()>> running;
  void finishAll() {
    // Completions are moved out first, so one that starts a new load pushes into the emptied list
    // and is not run in this round.
    auto all = std::move(running);
    running.clear();
    for (auto& done : all) done();
  }
};

}  // namespace

TEST(RefreshLoop, LoadsThirtySecondsAfterEachLoadEndsWhileAutomatic) {
  auto clock = std::make_shared<FakeClock>();
  Loads loads;
  bool automatic = true;
  auto loop = std::make_unique<RefreshLoop>(
      clock, [&](std::function<void()> done) { ++loads.started, loads.running.push_back(std::move(done)); },
      [&] { return automatic; }, [&] { ++loads.cleared; });

  loop->start("2026-10-06|g1");
  EXPECT_EQ(loads.started, 1);
  EXPECT_EQ(loads.cleared, 1);
  // The load is still running, so no timer has been armed yet.
  clock->advance(60s);
  EXPECT_EQ(loads.started, 1) << "the period counts from the end of the load";
  loads.finishAll();
  clock->advance(29999ms);
  EXPECT_EQ(loads.started, 1);
  // The finish fell at 60 s, so the tick comes exactly at 90 s.
  clock->advance(1ms);
  EXPECT_EQ(loads.started, 2);
  loads.finishAll();

  automatic = false;
  // The last load finished at 90 s: the ticks at 120, 150 and 180 s load nothing, and the one at
  // 210 s loads.
  clock->advance(90s);
  EXPECT_EQ(loads.started, 2) << "ticks without loads while automatic is off";
  automatic = true;
  clock->advance(30s);
  EXPECT_EQ(loads.started, 3) << "the next tick loads, not the switch itself";

  loop->start("2026-10-06|g1");
  EXPECT_EQ(loads.started, 3) << "the same identity keeps the loop";
  loop->start("2026-10-07|g1");
  EXPECT_EQ(loads.started, 4);
  EXPECT_EQ(loads.cleared, 2) << "a new day clears the selection";
  loads.finishAll();  // the superseded load ends too: only one timer follows
  EXPECT_EQ(clock->pending(), 1u);

  loop->stop();
  EXPECT_EQ(clock->pending(), 0u);
  loop->start("2026-10-08|g1");
  // The completions are copied before the loop is destroyed, so they can still be called
  // afterwards.
  auto stale = loads.running;
  loop.reset();
  for (auto& done : stale) done();  // a load ending after the screen went schedules nothing
  EXPECT_EQ(clock->pending(), 0u);
}

TEST(TrackPlayer, StepsToTheLastFixAndRewinds) {
  auto clock = std::make_shared<FakeClock>();
  int changes = 0;
  auto player = std::make_unique<TrackPlayer>(clock, [&] { ++changes; });

  // With a single fix the slider still spans 1 and the controls are off.
  player->loaded(1);
  EXPECT_FALSE(player->controlsEnabled());
  EXPECT_EQ(player->sliderMaximum(), 1.0);
  EXPECT_EQ(player->index(), 0u);

  player->loaded(3);
  // Loading puts the position at the last fix: 3 fixes give 2.
  EXPECT_EQ(player->position(), 2.0);
  player->press();  // at the last fix: from the first one
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(player->index(), 0u);
  // Steps come every 400 ms, and 399 ms is one short.
  clock->advance(399ms);
  EXPECT_EQ(player->index(), 0u);
  clock->advance(1ms);
  EXPECT_EQ(player->index(), 1u);
  player->setPosition(0);  // dragged during playback: continues from there
  clock->advance(400ms);
  EXPECT_EQ(player->index(), 1u);
  // From 1 a single step reaches the last fix at 2; playback then stops and disarms its timer.
  clock->advance(800ms);
  EXPECT_EQ(player->index(), 2u);
  EXPECT_FALSE(player->playing()) << "stops by itself at the last fix";
  EXPECT_EQ(clock->pending(), 0u);

  player->setPosition(0);
  player->press();
  clock->advance(400ms);
  // Pressing while playing pauses, and the armed step is dropped, as the still index shows two
  // seconds later.
  player->press();  // pause
  EXPECT_FALSE(player->playing());
  clock->advance(2s);
  EXPECT_EQ(player->index(), 1u) << "pause stops at once";
  player->setPosition(2);
  player->press();  // at the last fix again: rewinds
  // Playback restarts from the first fix.
  EXPECT_EQ(player->position(), 0.0);
  EXPECT_TRUE(player->playing());
  player->loading();  // a new load pauses
  EXPECT_FALSE(player->playing());
  player->loaded(2);
  // The new load of two fixes jumps to its last fix, 1.
  EXPECT_EQ(player->position(), 1.0);

  player->setPosition(7.9);
  // 7.9 with two fixes maps to index 1.
  EXPECT_EQ(player->index(), 1u) << "a position beyond the last fix shows the last fix";
  player->setPosition(0);
  player->press();
  player.reset();  // the sheet closed while playing
  // Destroying a playing player cancels its armed step.
  EXPECT_EQ(clock->pending(), 0u);
  EXPECT_GT(changes, 0);
}

TEST(TrackPlayer, AShorterReloadShowsTheLastFixOfTheNewAnswer) {
  // Builds a track answer with one ping per time, all at one point.
  auto fixes = [](std::initializer_list<const char*> times) {
    JSONArray pings;
    for (const char* at : times) pings.push_back(JSONValue::object({{"lat", 55.7}, {"lon", 37.6}, {"at", at}}));
    return JSONValue::object({{"pings", JSONValue(std::move(pings))}});
  };
  std::vector<JSONValue> answers{fixes({"10:00", "10:01", "10:02", "10:03", "10:04"}), fixes({"11:00", "11:01"})};
  // Each fetch answers the next entry, and a third fetch would throw from at().
  std::size_t asked = 0;
  const ScreenSource source{[] { return std::string("g"); },
                            [&](std::string, std::string, std::optional<JSONValue>) -> async::Task<JSONValue> {
                              co_return answers.at(asked++);
                            },
                            nullptr};
  auto state = ScreenData::create();
  std::shared_ptr<TrackPlayer> player;
  // What the sheet shows whenever the answer or the player tells it of a change.
  std::vector<std::string> shown;
  // player is captured by reference and assigned on the next line, before any change can call
  // show.
  auto show = [&] { shown.push_back(trackFrame(state->value(), player->position()).fixText); };
  player = std::make_shared<TrackPlayer>(std::make_shared<FakeClock>(), show);
  // Every change of the loaded answer also records a frame.
  auto connection = state->observe([&](ScreenData::Property) { show(); });

  async::runBlocking(loadTrack(state, player, "/monitoring/routes/R/track", source));
  // Five fixes put the player at the last one, 4.
  EXPECT_EQ(player->position(), 4.0);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "10:04");

  shown.clear();
  async::runBlocking(loadTrack(state, player, "/monitoring/routes/R/track", source));
  EXPECT_EQ(player->position(), 1.0);
  // "10:01", the old answer read at the new position 1, never appears: the frames show either the
  // old last fix or the new one.
  for (const std::string& text : shown) EXPECT_TRUE(text == "11:01" || text == "10:04") << text;
  EXPECT_EQ(shown.back(), "11:01");
}
