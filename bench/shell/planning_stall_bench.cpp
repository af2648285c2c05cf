// The planner screen over a logist's day with a screen reader listening, in a fresh process each run. For each step,
// until the window is drawn and quiet and the reader has answered every event it sent: the longest turn of the main
// loop (the window answers nothing meanwhile), "-cpu" the most processor time one turn took (the figure to compare
// on a loaded machine), and "-wait" the longest wait of the reader's heartbeat (what a person hears as a window that
// does not answer). The reader, from threads of its own, answers each event of the window as a screen reader does
// (name, role, states; the children when they changed), and asks the application's name every 20 ms. The window is
// the smallest (960×640), at the largest text, dark: the way the day was tried.
//   orders  the demo workspace with a day of --orders orders (150 by default) calculated over six vans (routes of some
//           25 stops): switching to «Заказы» (orders-tab), typing a search into «Поиск заказа» one letter a step
//           (search-1 … search-8), clearing it, and opening the order editor on the first order (editor).
//   routes  the same day on «Маршруты» (routes-tab), then the reader reading the whole window, depth first
//           (routes-read); "stops": the stops of the route the tab shows.
// Prints each run, the medians and the largest figures.
//   scripts/with-session.sh build/bench/shell/planning_stall_bench [--runs K] [--only orders|routes] [--orders N]
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "demo_window.h"
#include "planning/planner_view.h"
#include "smoke.h"
#include "support/screen_reader_bus.h"

using namespace dorvik;
using bench::Clock;
using bench::DemoWindow;
using bench::LoopWatch;
using bench::spinUntil;

namespace {

// The first widget under `root` that is a `W`.
template <class W>
W* find(Gtk::Widget& root) {
  if (auto* found = dynamic_cast<W*>(&root)) return found;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
    if (W* found = find<W>(*child)) return found;
  return nullptr;
}

// The demo workspace with a calculated day of `orders` orders, on the planner page, drawn and quiet.
planning::PlannerView* openDay(DemoWindow& demo, std::size_t orders) {
  demo.width = 960;
  demo.height = 640;
  if (!demo.open()) {
    std::fprintf(stderr, "the demo did not open\n");
    return nullptr;
  }
  std::shared_ptr<AppModel> model = demo.context.model;
  bool calculated = false;
  auto calculate = [](std::shared_ptr<AppModel> model, JSONValue day, bool& done) -> async::Task<void> {
    if (co_await model->mutate("load", std::move(day))) co_await model->mutate("calculate", JSONValue::object({}));
    done = true;
  };
  // A depot's fleet of six vans, each with room for the day: routes of some 25 stops.
  JSONValue day = bench::plannerWithOrders(model->planner(), orders);
  JSONArray vans;
  for (int n = 1; n <= 6; ++n)
    vans.push_back(JSONValue::object({{"id", "V" + std::to_string(n)},
                                      {"ref", "Газель 0" + std::to_string(n)},
                                      {"shift", "08:00-21:00"},
                                      {"use", true},
                                      {"back", true},
                                      {"capacity", 400}}));
  day.set("vehicles", JSONValue(std::move(vans)));
  async::spawn(calculate(model, std::move(day), calculated));
  spinUntil([&] { return calculated; }, std::chrono::seconds(120));
  demo.context.defaults->set(Settings::textSize, 17.0);
  demo.context.defaults->setString("appearance", "dark");
  model->setPage(PanelPage::planning);
  LoopWatch::untilQuiet(std::chrono::milliseconds(500), std::chrono::seconds(10));
  if (!calculated || model->planner()["orders"].array().size() != orders) {
    std::fprintf(stderr, "the day was not calculated (%d, %zu orders): %s\n", calculated ? 1 : 0,
                 model->planner()["orders"].array().size(), model->error().value_or("").c_str());
    return nullptr;
  }
  auto* view = find<planning::PlannerView>(*demo.window);
  if (!view) std::fprintf(stderr, "no planner page\n");
  return view;
}

// A screen reader over the accessibility bus, as Orca reads a window: from a thread of its own, one call at a time,
// it answers each event the window sends (a focus, a name, children changed) by asking that object for its name,
// role and states (and its children, when they changed), and on request it reads every object of the window, depth
// first. A heartbeat from another thread asks the application's name every 20 ms: how long it waits for the answer
// is what a person hears as the window not answering.
class ScreenReader {
 public:
  ScreenReader(GDBusConnection* bus, std::string application) : bus_(bus), app_(std::move(application)) {
    reading_ = std::thread([this] { readEvents(); });
    beating_ = std::thread([this] { heartbeat(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return subscribed_; });
  }
  ~ScreenReader() {
    stop_ = true;
    wake_.notify_all();
    if (context_) g_main_context_wakeup(context_);
    reading_.join();
    beating_.join();
  }
  // The longest wait of the heartbeat since the last call, and the calls the reader made.
  double takeLongestWait() { return longestWait_.exchange(0); }
  std::size_t calls() const { return calls_; }
  // Starts reading the whole window (the window's loop answers: the caller keeps running it).
  void readAll() {
    std::lock_guard lock(mutex_);
    readAll_ = true;
    objects_ = 0;
    wake_.notify_all();
  }
  std::size_t objectsRead() const { return objects_; }
  // Every event received so far is answered, and no reading is under way.
  bool settled() {
    std::lock_guard lock(mutex_);
    return events_.empty() && !busy_ && !readAll_;
  }

 private:
  static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* args) {
    ++calls_;
    return g_dbus_connection_call_sync(bus_, app_.c_str(), path.c_str(), interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
  }
  // Name, role and states, and the children when asked; the children's paths.
  std::vector<std::string> present(const std::string& path, bool children) {
    for (GVariant* answer :
         {call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name")),
          call(path, kAccessible, "GetRoleName", nullptr), call(path, kAccessible, "GetState", nullptr)})
      if (answer) g_variant_unref(answer);
    std::vector<std::string> paths;
    if (!children) return paths;
    GVariant* list = call(path, kAccessible, "GetChildren", nullptr);
    if (!list) return paths;
    GVariantIter* iter = nullptr;
    const char *name = nullptr, *child = nullptr;
    g_variant_get(list, "(a(so))", &iter);
    while (g_variant_iter_loop(iter, "(&s&o)", &name, &child))
      if (app_ == name) paths.emplace_back(child);
    g_variant_iter_free(iter);
    g_variant_unref(list);
    return paths;
  }
  void readTree(const std::string& path) {
    ++objects_;
    for (const std::string& child : present(path, true)) readTree(child);
  }
  static void onEvent(GDBusConnection*, const char*, const char* path, const char*, const char* member, GVariant*,
                      gpointer self) {
    auto* reader = static_cast<ScreenReader*>(self);
    std::lock_guard lock(reader->mutex_);
    reader->events_.emplace_back(path, std::string(member) == "ChildrenChanged");
    reader->wake_.notify_all();
  }
  void readEvents() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    const guint subscription =
        g_dbus_connection_signal_subscribe(bus_, app_.c_str(), "org.a11y.atspi.Event.Object", nullptr, nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ScreenReader::onEvent, this, nullptr);
    {
      std::lock_guard lock(mutex_);
      subscribed_ = true;
    }
    ready_.notify_all();
    while (!stop_) {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      std::unique_lock lock(mutex_);
      if (readAll_) {
        busy_ = true;
        lock.unlock();
        readTree("/org/a11y/atspi/accessible/root");
        lock.lock();
        readAll_ = false;
        busy_ = false;
        continue;
      }
      if (events_.empty()) {
        wake_.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      auto [path, children] = events_.front();
      events_.pop_front();
      busy_ = true;
      lock.unlock();
      present(path, children);
      lock.lock();
      busy_ = false;
    }
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }
  void heartbeat() {
    while (!stop_) {
      const auto sent = Clock::now();
      GVariant* name = g_dbus_connection_call_sync(
          bus_, app_.c_str(), "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", kAccessible, "Name"), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
      if (name) g_variant_unref(name);
      const double waited = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      double longest = longestWait_.load();
      while (waited > longest && !longestWait_.compare_exchange_weak(longest, waited)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  GDBusConnection* bus_;
  std::string app_;
  GMainContext* context_ = nullptr;
  std::thread reading_, beating_;
  std::mutex mutex_;
  std::condition_variable ready_, wake_;
  std::deque<std::pair<std::string, bool>> events_;
  bool subscribed_ = false, busy_ = false, readAll_ = false;
  std::atomic<std::size_t> objects_ = 0;
  std::atomic<std::size_t> calls_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<double> longestWait_ = 0;
};

// What a person meets while `act` runs and the window settles: the longest turn of the window's loop, the most
// processor time of one turn, and the longest wait of the screen reader's heartbeat; printed under `key`.
void measure(ScreenReader& reader, const std::string& key, const std::function<void()>& act) {
  // For a profile of the steps alone (perf record -k CLOCK_MONOTONIC, then perf report --time from,to).
  if (g_getenv("DORVIK_BENCH_MARKS")) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "mark %s %ld.%06ld\n", key.c_str(), static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
  }
  reader.takeLongestWait();
  LoopWatch::reset();
  act();
  LoopWatch::untilQuiet(std::chrono::milliseconds(300), std::chrono::seconds(10));
  spinUntil([&] { return reader.settled(); }, std::chrono::seconds(120));
  const char* k = key.c_str();
  std::printf("%s %.1f\n%s-cpu %.1f\n%s-wait %.1f\n", k, LoopWatch::longestMs(), k, LoopWatch::heaviestCpuMs(), k,
              reader.takeLongestWait());
}

int ordersChild(std::size_t orders) {
  DemoWindow demo;
  planning::PlannerView* view = openDay(demo, orders);
  if (!view) return 1;
  testing::ScreenReaderBus bus;
  if (!bus.ready()) return 1;
  ScreenReader reader(bus.connection(), bus.application());
  measure(reader, "orders-tab", [&] { view->screen()->setTab("orders"); });

  Gtk::SearchEntry* search = find<Gtk::SearchEntry>(*view);
  if (!search) return 1;
  // The street of most of the day's addresses, typed a letter at a time: each letter narrows the table.
  const std::string typed = "Тверская";
  int letter = 0;
  for (const char* p = typed.c_str(); *p; p = g_utf8_next_char(p)) {
    const std::string prefix(typed.c_str(), g_utf8_next_char(p) - typed.c_str());
    measure(reader, "search-" + std::to_string(++letter), [&] { search->set_text(prefix); });
  }
  std::printf("shown %zu\n", view->screen()->rows().size());
  measure(reader, "search-cleared", [&] { search->set_text(""); });

  const JSONValue first = demo.context.model->planner()["orders"].at(0);
  measure(reader, "editor", [&] { view->editOrder(first); });
  std::printf("reader-calls %zu\n", reader.calls());
  return 0;
}

int routesChild(std::size_t orders) {
  DemoWindow demo;
  planning::PlannerView* view = openDay(demo, orders);
  if (!view) return 1;
  testing::ScreenReaderBus bus;
  if (!bus.ready()) return 1;
  ScreenReader reader(bus.connection(), bus.application());
  measure(reader, "routes-tab", [&] { view->screen()->setTab("routes"); });
  const std::vector<Record> routes = demo.context.model->routes();
  std::printf("stops %zu\n", routes.empty() ? 0 : routes.front().value["stops"].array().size());
  measure(reader, "routes-read", [&] { reader.readAll(); });
  std::printf("objects %zu\nreader-calls %zu\n", reader.objectsRead(), reader.calls());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--child") {
    const std::string mode = argv[2];
    const std::size_t orders = std::strtoul(argv[3], nullptr, 10);
    if (mode == "orders") return ordersChild(orders);
    if (mode == "routes") return routesChild(orders);
    return 2;
  }
  int runs = bench::sized(5, 1);
  std::size_t orders = bench::sized<std::size_t>(150, 20);
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--orders") orders = std::max<std::size_t>(6, std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs; ++run) {
    for (const char* mode : {"orders", "routes"}) {
      if (!only.empty() && only != mode) continue;
      std::map<std::string, double> figures = bench::runChild(argv[0], mode, std::to_string(orders));
      if (figures.empty()) {
        std::printf("ERROR OCCURRED: run %d of %s gave no figures\n", run + 1, mode);
        return 1;
      }
      bench::printRun(run + 1, mode, figures, all);
    }
  }
  bench::printSummary(all, "(ms)");
  return 0;
}
