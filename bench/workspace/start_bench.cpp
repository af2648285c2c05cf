// The start of the program into a signed-in workspace whose cache holds the company's address list, each run in a
// fresh process (the way a user meets it every morning), timed from AppModel::start to its end, with the peak of
// the process's resident memory (getrusage ru_maxrss) by then:
//   online   the saved session renewed, the workspace entered from its cache, the reference lists fetched again;
//   offline  the server out of reach: the workspace entered from its cache alone, with the profile kept for it.
// The stand-in server, on a thread of its own, answers the address list with --addresses rows (60,000 by default,
// about 34 MB of JSON: more than the 20,000 the program asks for, as a server was seen to send). A first start
// signs the cache in and leaves in it what the program keeps of the list; the timed starts follow.
//   scripts/with-session.sh build/bench/workspace/start_bench [--runs K] [--addresses N]
// Prints each run, then the medians; exits with a failure when a start does not open the workspace.
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async/task.h"
#include "core/settings/user_defaults.h"
#include "core/store/secure_store.h"
#include "model/app_model.h"
#include "child_runs.h"
#include "smoke.h"
#include "support/session_paths.h"
#include "support/stand_in_server.h"

using namespace dorvik;
using namespace dorvik::testing;
using Clock = std::chrono::steady_clock;

namespace {

// One row of the company's address list, about 570 bytes of JSON as the server sends it.
JSONValue addressRow(int i) {
  static const char* const streets[] = {"Профсоюзная улица", "Ленинский проспект",   "улица Академика Королёва",
                                        "Каширское шоссе",   "Новослободская улица", "проспект Вернадского"};
  const std::string n = std::to_string(i);
  const std::string address = std::string("Москва, ") + streets[i % 6] + ", дом " + std::to_string(i % 240 + 1) +
                              ", корпус " + std::to_string(i / 240 % 9 + 1) + ", подъезд " + std::to_string(i % 7 + 1);
  return JSONValue::object({
      {"id", "addr-" + n},
      {"companyId", "c-bench"},
      {"key", "москва|" + std::to_string(i % 6) + "|" + std::to_string(i % 240 + 1) + "|" + std::to_string(i / 240)},
      {"address", address},
      {"lat", 55.55 + (i % 1000) * 0.00037},
      {"lon", 37.35 + (i % 997) * 0.00051},
      {"source", i % 5 == 0 ? "manual" : "dadata"},
      {"quality", i % 5 == 0 ? "manual" : "0"},
      {"pinned", i % 5 == 0},
      {"clientName", "ООО «Клиент " + n + "»"},
      {"clientNames", JSONValue::array({"ООО «Клиент " + n + "»", "ИП Смирнова " + n, "Кофейня на углу " + n})},
      {"note", "Вход со двора, домофон " + std::to_string(i % 90 + 10) + "К"},
      {"createdAt", "2025-03-14T09:26:53.589Z"},
      {"updatedAt", "2026-01-20T17:02:11.104Z"},
  });
}

// The company's server for one logist, on a thread of its own (its own main context) until destroyed; it can be
// taken out of reach and brought back on the same port.
class CompanyServer {
 public:
  explicit CompanyServer(int addresses) : thread_([this, addresses] { serve(addresses); }) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !url_.empty(); });
  }
  ~CompanyServer() {
    stop_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
  }
  std::string url() const { return url_; }
  void reachable(bool up) {
    onServerThread([up](StandInServer& server) { up ? server.resume() : server.stop(); });
  }

 private:
  void serve(int addresses) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    {
      StandInServer server;
      server_ = &server;
      SessionServer session(server, JSONValue::object({{"id", 11},
                                                       {"companyId", "c-bench-" + std::to_string(::getpid())},
                                                       {"depotId", "d1"},
                                                       {"fullName", "Ирина Логист"},
                                                       {"role", "logist"}}));
      JSONArray rows;
      rows.reserve(addresses);
      for (int i = 0; i < addresses; ++i) rows.push_back(addressRow(i));
      const JSONValue list(std::move(rows));
      std::fprintf(stderr, "the address list: %d rows, %.1f MB of JSON\n", addresses, list.data().size() / 1e6);
      scriptReferenceLists(server,
                           JSONValue::array({JSONValue::object(
                               {{"id", "d1"}, {"name", "Склад Север"}, {"lat", 55.74}, {"lon", 37.55}})}),
                           list, JSONValue(JSONArray{}));
      server.on("POST", "/panel/addresses", Answer::json(JSONValue::object({{"ok", true}})));
      server.on("POST", "/panel/clients/learn", Answer::json(JSONValue::object({{"ok", true}})));
      {
        std::lock_guard lock(mutex_);
        url_ = server.url();
      }
      ready_.notify_all();
      while (!stop_) g_main_context_iteration(context_, TRUE);
      server_ = nullptr;
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  void onServerThread(std::function<void(StandInServer&)> work) {
    struct Call {
      CompanyServer* self;
      std::function<void(StandInServer&)> work;
      bool done = false;
    } call{this, std::move(work)};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          c->work(*c->self->server_);
          std::lock_guard lock(c->self->mutex_);
          c->done = true;
          c->self->ready_.notify_all();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return call.done; });
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string url_;
  std::atomic<bool> stop_ = false;
  GMainContext* context_ = nullptr;
  StandInServer* server_ = nullptr;
  std::thread thread_;
};

// One start in this process: prints its figures, one "name value" a line.
int startChild(const std::string& settings) {
  auto model = AppModel::create();
  AppModel::LaunchOptions options;
  options.settingsPath = settings;
  const auto started = Clock::now();
  async::runBlocking(model->start(options));
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (model->user().isNull()) {
    std::fprintf(stderr, "the workspace did not open: %s\n", model->error().value_or("").c_str());
    return 1;
  }
  std::printf("start-ms %.0f\npeak-mb %.0f\naddresses %zu\noffline %d\n", took, usage.ru_maxrss / 1024.0,
              model->addresses().size(), model->offline() ? 1 : 0);
  return 0;
}

std::map<std::string, double> runChild(const char* self, const std::string& settings) {
  return bench::childFigures(std::string("'") + self + "' --child '" + settings + "'");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return startChild(argv[2]);
  int runs = bench::sized(3, 1);
  int addresses = bench::sized(60000, 200);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--addresses") == 0) addresses = std::atoi(argv[i + 1]);
  }

  CompanyServer server(addresses);
  gchar* folder = g_dir_make_tmp("dorvik-start-bench-XXXXXX", nullptr);
  const std::string settings = std::string(folder) + "/settings.ini";
  g_free(folder);
  UserDefaults(settings).set(Settings::serverURL, server.url());
  SecureStore::writeSync(std::string("refresh-bench"), "refresh:" + server.url());

  int failed = 0;
  // The first start fills the workspace cache with what the program keeps of the list.
  const std::map<std::string, double> first = runChild(argv[0], settings);
  if (first.empty()) failed = 1;
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs && !failed; ++run) {
    for (const bool online : {true, false}) {
      server.reachable(online);
      const std::map<std::string, double> figures = runChild(argv[0], settings);
      server.reachable(true);
      const char* mode = online ? "online" : "offline";
      if (figures.empty() || figures.at("offline") != (online ? 0 : 1)) {
        std::printf("ERROR OCCURRED: run %d %s did not open the workspace as it should\n", run + 1, mode);
        failed = 1;
        break;
      }
      std::printf("run %d %s: start %.0f ms, peak %.0f MB, %.0f addresses\n", run + 1, mode, figures.at("start-ms"),
                  figures.at("peak-mb"), figures.at("addresses"));
      all[std::string(mode) + " start-ms"].push_back(figures.at("start-ms"));
      all[std::string(mode) + " peak-mb"].push_back(figures.at("peak-mb"));
    }
  }
  if (!failed) {
    std::printf("median:");
    for (const auto& [key, values] : all) std::printf(" %s %.0f", key.c_str(), bench::median(values));
    std::printf("\n");
  }

  SecureStore::writeSync(std::nullopt, "refresh:" + server.url());
  SecureStore::writeSync(std::nullopt, "profile:" + server.url());
  g_remove(settings.c_str());
  return failed;
}
