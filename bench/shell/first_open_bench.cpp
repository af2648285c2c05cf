// The first time, in a fresh process each run (what happens once per process is what a user meets every morning):
//   start   the program started as it is in the demo workspace ("--preview"): from the process's start to its
//           first frame, and to the last frame once the demo workspace is open and the window has nothing more to
//           draw (done drawing); with the longest turn of the main loop meanwhile.
//   pages   with the demo workspace open and drawn, the first opening of «Дашборд», «История» and «Маршруты»: the
//           longest turn of the main loop (the window's stall) from the page chosen until it is drawn and quiet.
//   route   the same for the route sheet of the demo's route, opened over the window as the monitoring page opens
//           it. The demo answers the route with one point per order of its plan, five: the bench gives the plan
//           --points orders (45 by default, a full courier's day; the demo's five repeated at nearby places) and
//           waits for the window to be quiet again before the sheet opens.
// A turn of the main loop is the time between two polls for events: the window answers nothing meanwhile. Prints
// each run and the medians.
//   scripts/with-session.sh build/bench/shell/first_open_bench [--runs K] [--only start|pages|route]
//                                                        [--points N]
#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/page_catalogue.h"
#include "core/engine/script_context.h"
#include "core/json/json_value.h"
#include "loop_watch.h"
#include "model/app_model.h"
#include "monitoring/route_detail.h"
#include "shell/application.h"
#include "shell/root_window.h"
#include "core/settings/user_defaults.h"
#include "shell/sheet.h"
#include "smoke.h"

using namespace dorvik;
using bench::Clock;
using bench::LoopWatch;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSpawnedAt = "DORVIK_BENCH_SPAWNED_AT";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string uniqueApplicationId() { return "ru.dorvik.Bench.P" + std::to_string(getpid()); }

bool demoOpen(const AppModel& model) {
  return model.preview() && model.engine() && !model.busy() && !model.planner()["orders"].array().empty();
}

void spinUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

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
    double first = -1, done = -1, stall = 0;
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
  std::printf("first-frame %.1f\ndone-drawing %.1f\nlongest-turn %.1f\n", watch.first, watch.done, watch.stall);
  return 0;
}

// The main window over the demo workspace, open and drawn.
struct DemoWindow {
  std::string folder;
  ShellContext context;
  RootWindow* window = nullptr;

  bool open() {
    char name[] = "/tmp/dorvik-bench-XXXXXX";
    if (!g_mkdtemp(name)) return false;
    folder = name;
    chooseRenderer();
    useRussianLocale();
    gtk_init();
    Gtk::init_gtkmm_internals();
    adw_init();
    ScriptContext::sizeHeapForTheProgram();
    LoopWatch::install();
    context.model = AppModel::create();
    context.workflows = modelWorkflows(context.model);
    context.defaults = std::make_shared<UserDefaults>(folder + "/settings.ini");
    context.screens = makePanelContent;
    appearance = std::make_unique<Appearance>(context.defaults);
    window = new RootWindow(context);
    window->set_default_size(1440, 900);
    window->present();
    AppModel::LaunchOptions options;
    options.preview = true;
    options.settingsPath = folder + "/settings.ini";
    async::spawn(context.workflows->start(options));
    spinUntil([&] { return gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj())) != nullptr; }, 10s);
    LoopWatch::watchFrames(GTK_WIDGET(window->gobj()));
    spinUntil([&] { return demoOpen(*context.model); }, 30s);
    LoopWatch::untilQuiet(500ms, 10s);
    return demoOpen(*context.model);
  }
  // The longest turn of the main loop from `act` until the window is drawn and quiet again.
  double stallOf(const std::function<void()>& act) {
    LoopWatch::reset();
    act();
    LoopWatch::untilQuiet(300ms, 10s);
    return LoopWatch::longestMs();
  }
  ~DemoWindow() {
    delete window;
    appearance.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::unique_ptr<Appearance> appearance;
};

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

// The demo's plan with `count` orders: its own, then copies of them a little aside, each with its own id and
// address.
JSONValue plannerWithOrders(const JSONValue& planner, std::size_t count) {
  const JSONArray& own = planner["orders"].array();
  if (own.empty() || count <= own.size()) return planner;
  JSONValue orders = JSONValue(JSONArray{});
  for (std::size_t i = 0; i < count; ++i) {
    JSONValue order = own[i % own.size()];
    if (i >= own.size()) {
      const std::string copy = std::to_string(i / own.size());
      const double aside = 0.002 * static_cast<double>(i / own.size());
      order.set("id", order["id"].string() + "-" + copy);
      order.set("address", order["address"].string() + ", корпус " + copy);
      order.set("lat", order["lat"].doubleValue().value_or(0) + aside);
      order.set("lon", order["lon"].doubleValue().value_or(0) - aside);
    }
    orders.push(std::move(order));
  }
  JSONValue larger = planner;
  larger.set("orders", std::move(orders));
  return larger;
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

// Runs this program as a child in `mode`; its figures by name, or none when it failed.
std::map<std::string, double> runChild(const char* self, const std::string& mode, int points) {
  const auto now = Clock::now().time_since_epoch().count();
  std::string command = std::string(kSpawnedAt) + "=" + std::to_string(now) + " '" + self + "' --child " + mode +
                        " " + std::to_string(points);
  std::map<std::string, double> figures;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return figures;
  char key[64];
  double value = 0;
  while (std::fscanf(pipe, "%63s %lf", key, &value) == 2) figures[key] = value;
  if (pclose(pipe) != 0) figures.clear();
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--child") {
    const std::string mode = argv[2];
    if (mode == "start") return startChild();
    if (mode == "pages") return pagesChild();
    if (mode == "route") return routeChild(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
    return 2;
  }
  int runs = bench::sized(5, 1);
  std::string only;
  int points = 45;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--points") points = std::max(1, std::atoi(argv[i + 1]));
  }
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs; ++run) {
    for (const char* mode : {"start", "pages", "route"}) {
      if (!only.empty() && only != mode) continue;
      std::map<std::string, double> figures = runChild(argv[0], mode, points);
      if (figures.empty()) {
        std::printf("ERROR OCCURRED: run %d of %s gave no figures\n", run + 1, mode);
        return 1;
      }
      std::printf("run %d %s:", run + 1, mode);
      for (const auto& [key, value] : figures) {
        std::printf(" %s %.1f", key.c_str(), value);
        all[key].push_back(value);
      }
      std::printf("\n");
    }
  }
  std::printf("median:");
  for (const auto& [key, values] : all) std::printf(" %s %.1f", key.c_str(), median(values));
  std::printf(" (ms; points: the route's)\n");
  return 0;
}
