// What the user sees of the main loop in the window benchmarks: how long it stays away from the events (its longest
// turn, and the most processor time one turn took), and when the window draws. Each turn of the loop ends in a poll for events; the time between the end of one
// poll and the start of the next is work the window does without answering the user (a stall).
#pragma once

#include <gtk/gtk.h>

#include <time.h>

#include <chrono>
#include <optional>

namespace dorvik::bench {

using Clock = std::chrono::steady_clock;

class LoopWatch {
 public:
  // Watches the default main context from now on (once per process).
  static void install() {
    g_main_context_set_poll_func(nullptr, [](GPollFD* fds, guint count, gint timeout) -> gint {
      LoopWatch& w = get();
      const auto now = Clock::now();
      const double cpu = threadCpuMs();
      if (w.polled_) {
        const double busy = std::chrono::duration<double, std::milli>(now - *w.polled_).count();
        if (busy > w.longest_) w.longest_ = busy;
        if (cpu - w.polledCpu_ > w.heaviest_) w.heaviest_ = cpu - w.polledCpu_;
      }
      const gint ready = g_poll(fds, count, timeout);
      w.polled_ = Clock::now();
      w.polledCpu_ = threadCpuMs();
      return ready;
    });
  }
  // Forgets the turns so far: the next longest turn is counted from now.
  static void reset() {
    get().longest_ = 0;
    get().heaviest_ = 0;
    get().polled_ = Clock::now();
    get().polledCpu_ = threadCpuMs();
  }
  static double longestMs() { return get().longest_; }
  // The most processor time the main thread spent in one turn: the stall's own work, without the time a loaded
  // machine gave to other processes (what is compared before and after a change on a shared machine).
  static double heaviestCpuMs() { return get().heaviest_; }

  // Notes each frame `widget`'s window draws from now on; lastFrame() is the time of the latest. A frame counts
  // when it paints: while a widget has a tick callback the clock runs a frame every 16 ms whether anything changed
  // or not, and those frames draw nothing (lastFrameCycle() is the latest of them all).
  static void watchFrames(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return;
    g_signal_connect(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                       LoopWatch& w = get();
                       w.last_ = Clock::now();
                       if (!w.first_) w.first_ = w.last_;
                     }),
                     nullptr);
    g_signal_connect(clock, "after-paint",
                     G_CALLBACK(+[](GdkFrameClock*, gpointer) { get().lastCycle_ = Clock::now(); }), nullptr);
  }
  static std::optional<Clock::time_point> firstFrame() { return get().first_; }
  static std::optional<Clock::time_point> lastFrame() { return get().last_; }
  static std::optional<Clock::time_point> lastFrameCycle() { return get().lastCycle_; }

  // Runs the main loop until nothing has been drawn for `quiet` (or `limit` has passed); true when it went quiet.
  static bool untilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto start = Clock::now();
    // A tick that wakes the loop to look at the time; its own work is nothing.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool quietNow = false;
    for (;;) {
      g_main_context_iteration(nullptr, TRUE);
      const auto now = Clock::now();
      const auto since = get().last_ && *get().last_ > start ? *get().last_ : start;
      if (now - since >= quiet) {
        quietNow = true;
        break;
      }
      if (now - start >= limit) break;
    }
    g_source_remove(tick);
    return quietNow;
  }

 private:
  static LoopWatch& get() {
    static LoopWatch watch;
    return watch;
  }
  static double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  std::optional<Clock::time_point> polled_;
  double polledCpu_ = 0;
  double longest_ = 0, heaviest_ = 0;
  std::optional<Clock::time_point> first_, last_, lastCycle_;
};

}  // namespace dorvik::bench
