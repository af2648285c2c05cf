// From the open dialog's answer to the order table shown: a day's order book of N orders (default 2,000; each its
// own address and point) opened through AppModel::importWorkbook with the real planner engine, the planner screen
// on its orders tab in a window. The time runs from the moment the dialog answers with the file to the first frame
// drawn after the table holds every order (a long table then shows its first rows, and takes the others into its
// view over the next frames: the time the view holds them all is printed as well). Each run opens the same book
// again; prints each run and the median. Each figure comes with the main thread's own processor time over the same
// span (what the window's thread did itself, which a busy computer stretches far less than the time between the two
// moments).
// With --fresh K the first opening alone is timed, in K processes of their own (what a user meets each morning):
// prints each and their median. The process starts as the program does: its renderer (cairo on a computer without a
// graphics device, unless GSK_RENDERER names one), its language and heap, its style sheet, and an engine whose making
// is finished as an open workspace's is.
// Needs a display (and, for a workspace cache, a Secret Service):
//   scripts/with-session.sh build/bench/import/import_table_bench [--orders N] [--runs K] [--fresh K]
#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/cache/encrypted_cache.h"
#include "core/engine/planner_engine.h"
#include "core/engine/script_context.h"
#include "model/app_model.h"
#include "model/file_dialogs.h"
#include "model/workbook_files.h"
#include "planning/planner_view.h"
#include "shell/application.h"
#include "shell/record_table.h"
#include "shell/shell_context.h"
#include "support/order_books.h"

using namespace dorvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The processor time the calling thread has used, in milliseconds.
double threadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers the open dialog at once with the book, noting the moment it answers.
class AnsweringDialog : public FileDialogs {
 public:
  explicit AnsweringDialog(std::string path) : path_(std::move(path)) {}
  async::Task<Chosen> openFile(std::vector<std::string>) override {
    answered = Clock::now();
    answeredWork = threadTime();
    co_return path_;
  }
  async::Task<Chosen> saveFile(std::string) override { co_return std::nullopt; }
  Clock::time_point answered;
  double answeredWork = 0;

 private:
  std::string path_;
};

GtkWidget* findColumnView(GtkWidget* widget) {
  if (GTK_IS_COLUMN_VIEW(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    if (GtkWidget* found = findColumnView(child)) return found;
  return nullptr;
}

// The rows the table holds, and those its view holds.
std::pair<std::size_t, guint> tableRows(GtkWidget* root) {
  GtkWidget* view = findColumnView(root);
  if (!view) return {0, 0};
  GtkSelectionModel* model = gtk_column_view_get_model(GTK_COLUMN_VIEW(view));
  const guint inView = model ? g_list_model_get_n_items(G_LIST_MODEL(model)) : 0;
  auto* table = dynamic_cast<RecordTable*>(Glib::wrap(gtk_widget_get_ancestor(view, GTK_TYPE_SCROLLED_WINDOW)));
  return {table ? table->rows().size() : 0, inView};
}

void iterate() { g_main_context_iteration(nullptr, FALSE); }

}  // namespace

// The first opening in `count` fresh processes: this program again with one run each.
int firstOpenings(const char* self, int orders, int count) {
  std::vector<double> times, works, alls;
  for (int k = 0; k < count; ++k) {
    const std::string command = std::string("'") + self + "' --orders " + std::to_string(orders) + " --runs 1";
    FILE* pipe = popen(command.c_str(), "r");
    double ms = -1, work = -1, all = -1;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      int run = 0, shown = 0;
      if (std::sscanf(
              line,
              "run %d: %lf ms from the dialog's answer to the table of %d orders shown, the main thread busy %lf ms; "
              "every row in its view at %lf ms",
              &run, &ms, &shown, &work, &all) == 5)
        break;
    }
    if (!pipe || pclose(pipe) != 0 || ms < 0 || work < 0 || all < 0) {
      std::printf("ERROR OCCURRED: process %d gave no figure\n", k + 1);
      return 1;
    }
    std::printf("process %d: first opening %.0f ms, the main thread busy %.0f ms, every row in the view at %.0f ms\n",
                k + 1, ms, work, all);
    times.push_back(ms);
    works.push_back(work);
    alls.push_back(all);
  }
  std::sort(times.begin(), times.end());
  std::sort(works.begin(), works.end());
  std::sort(alls.begin(), alls.end());
  std::printf("median of first openings %.0f ms (slowest %.0f), the main thread busy %.0f ms, every row in the view "
              "at %.0f ms\n",
              times[times.size() / 2], times.back(), works[works.size() / 2], alls[alls.size() / 2]);
  return 0;
}

int main(int argc, char** argv) {
  int orders = 2000, runs = 5, fresh = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--orders") orders = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--fresh") fresh = std::max(1, std::atoi(argv[i + 1]));
  }
  if (fresh > 0) return firstOpenings(argv[0], orders, fresh);
  // As the program starts: its renderer (cairo on a computer without a graphics device), its language, its heap.
  chooseRenderer();
  useRussianLocale();
  ScriptContext::sizeHeapForTheProgram();
  gtk_init();
  Gtk::init_gtkmm_internals();
  adw_init();

  const fs::path book = fs::path(DORVIK_BINARY_DIR) / ("Заказы на среду " + std::to_string(orders) + ".xlsx");
  if (!fs::exists(book)) writeFileAtomically(book.string(), testing::dayBook(orders));

  auto model = AppModel::create();
  model->setEngine(async::runBlocking(PlannerEngine::create()));
  async::runBlocking(model->engine()->finishLoading());  // as an open workspace's engine has done
  model->setOffline(true);  // no server: the upload after the import stays out of the figures
  try {
    gchar* uuid = g_uuid_string_random();
    model->setCache(async::runBlocking(EncryptedCache::open(std::string("https://bench.test/api|1|") + uuid + "|1")));
    g_free(uuid);
  } catch (const std::exception&) {
    std::printf("no workspace cache (no Secret Service): the plan is not stored\n");
  }
  auto dialog = std::make_shared<AnsweringDialog>(book.string());
  model->setFileDialogs(dialog);

  ShellContext context;
  context.model = model;
  // The program's style sheet, with the settings of a new user (in a settings file of this run's own).
  const fs::path settings =
      fs::temp_directory_path() / ("dorvik-import-table-bench-" + std::to_string(getpid()) + ".ini");
  context.defaults = std::make_shared<UserDefaults>(settings.string());
  Appearance appearance(context.defaults);
  Gtk::Window window;
  auto* view = Gtk::make_managed<planning::PlannerView>(context);
  window.set_child(*view);
  window.set_default_size(1400, 900);
  window.present();
  view->screen()->setTab("orders");
  for (int i = 0; i < 50; ++i) iterate();

  // The first frame drawn once the table holds every order.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  std::optional<Clock::time_point> shown, whole;
  double shownWork = 0;
  auto* root = GTK_WIDGET(window.gobj());
  const auto watch = [&] {
    const auto [held, inView] = tableRows(root);
    if (!shown && static_cast<int>(held) == orders) {
      shown = Clock::now();
      shownWork = threadTime();
    }
    if (shown && !whole && static_cast<int>(inView) == orders) whole = Clock::now();
  };
  std::function<void()> onPaint = watch;
  g_signal_connect(clock, "after-paint",
                   G_CALLBACK(+[](GdkFrameClock*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
                   &onPaint);

  std::printf("book %s: %ju bytes, %d orders\n", book.c_str(), static_cast<std::uintmax_t>(fs::file_size(book)),
              orders);
  std::vector<double> times, works;
  for (int run = 0; run < runs; ++run) {
    // An empty plan first, so that every run fills the table from nothing.
    async::runBlocking(model->mutate("load", JSONValue::object({{"orders", JSONArray{}}})));
    for (int i = 0; i < 20; ++i) iterate();
    shown.reset();
    whole.reset();
    auto import = std::make_shared<bool>(false);
    async::spawn([](std::shared_ptr<AppModel> m, std::shared_ptr<bool> done) -> async::Task<void> {
      co_await m->importWorkbook();
      *done = true;
    }(model, import));
    while (!*import) g_main_context_iteration(nullptr, TRUE);
    const auto waitUntil = Clock::now() + std::chrono::seconds(5);
    while (!whole && !model->error() && Clock::now() < waitUntil) g_main_context_iteration(nullptr, FALSE);
    if (model->error() || !whole) {
      if (!model->error())
        std::printf("the table never showed %d orders\n", orders);
      else
        std::printf("error: %s\n", model->error()->c_str());
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(*shown - dialog->answered).count();
    const double work = shownWork - dialog->answeredWork;
    times.push_back(ms);
    works.push_back(work);
    const double all = std::chrono::duration<double, std::milli>(*whole - dialog->answered).count();
    std::printf(
        "run %d: %.0f ms from the dialog's answer to the table of %d orders shown, the main thread busy %.0f ms; "
        "every row in its view at %.0f ms\n",
        run + 1, ms, orders, work, all);
  }
  std::sort(times.begin(), times.end());
  std::sort(works.begin(), works.end());
  std::printf("median %.0f ms, the main thread busy %.0f ms\n", times[times.size() / 2], works[works.size() / 2]);
  return 0;
}
