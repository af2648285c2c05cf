// The window benchmarks' common ground: the toolkit set up as the program sets it up, the main loop run until a
// condition holds, and the main window over the demo workspace, open and drawn, whose plan can be given more orders.
#pragma once

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/page_catalogue.h"
#include "child_runs.h"
#include "core/engine/script_context.h"
#include "core/json/json_value.h"
#include "core/settings/user_defaults.h"
#include "loop_watch.h"
#include "model/app_model.h"
#include "shell/application.h"
#include "shell/root_window.h"

namespace dorvik::bench {

using namespace std::chrono_literals;

// The moment a child process was spawned (the parent's steady clock), in its environment.
inline constexpr const char* kSpawnedAt = "DORVIK_BENCH_SPAWNED_AT";

// Runs this program as a child in `mode`; its figures by name, or none when it failed.
inline std::map<std::string, double> runChild(const char* self, const std::string& mode, const std::string& sizes) {
  const auto now = Clock::now().time_since_epoch().count();
  return childFigures(std::string(kSpawnedAt) + "=" + std::to_string(now) + " '" + self + "' --child " + mode + " " +
                      sizes);
}

// The toolkit set up as the program sets it up (its renderer, locale and heap), with the main loop watched.
inline void startAsTheProgram() {
  chooseRenderer();
  useRussianLocale();
  gtk_init();
  Gtk::init_gtkmm_internals();
  adw_init();
  ScriptContext::sizeHeapForTheProgram();
  LoopWatch::install();
}

inline bool demoOpen(const AppModel& model) {
  return model.preview() && model.engine() && !model.busy() && !model.planner()["orders"].array().empty();
}

inline void spinUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

// The main window over the demo workspace, open and drawn.
struct DemoWindow {
  std::string folder;
  ShellContext context;
  RootWindow* window = nullptr;
  int width = 1440, height = 900;  // the window's size

  bool open() {
    char name[] = "/tmp/dorvik-bench-XXXXXX";
    if (!g_mkdtemp(name)) return false;
    folder = name;
    startAsTheProgram();
    context.model = AppModel::create();
    context.workflows = modelWorkflows(context.model);
    context.defaults = std::make_shared<UserDefaults>(folder + "/settings.ini");
    context.screens = makePanelContent;
    appearance = std::make_unique<Appearance>(context.defaults);
    window = new RootWindow(context);
    window->set_default_size(width, height);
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

// The demo's plan with `count` orders: its own, then copies of them a little aside, each with its own id and
// address.
inline JSONValue plannerWithOrders(const JSONValue& planner, std::size_t count) {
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

}  // namespace dorvik::bench
