// The first time, in a fresh process each run (what happens once per process is what a user meets every morning):
//   start   the program started as it is in the demo workspace ("--preview"): from the process's start to its
//           first frame, and to the last frame that paints once the demo workspace is open and the window has
//           nothing more to draw (done drawing); with the longest turn of the main loop meanwhile, and the last frame
//           of the clock, painting or not (a widget's tick callback runs the clock on for frames that draw nothing).
//   pages   with the demo workspace open and drawn, the first opening of «Дашборд», «История» and «Маршруты»: the
//           longest turn of the main loop (the window's stall) from the page chosen until it is drawn and quiet.
//   signed-pages  the same first openings after a sign-in to a stand-in server (the way the program signs in: the
//           launch with the server's address, then the logist's login), over a depot's day: the server holds
//           --routes routes of today (60 by default) with --orders points in all (2,000) and gives the map's key,
//           the planner holds the day's plan of as many orders and couriers, the history six weeks of snapshots.
//           The maps load the tests' stand-in of the map library. The server answers from a thread of its own, as
//           a real one would, so its work is no turn of the window's loop. Each page's figure comes with "-cpu":
//           the most processor time one turn took meanwhile, the one to compare on a loaded machine.
//   route   the same for the route sheet of the demo's route, opened over the window as the monitoring page opens
//           it. The demo answers the route with one point per order of its plan, five: the bench gives the plan
//           --points orders (45 by default, a full courier's day; the demo's five repeated at nearby places) and
//           waits for the window to be quiet again before the sheet opens.
//   steady  no window: the same arithmetic, about 30 ms of it, done 100 times, with the processor time each took.
//           On a computer shared with others (a virtual machine among many) the same work now and then takes two or
//           three times as long, the turns of the window likewise: this tells such a computer's rare long turns
//           from the program's own.
// A turn of the main loop is the time between two polls for events: the window answers nothing meanwhile. Prints
// each run, the medians and the largest figures.
//   scripts/with-session.sh build/bench/shell/first_open_bench [--runs K] [--only start|pages|route|steady]
//                                                        [--points N]
//   scripts/with-session.sh build/bench/shell/first_open_bench --only signed-pages [--routes R] [--orders N]
#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/page_catalogue.h"
#include "core/base/dorvik_date.h"
#include "core/engine/script_context.h"
#include "core/store/secure_store.h"
#include "core/json/json_value.h"
#include "demo_window.h"
#include "loop_watch.h"
#include "model/app_model.h"
#include "monitoring/route_detail.h"
#include "shell/application.h"
#include "shell/root_window.h"
#include "core/settings/user_defaults.h"
#include "shell/sheet.h"
#include "smoke.h"
#include "map/map_web_view.h"
#include "support/fake_monitoring.h"
#include "support/map_stand_in.h"
#include "support/session_paths.h"
#include "support/workspace_helpers.h"

using namespace dorvik;
using bench::Clock;
using bench::DemoWindow;
using bench::LoopWatch;
using bench::demoOpen;
using bench::kSpawnedAt;
using bench::plannerWithOrders;
using bench::runChild;
using bench::spinUntil;
using bench::startAsTheProgram;
using namespace std::chrono_literals;
using dorvik::testing::Answer;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string uniqueApplicationId() { return "ru.dorvik.Bench.P" + std::to_string(getpid()); }

// The program's start, as main() does it, timed from the moment the parent spawned this process.
int startChild() {
  const char* at = g_getenv(kSpawnedAt);
  const Clock::time_point spawned{Clock::duration(at ? std::atoll(at) : 0)};
  ScriptContext::sizeHeapForTheProgram();
  LoopWatch::install();
  DorvikApp app(makePanelContent, true, nullptr, uniqueApplicationId());
  std::shared_ptr<AppModel> model = app.context().model;
  struct Watch {
    std::shared_ptr<AppModel> model;
    Clock::time_point spawned;
    bool watching = false;
    double first = -1, done = -1, cycle = -1, stall = 0;
  } watch{model, spawned};
  // Each turn: the window, once it exists, has its frames noted; once the demo is open and nothing is drawn for
  // half a second, the figures are taken and the application quits.
  g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto& w = *static_cast<Watch*>(data);
        GApplication* application = g_application_get_default();
        GtkWindow* window = application ? gtk_application_get_active_window(GTK_APPLICATION(application)) : nullptr;
        if (window && !w.watching && gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
          LoopWatch::watchFrames(GTK_WIDGET(window));
          w.watching = true;
        }
        const auto now = Clock::now();
        const auto last = LoopWatch::lastFrame();
        const bool quiet = last && now - *last >= 500ms;
        if ((demoOpen(*w.model) && quiet) || now - w.spawned > 30s) {
          if (auto first = LoopWatch::firstFrame()) w.first = ms(*first - w.spawned);
          if (last && demoOpen(*w.model)) w.done = ms(*last - w.spawned);
          if (auto cycle = LoopWatch::lastFrameCycle()) w.cycle = ms(*cycle - w.spawned);
          w.stall = LoopWatch::longestMs();
          if (window) gtk_window_destroy(window);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  char name[] = "dorvik";
  char* argv[] = {name, nullptr};
  app.run(1, argv);
  if (watch.first < 0 || watch.done < 0) return 1;
  std::printf("first-frame %.1f\ndone-drawing %.1f\nlast-frame-cycle %.1f\nlongest-turn %.1f\n", watch.first, watch.done,
              std::max(watch.cycle, watch.done), watch.stall);
  return 0;
}

int pagesChild() {
  DemoWindow demo;
  if (!demo.open()) return 1;
  for (auto [page, key] : {std::pair{PanelPage::overview, "dashboard"}, std::pair{PanelPage::history, "history"},
                           std::pair{PanelPage::live, "routes"}}) {
    const double stall = demo.stallOf([&] { demo.context.model->setPage(page); });
    std::printf("%s %.1f\n", key, stall);
  }
  return 0;
}

int routeChild(std::size_t wanted) {
  DemoWindow demo;
  if (!demo.open()) return 1;
  demo.context.model->setPlanner(plannerWithOrders(demo.context.model->planner(), wanted));
  LoopWatch::untilQuiet(500ms, 10s);
  const std::size_t points = demo.context.model->planner()["orders"].array().size();
  Sheet* sheet = nullptr;
  const double stall = demo.stallOf([&] {
    sheet = monitoring::openRouteDetail(*demo.window, demo.context, "preview-route",
                                        demo.context.model->planner()["routeDate"].string());
  });
  std::printf("route-sheet %.1f\npoints %zu\n", stall, points);
  if (sheet) sheet->close();
  return 0;
}

// The company's server for a signed-in logist: the session, the depot's reference lists and `routes` routes of
// today with `orders` points in all, served from a thread of its own (its own main context) until stopped.
class DepotServer {
 public:
  DepotServer(int routes, int orders) : thread_([this, routes, orders] { serve(routes, orders); }) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !url_.empty(); });
  }
  ~DepotServer() {
    stop_ = true;
    if (context_) g_main_context_wakeup(context_);
    thread_.join();
  }
  std::string url() const { return url_; }

 private:
  void serve(int routes, int orders) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    {
      dorvik::testing::StandInServer server;
      dorvik::testing::SessionServer session(server, JSONValue::object({{"id", 11},
                                                                {"companyId", "c-bench"},
                                                                {"depotId", "d1"},
                                                                {"fullName", "Ирина Логист"},
                                                                {"role", "logist"}}));
      dorvik::testing::scriptReferenceLists(
          server,
          JSONValue::array({JSONValue::object({{"id", "d1"}, {"name", "Склад Север"}, {"lat", 55.74}, {"lon", 37.55},
                                               {"windowFrom", "08:00"}, {"windowTo", "21:00"}})}),
          JSONValue(JSONArray{}), JSONValue(JSONArray{}));
      dorvik::testing::scriptMapSettings(server, JSONValue::object({{"key", "bench-key"}}));
      dorvik::testing::MonitoringDesk desk(server);
      const std::string today = DorvikDate::day(std::chrono::system_clock::now());
      const char* statuses[] = {"pending", "delivered", "delivered", "failed", "pending"};
      int order = 0;
      for (int r = 0; r < routes; ++r) {
        const int count = orders / routes + (r < orders % routes ? 1 : 0);
        JSONArray points;
        for (int p = 0; p < count; ++p, ++order) {
          const std::string id = "P-" + std::to_string(order + 1);
          points.push_back(JSONValue::object(
              {{"pointId", id},
               {"address", "Москва, ул. Складская, д. " + std::to_string(order + 1)},
               {"status", statuses[order % 5]},
               {"stopNumber", p + 1},
               {"coordinates", JSONValue::object({{"lat", 55.6 + 0.0001 * order}, {"lon", 37.4 + 0.0002 * (order % 97)}})},
               {"orders", JSONValue::array({JSONValue::object({{"id", "O-" + std::to_string(order + 1)}})})}}));
        }
        const std::string n = std::to_string(r + 1);
        desk.seedRoute(today, JSONValue::object({{"routeId", "R-" + n},
                                                 {"externalRouteId", "Маршрут " + n},
                                                 {"status", r % 4 == 0 ? "completed" : "in_progress"},
                                                 {"courier", JSONValue::object({{"name", "Курьер " + n},
                                                                                {"login", "k-" + n},
                                                                                {"id", "c-" + n}})},
                                                 {"location", nullptr},
                                                 {"points", JSONValue(std::move(points))}}));
      }
      {
        std::lock_guard lock(mutex_);
        url_ = server.url();
      }
      ready_.notify_all();
      while (!stop_) g_main_context_iteration(context_, TRUE);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string url_;
  std::atomic<bool> stop_ = false;
  GMainContext* context_ = nullptr;
  std::thread thread_;
};

// Six weeks of the planning history: a snapshot a working day, as the workspace keeps their list.
std::vector<JSONValue> sixWeeksOfSnapshots() {
  std::vector<JSONValue> history;
  const auto now = std::chrono::system_clock::now();
  for (int day = 1; day <= 42; ++day) {
    const std::string date = DorvikDate::day(now - std::chrono::hours(24 * day));
    history.push_back(JSONValue::object({{"id", "snapshot-" + std::to_string(day)},
                                         {"title", "План на " + date},
                                         {"createdAt", date + "T18:30:00Z"},
                                         {"date", date},
                                         {"fileName", "Заказы " + date + ".xlsx"},
                                         {"orders", 1900 + day},
                                         {"routes", 58 + day % 5},
                                         {"archive", nullptr},
                                         {"archiveRef", "history-entry-snapshot-" + std::to_string(day)}}));
  }
  return history;
}

// The day's plan as the planner loads it: `orders` orders around the depot and `routes` couriers.
JSONValue depotDay(int routes, int orders) {
  JSONArray list, vehicles;
  const char* windows[] = {"09:00-13:00", "10:00-15:00", "12:00-18:00", "09:00-21:00"};
  for (int i = 0; i < orders; ++i)
    list.push_back(JSONValue::object({{"id", "O-" + std::to_string(i + 1)},
                                      {"title", "Клиент " + std::to_string(i % 700 + 1)},
                                      {"address", "Москва, ул. Складская, д. " + std::to_string(i + 1)},
                                      {"lat", 55.6 + 0.0001 * i},
                                      {"lon", 37.4 + 0.0002 * (i % 97)},
                                      {"window", windows[i % 4]},
                                      {"units", 1 + i % 3}}));
  for (int r = 0; r < routes; ++r)
    vehicles.push_back(JSONValue::object({{"id", "k-" + std::to_string(r + 1)},
                                          {"ref", "Курьер " + std::to_string(r + 1)},
                                          {"shift", "08:00-21:00"},
                                          {"use", true},
                                          {"back", true},
                                          {"capacity", 120}}));
  return JSONValue::object({{"routeDate", DorvikDate::day(std::chrono::system_clock::now())},
                            {"fileName", "Заказы на сегодня.xlsx"},
                            {"depot", JSONValue::object({{"name", "Склад Север"}, {"lat", 55.74}, {"lon", 37.55},
                                                         {"window", "08:00-21:00"}})},
                            {"vehicles", JSONValue(std::move(vehicles))},
                            {"orders", JSONValue(std::move(list))}});
}

// The main window signed in to the depot's server, its workspace open and drawn.
int signedPagesChild(int routes, int orders) {
  DepotServer server(routes, orders);
  // The map pages load the tests' stand-in of the map library (there is no network here). A container runs the
  // bench as root, where WebKit's sandbox cannot start.
  if (geteuid() == 0) g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
  addMapPageScript(dorvik::testing::kMapLibraryStandIn);
  char name[] = "/tmp/dorvik-bench-XXXXXX";
  if (!g_mkdtemp(name)) return 1;
  const std::string folder = name;
  startAsTheProgram();
  // No session kept from an earlier run: the launch shows the sign-in.
  SecureStore::removeSync("refresh:" + server.url());
  SecureStore::removeSync("profile:" + server.url());
  ShellContext context;
  context.model = AppModel::create();
  context.workflows = modelWorkflows(context.model);
  context.defaults = std::make_shared<UserDefaults>(folder + "/settings.ini");
  context.defaults->set(Settings::serverURL, server.url());
  context.screens = makePanelContent;
  auto appearance = std::make_unique<Appearance>(context.defaults);
  auto* window = new RootWindow(context);
  window->set_default_size(1440, 900);
  window->present();
  AppModel::LaunchOptions options;
  options.settingsPath = context.defaults->path();
  bool started = false, signedIn = false;
  auto run = [](std::shared_ptr<Workflows> flows, AppModel::LaunchOptions options, bool& done) -> async::Task<void> {
    co_await flows->start(std::move(options));
    done = true;
  };
  async::spawn(run(context.workflows, options, started));
  spinUntil([&] { return started && gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj())) != nullptr; }, 30s);
  LoopWatch::watchFrames(GTK_WIDGET(window->gobj()));
  auto login = [](std::shared_ptr<Workflows> flows, bool& done) -> async::Task<void> {
    co_await flows->login("logist", "пароль-логиста");
    done = true;
  };
  async::spawn(login(context.workflows, signedIn));
  const auto& model = *context.model;
  spinUntil([&] { return signedIn && !model.user().isNull() && !model.busy() && model.engine(); }, 60s);
  bool ok = signedIn && !model.user().isNull() && !model.preview();
  if (ok) {
    bool loaded = false;
    auto load = [](std::shared_ptr<AppModel> model, JSONValue day, bool& done) -> async::Task<void> {
      co_await model->mutate("load", std::move(day));
      done = true;
    };
    async::spawn(load(context.model, depotDay(routes, orders), loaded));
    spinUntil([&] { return loaded && !model.busy(); }, 60s);
    ok = model.planner()["orders"].array().size() == static_cast<std::size_t>(orders);
  }
  if (ok) {
    context.model->setHistory(sixWeeksOfSnapshots());
    LoopWatch::untilQuiet(500ms, 10s);
    for (auto [page, key] : {std::pair{PanelPage::overview, "dashboard"}, std::pair{PanelPage::history, "history"},
                             std::pair{PanelPage::live, "routes"}}) {
      LoopWatch::reset();
      context.model->setPage(page);
      LoopWatch::untilQuiet(300ms, 10s);
      std::printf("signed-%s %.1f\nsigned-%s-cpu %.1f\n", key, LoopWatch::longestMs(), key, LoopWatch::heaviestCpuMs());
    }
  } else {
    std::fprintf(stderr, "the sign-in failed: %s\n", model.error().value_or("no workspace").c_str());
  }
  delete window;
  appearance.reset();
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}

int steadyChild() {
  std::vector<double> took;
  volatile double sum = 0;
  for (int round = 0; round < 100; ++round) {
    timespec from{}, to{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
    for (long i = 0; i < 15'000'000; ++i) sum = sum + static_cast<double>(i) * 0.5;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
    took.push_back(static_cast<double>(to.tv_sec - from.tv_sec) * 1e3 +
                   static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e6);
  }
  std::sort(took.begin(), took.end());
  const double least = took.front();
  std::printf("fixed-work %.1f\nfixed-work-slowest %.1f\nfixed-work-rounds-over-twice-the-least %.1f\n",
              took[took.size() / 2], took.back(),
              static_cast<double>(std::count_if(took.begin(), took.end(), [&](double t) { return t > 2 * least; })));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--child") {
    const std::string mode = argv[2];
    if (mode == "start") return startChild();
    if (mode == "steady") return steadyChild();
    if (mode == "pages") return pagesChild();
    if (mode == "route") return routeChild(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
    if (mode == "signed-pages" && argc > 4) return signedPagesChild(std::atoi(argv[3]), std::atoi(argv[4]));
    return 2;
  }
  int runs = bench::sized(5, 1);
  std::string only;
  int points = 45;
  int routes = bench::sized(60, 6), orders = bench::sized(2000, 120);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--points") points = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--routes") routes = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--orders") orders = std::max(1, std::atoi(argv[i + 1]));
  }
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs; ++run) {
    for (const char* mode : {"start", "pages", "route", "signed-pages", "steady"}) {
      if (only.empty() ? std::string(mode) == "steady" : only != mode) continue;
      const std::string sizes = std::string(mode) == "signed-pages"
                                    ? std::to_string(routes) + " " + std::to_string(std::max(orders, routes))
                                    : std::to_string(points);
      std::map<std::string, double> figures = runChild(argv[0], mode, sizes);
      if (figures.empty()) {
        std::printf("ERROR OCCURRED: run %d of %s gave no figures\n", run + 1, mode);
        return 1;
      }
      bench::printRun(run + 1, mode, figures, all);
    }
  }
  bench::printSummary(all, "(ms; points: the route's)");
  return 0;
}
