/*
 * Runs the monitoring screens' timers on GLib timeouts of the main loop and drives two loops with
 * them. RefreshLoop calls its load, then 30 s after each load ends either loads again or, with
 * automatic refresh off, waits another period. TrackPlayer moves its position one fix every 0.4 s
 * until the last fix. Both keep a shared epoch counter: stop, restart or a new play state bumps
 * it, and every pending callback holds a weak pointer plus the epoch it was made under, so stale
 * or post-destruction callbacks return without acting.
 */
#include "monitoring/logic/timers.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "monitoring/logic/monitoring_rules.h"

namespace dorvik::monitoring {

namespace {

class MainLoopScheduler : public Scheduler {
 public:
  std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // The callback lives on the heap until GLib removes the source, when the destroy function
    // deletes it; returning G_SOURCE_REMOVE makes each timeout fire once.
    auto* box = new std::function<void()>(std::move(fn));
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void cancel(std::uint64_t handle) override {
    // Zero marks no pending timeout.
    if (handle != 0) g_source_remove(static_cast<guint>(handle));
  }
};

}  // namespace

std::shared_ptr<Scheduler> mainLoopScheduler() { return std::make_shared<MainLoopScheduler>(); }

// ---- RefreshLoop

RefreshLoop::RefreshLoop(std::shared_ptr<Scheduler> scheduler, Load load, std::function<bool()> automatic,
                         std::function<void()> clearSelection)
    : scheduler_(std::move(scheduler)),
      load_(std::move(load)),
      automatic_(std::move(automatic)),
      clearSelection_(std::move(clearSelection)) {}

RefreshLoop::~RefreshLoop() { stop(); }

void RefreshLoop::start(const std::string& identity) {
  // A running loop for the same identity is left alone, so the selection survives and no extra
  // load starts.
  if (running_ && identity == identity_) return;
  stop();
  identity_ = identity;
  running_ = true;
  if (clearSelection_) clearSelection_();
  loadThenWait();
}

void RefreshLoop::stop() {
  ++*epoch_;
  if (pending_) scheduler_->cancel(pending_);
  pending_ = 0;
  running_ = false;
}

void RefreshLoop::loadThenWait() {
  const std::uint64_t epoch = *epoch_;
  // The weak pointer fails to lock once the loop is destroyed, so a late completion never touches
  // `this`.
  std::weak_ptr<std::uint64_t> alive = epoch_;
  load_([this, alive, epoch] {
    auto current = alive.lock();
    if (!current || *current != epoch) return;  // stopped, restarted or gone meanwhile
    pending_ = scheduler_->after(kPeriod, [this, alive, epoch] {
      auto now = alive.lock();
      if (!now || *now != epoch) return;
      tick(epoch);
    });
  });
}

void RefreshLoop::tick(std::uint64_t epoch) {
  pending_ = 0;
  // With automatic refresh off the loop keeps ticking without loading, so switching it back on
  // loads within one period.
  if (automatic_ && automatic_()) {
    loadThenWait();
    return;
  }
  std::weak_ptr<std::uint64_t> alive = epoch_;
  pending_ = scheduler_->after(kPeriod, [this, alive, epoch] {
    auto now = alive.lock();
    if (!now || *now != epoch) return;
    tick(epoch);
  });
}

// ---- TrackPlayer

TrackPlayer::TrackPlayer(std::shared_ptr<Scheduler> scheduler, std::function<void()> changed)
    : scheduler_(std::move(scheduler)), changed_(std::move(changed)) {}

TrackPlayer::~TrackPlayer() {
  // Cleared first so that stopping during destruction calls no observer.
  changed_ = nullptr;
  stop();
}

std::size_t TrackPlayer::index() const { return trackIndex(count_, position_); }

// Counts 0 and 1 give a maximum of 1, a count of 5 gives 4.
double TrackPlayer::sliderMaximum() const { return static_cast<double>(std::max<std::size_t>(count_, 2) - 1); }

void TrackPlayer::loading() { setPlaying(false); }

void TrackPlayer::loaded(std::size_t count) {
  count_ = count;
  position_ = count > 0 ? static_cast<double>(count - 1) : 0.0;
  notify();
}

void TrackPlayer::setPosition(double position) {
  if (!std::isfinite(position)) return;
  position_ = position;
  notify();
}

void TrackPlayer::press() {
  // At the last fix the button replays from the first.
  if (count_ > 0 && index() == count_ - 1) position_ = 0;
  setPlaying(!playing_);
}

void TrackPlayer::stop() {
  ++*epoch_;
  if (pending_) scheduler_->cancel(pending_);
  pending_ = 0;
  playing_ = false;
}

void TrackPlayer::setPlaying(bool playing) {
  ++*epoch_;
  if (pending_) scheduler_->cancel(pending_);
  pending_ = 0;
  playing_ = playing;
  if (playing_) {
    check();
    return;
  }
  notify();
}

void TrackPlayer::check() {
  // With 3 fixes from position 0, steps reach 1 and 2, then playback ends.
  if (!playing_ || count_ == 0 || index() >= count_ - 1) {
    playing_ = false;
    notify();
    return;
  }
  notify();
  const std::uint64_t epoch = *epoch_;
  std::weak_ptr<std::uint64_t> alive = epoch_;
  pending_ = scheduler_->after(kStep, [this, alive, epoch] {
    auto now = alive.lock();
    if (!now || *now != epoch) return;
    pending_ = 0;
    position_ += 1;
    check();
  });
}

async::Task<void> loadTrack(std::shared_ptr<ScreenData> state, std::weak_ptr<TrackPlayer> player, std::string path,
                            ScreenSource source) {
  if (auto p = player.lock()) p->loading();
  co_await state->load(std::move(path), std::move(source));
  // Runs whatever the load's outcome, counting the fixes `state` now holds.
  if (auto p = player.lock()) p->loaded(trackPings(state->value()).size());
}

}  // namespace dorvik::monitoring
