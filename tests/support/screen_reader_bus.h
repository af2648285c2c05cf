// What a screen reader receives from this process over the accessibility bus (AT-SPI): the objects of its windows
// with the names, roles and states GTK sends, and the object it reports focused. The answers come from GTK's own
// handlers over the bus, so they read what Orca reads, not what the widgets hold in the process.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

namespace dorvik::testing {

struct BusObject {
  std::string path;  // the object's path on the bus
  std::string parent;  // its parent's path ("" for the top of the walk)
  std::string role;  // "push button", "list item", "text", ...
  std::string name;  // the Name a screen reader reads
  bool focusable = false;
  bool focused = false;
  std::string text;  // what a text field gives a screen reader as its text (read for the focused object only)
};

class ScreenReaderBus {
 public:
  // Connects to the session's accessibility bus and waits (iterating the main context) until this process has
  // registered there. `ready()` tells whether it did.
  ScreenReaderBus();
  ~ScreenReaderBus();
  ScreenReaderBus(const ScreenReaderBus&) = delete;
  ScreenReaderBus& operator=(const ScreenReaderBus&) = delete;

  bool ready() const { return app_.size() > 0; }
  // The connection to the accessibility bus and this process's name there (for a reader of its own, which may call
  // from another thread).
  GDBusConnection* connection() const { return bus_; }
  const std::string& application() const { return app_; }
  // Every object of the process's windows, as the tree over the bus shows them, parents before children.
  std::vector<BusObject> objects();
  // The object at `path` and the objects above it up to the application, nearest first: what a screen reader
  // reads around an object it is told of, whether or not the walk from the top reaches it (a menu button's menu).
  std::vector<BusObject> ancestors(const std::string& path);
  // The object last reported focused ("focused" turned on) since the last call, or an empty one when none was.
  BusObject takeFocused(std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

 private:
  struct Walk;
  GDBusConnection* bus_ = nullptr;
  std::string app_;  // this process's name on the bus
  guint subscription_ = 0;
  std::string focusedPath_;
};

// The objects that take the focus in the process's windows and that a screen reader would misread, each as
// "<fault>: <role> «<name>»" (faults as nameFault says); empty when each one reads well.
std::vector<std::string> misnamedControls();

// What is wrong with a focusable object's name for a screen reader, or "" when nothing is: no name, the name of a
// class ("GtkDropDown", "gtkmm__GtkButton") or a name said twice ("Отмена Отмена", "Свойства заказа Свойства").
std::string nameFault(const std::string& name);

}  // namespace dorvik::testing
