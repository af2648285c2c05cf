/*
 * Reads this process's accessible tree from the AT-SPI bus the way an outside screen reader does.
 * The constructor gets the accessibility bus address from the session bus and connects to it. It
 * then waits until the registry lists a name owned by this pid and subscribes to that name's focus
 * changes. Each query builds a heap Walk that sends asynchronous calls and fills BusObject records
 * as replies arrive while the main context spins; children replies start further visits until no
 * call is pending. misnamedControls walks the whole tree and reports the focusable objects whose
 * names nameFault rejects.
 */
#include "support/screen_reader_bus.h"

#include <unistd.h>

#include <regex>
#include <sstream>

#include "support/async_helpers.h"

namespace dorvik::testing {

namespace {
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// On the registry this path lists the registered applications; on an application it is the top of
// its tree.
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
// Bits of the state set (AT-SPI's StateType).
constexpr int kFocusable = 11, kFocused = 12;

// A blocking call with a five-second timeout; errors are dropped, so a null reply is the only sign
// of failure.
GVariant* callSync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                   const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                     nullptr, nullptr);
}

// The process ids of the applications the registry knows, by their names on the bus.
std::string applicationOf(GDBusConnection* bus, guint32 pid) {
  // Asks the registry root for its children, one name per application, and asks the bus daemon for
  // the pid that owns each name. The first name whose pid matches is returned, or "" when none
  // matches or the registry does not answer.
  GVariant* children = callSync(bus, "org.a11y.atspi.Registry", kRoot, kAccessible, "GetChildren", nullptr);
  if (!children) return "";
  std::string found;
  GVariantIter* iter = nullptr;
  const char *name = nullptr, *path = nullptr;
  g_variant_get(children, "(a(so))", &iter);
  while (found.empty() && g_variant_iter_loop(iter, "(&s&o)", &name, &path)) {
    GVariant* owner = callSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    if (!owner) continue;
    guint32 of = 0;
    g_variant_get(owner, "(u)", &of);
    g_variant_unref(owner);
    // The borrowed name is copied here before children is released, and the copy ends the loop.
    if (of == pid) found = name;
  }
  g_variant_iter_free(iter);
  g_variant_unref(children);
  return found;
}
}  // namespace

// A walk of the tree: every object's name, role, states and children asked at once, the answers taken as they
// come while the main context runs (GTK answers on it).
struct ScreenReaderBus::Walk {
  // Borrowed from the ScreenReaderBus; the walk never releases it.
  GDBusConnection* bus;
  // The bus name every call goes to; children owned by other names are skipped.
  std::string app;
  // One record per visited object, in visit order; pending calls refer to records by index, so
  // records are only appended.
  std::vector<BusObject> found;
  // Calls sent and not yet answered; finish waits for this to reach zero.
  int pending = 0;

  // Made on the heap for each request and deleted in answered; it tells which record and which
  // field the reply fills.
  struct Call {
    Walk* walk;
    std::size_t index;
    int kind;  // 0 name, 1 role, 2 states, 3 children, 4 text, 5 parent
  };

  // Appends a record for path and asks for its name, role and states, plus its children and text
  // when asked; each child found starts its own visit, so the walk covers the subtree.
  void visit(const std::string& path, bool children = true, bool text = false, std::string parent = "") {
    BusObject object;
    object.path = path;
    object.parent = std::move(parent);
    found.push_back(std::move(object));
    const std::size_t index = found.size() - 1;
    ask(index, 0, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"));
    ask(index, 1, kAccessible, "GetRoleName", nullptr);
    ask(index, 2, kAccessible, "GetState", nullptr);
    if (children) ask(index, 3, kAccessible, "GetChildren", nullptr);
    if (text) ask(index, 4, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, G_MAXINT32));
  }
  void ask(std::size_t index, int kind, const char* interface, const char* method, GVariant* args) {
    // The call is counted before it is sent, so pending cannot reach zero while a reply is still
    // due.
    ++pending;
    g_dbus_connection_call(bus, app.c_str(), found[index].path.c_str(), interface, method, args, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &Walk::answered, new Call{this, index, kind});
  }
  static void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    Walk& walk = *call->walk;
    // A failed or timed-out call leaves its field at the default but still lowers pending, so a
    // walk ends even when objects vanish.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) walk.take(call->index, call->kind, reply);
    if (reply) g_variant_unref(reply);
    --walk.pending;
    delete call;
  }
  void take(std::size_t index, int kind, GVariant* reply) {
    BusObject& object = found[index];
    if (kind == 0) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // A Name that is not a string leaves name empty, which nameFault reports as no name.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) object.name = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    } else if (kind == 1) {
      const char* role = nullptr;
      g_variant_get(reply, "(&s)", &role);
      object.role = role;
    } else if (kind == 2) {
      GVariantIter* iter = nullptr;
      g_variant_get(reply, "(au)", &iter);
      guint32 word = 0;
      // Only the first 32-bit word of the state set is read, and it holds both bits; for example,
      // a word of 0x1800 has bits 11 and 12 set, so the object is focusable and focused.
      if (g_variant_iter_next(iter, "u", &word)) {
        object.focusable = word & (1u << kFocusable);
        object.focused = word & (1u << kFocused);
      }
      g_variant_iter_free(iter);
    } else if (kind == 5) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      const char* path = nullptr;
      // Any type other than an (so) reference leaves parent as visit set it.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) g_variant_get(value, "(&s&o)", nullptr, &path);
      if (path) object.parent = path;
      g_variant_unref(value);
    } else if (kind == 4) {
      const char* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      object.text = text;
    } else {
      GVariantIter* iter = nullptr;
      const char *name = nullptr, *path = nullptr;
      g_variant_get(reply, "(a(so))", &iter);
      // Only this process's objects (a web view's page answers from a process of its own). A visit grows the list:
      // the parent's path is taken first.
      const std::string parent = object.path;
      while (g_variant_iter_loop(iter, "(&s&o)", &name, &path))
        if (app == name) visit(path, true, false, parent);
      g_variant_iter_free(iter);
    }
  }
  bool finish() {
    // Answers come from this process's main context: the walk runs it until the last one.
    return spinUntil([this] { return pending == 0; }, std::chrono::seconds(60));
  }
};

ScreenReaderBus::ScreenReaderBus() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return;
  // The session bus only gives the address of the separate accessibility bus; the session
  // connection is dropped once the address is read.
  GVariant* address = callSync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr);
  g_object_unref(session);
  if (!address) return;
  const char* text = nullptr;
  g_variant_get(address, "(&s)", &text);
  // A message bus connection, so it can call names and receive signals; failure leaves bus_ null
  // and ready() false.
  bus_ = g_dbus_connection_new_for_address_sync(
      text, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_variant_unref(address);
  if (!bus_) return;
  // GTK registers the process once its first window is there, a moment after.
  spinUntil([this] { return !(app_ = applicationOf(bus_, static_cast<guint32>(getpid()))).empty(); },
            std::chrono::seconds(20));
  if (app_.empty()) return;
  // Matches only StateChanged signals from this process's name whose first argument is "focused".
  // Each turn-on overwrites focusedPath_ with the object's path, and turn-offs are ignored.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, app_.c_str(), "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant* args, gpointer self) {
        const char* kind = nullptr;
        gint32 on = 0, detail = 0;
        GVariant* value = nullptr;
        GVariant* extra = nullptr;
        g_variant_get(args, "(&siiv@a{sv})", &kind, &on, &detail, &value, &extra);
        if (on) static_cast<ScreenReaderBus*>(self)->focusedPath_ = path;
        g_variant_unref(value);
        g_variant_unref(extra);
      },
      this, nullptr);
}

ScreenReaderBus::~ScreenReaderBus() {
  // Unsubscribing first means no later signal reaches the handler with a destroyed this.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (bus_) g_object_unref(bus_);
}

std::vector<BusObject> ScreenReaderBus::objects() {
  if (!ready()) return {};
  // The walk lives on the heap because pending replies hold pointers to it.
  auto* walk = new Walk{bus_, app_, {}, 0};
  walk->visit(kRoot);
  if (!walk->finish()) return {};  // the unanswered calls still hold the walk: it stays
  std::vector<BusObject> found = std::move(walk->found);
  delete walk;
  // When the walk finishes, the root's record is first, because visit(kRoot) pushes it before any
  // reply.
  found.erase(found.begin());  // the application itself
  return found;
}

BusObject ScreenReaderBus::takeFocused(std::chrono::milliseconds wait) {
  // Waits up to `wait` for a focus event and answers an empty object on timeout.
  spinUntil([this] { return !focusedPath_.empty(); }, wait);
  if (focusedPath_.empty()) return {};
  auto* walk = new Walk{bus_, app_, {}, 0};
  // Only the focused object is walked, without children but with its text.
  walk->visit(focusedPath_, false, true);
  // Cleared before the walk, so the next call waits for a new event.
  focusedPath_.clear();
  if (!walk->finish()) return {};
  BusObject focused = walk->found.front();
  delete walk;
  return focused;
}

std::vector<BusObject> ScreenReaderBus::ancestors(const std::string& path) {
  std::vector<BusObject> found;
  // Climbs one object at a time by the Parent property. The climb stops at the root, at an empty
  // parent (property missing or unanswered), when not ready, or after 64 objects.
  for (std::string at = path; ready() && !at.empty() && at != kRoot && found.size() < 64;) {
    auto* walk = new Walk{bus_, app_, {}, 0};
    walk->visit(at, false);
    // The Parent reply replaces the empty parent that visit set, and that parent becomes the next
    // object of the climb.
    walk->ask(0, 5, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Parent"));
    if (!walk->finish()) break;  // the unanswered calls still hold the walk: it stays
    found.push_back(walk->found.front());
    delete walk;
    at = found.back().parent;
  }
  return found;
}

std::vector<std::string> misnamedControls() {
  static ScreenReaderBus* bus = new ScreenReaderBus;  // for the whole run: the registry knows the process once
  std::vector<std::string> misnamed;
  // The missing bus comes back as a single entry, so a test that expects an empty list fails and
  // shows why.
  if (!bus->ready()) return {"no accessibility bus in the session"};
  for (const BusObject& object : bus->objects()) {
    // Only focusable objects are checked.
    const std::string fault = object.focusable ? nameFault(object.name) : "";
    if (!fault.empty()) misnamed.push_back(fault + ": " + object.role + " «" + object.name + "»");
  }
  return misnamed;
}

std::string nameFault(const std::string& name) {
  std::vector<std::string> words;
  std::istringstream in(name);
  // Splitting on whitespace means surrounding and repeated blanks are ignored, and a name of only
  // spaces counts as no name.
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "без имени";
  static const std::regex kClass("(gtkmm__|Gtk|Adw|WebKit)[A-Za-z_]+");
  // Only a whole name of one word with a toolkit prefix is a class name; a class name inside a
  // longer name is not.
  if (words.size() == 1 && std::regex_match(words[0], kClass)) return "имя класса";
  // A name said twice: its last words repeat its first ones ("Склад Север Склад Север", "Свойства заказа Свойства").
  for (std::size_t split = 1; split < words.size(); ++split) {
    const std::size_t tail = words.size() - split;
    // The tail from split must equal as many leading words and be no longer than the head. For
    // "Свойства заказа Свойства", split 1 leaves a tail of 2 longer than the head; split 2 leaves
    // "Свойства", equal to the first word.
    if (tail <= split && std::equal(words.begin() + split, words.end(), words.begin())) return "имя дважды";
  }
  return "";
}

}  // namespace dorvik::testing
