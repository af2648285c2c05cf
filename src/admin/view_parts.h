// Pieces the administration pages and their sheets build alike.
//
// The scaffold of a page: the toolbar row of its commands, the commands that act on the controller the page owns,
// the watch that keeps a page or sheet in step with its controller and with the model, and the slots of the sheets
// a page opens while its controller asks for them. Then the small parts of forms: the gap that pushes a row's
// buttons to its end, the preference groups of a sheet's form, the role picker of the editors, and the way a
// control that writes to the server is offered.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "model/app_model.h"

typedef struct _AdwPreferencesGroup AdwPreferencesGroup;
typedef struct _AdwPreferencesPage AdwPreferencesPage;

namespace dorvik {
class Sheet;
}  // namespace dorvik

namespace dorvik::admin {

// The row of a page's commands over its content, its buttons at the end.
class PageToolbar : public Gtk::Box {
 public:
  PageToolbar();
  // A button with the symbol's icon before its title, appended to the row.
  Gtk::Button& add(const std::string& title, const std::string& symbol, std::function<void()> pressed);
};

// A command on the controller a page owns, as its buttons and menus run it: `action` (a member or a function taking
// the controller) while the controller is there, nothing once the page and its controller have gone.
template <class Controller, class Action>
std::function<void()> command(const std::shared_ptr<Controller>& controller, Action action) {
  return [weak = std::weak_ptr<Controller>(controller), action] {
    if (auto owner = weak.lock()) std::invoke(action, *owner);
  };
}

// What keeps a page or a sheet in step with what it shows: its controller's changes and the model's. Stop it first
// when the view goes, so that nothing the view does while it goes (closing its sheets) reaches it.
class ViewWatch {
 public:
  ViewWatch() = default;
  ViewWatch(const ViewWatch&) = delete;
  ViewWatch& operator=(const ViewWatch&) = delete;
  ~ViewWatch() { stop(); }

  // Tells `changed` of every change of `source` (a controller, a loader).
  template <class Source, class Changed>
  void source(Source& source, Changed changed) {
    using Connection = std::decay_t<decltype(source.observe(std::move(changed)))>;
    connections_.push_back(std::make_shared<Connection>(source.observe(std::move(changed))));
  }
  // Calls `show` after each model change that can allow or forbid writing to the server (the saved copy, the demo,
  // the user); `follow` (when given) at each new workspace.
  void model(AppModel& model, std::function<void()> show, std::function<void()> follow = {});
  // A page over its controller: each change of the controller is told to `changed`, then the page is shown again
  // (`show`); a new workspace has the controller follow it, and a change of what may be written shows the page.
  template <class Controller, class Changed>
  void page(AppModel& appModel, Controller& controller, Changed changed, std::function<void()> show) {
    source(controller, [changed = std::move(changed), show](typename Controller::Change change) {
      changed(change);
      show();
    });
    model(appModel, show, [&controller] { controller.follow(); });
  }
  void stop() { connections_.clear(); }

 private:
  std::vector<std::shared_ptr<void>> connections_;
};

// The one sheet of its kind that a page shows while its controller asks for it. The sheet goes with the slot (with
// the page); when it goes, by whatever means, the slot is empty again and the command it was held with runs once.
class SheetSlot {
 public:
  SheetSlot() = default;
  SheetSlot(const SheetSlot&) = delete;
  SheetSlot& operator=(const SheetSlot&) = delete;
  ~SheetSlot();

  Sheet* sheet() const { return sheet_; }
  explicit operator bool() const { return sheet_ != nullptr; }
  // Holds `sheet`, just opened; `closed` is the controller's command that forgets what the sheet showed.
  void hold(Sheet* sheet, std::function<void()> closed);

 private:
  Sheet* sheet_ = nullptr;
  sigc::connection closing_;
};

// An empty box that takes the spare width of its row.
Gtk::Box* spacer();

// Adds `widget` at the end of the group.
void addWidget(AdwPreferencesGroup* group, Gtk::Widget& widget);
// A new group at the end of `page`, with a title when one is given.
AdwPreferencesGroup* addGroup(AdwPreferencesPage* page, const char* title);

// The "Роль" combo row (named "role" for tests and screen readers) offering `titles`, with nothing chosen yet.
GtkWidget* rolePicker(std::span<const char* const> titles);

// A control that changes server data: enabled as its screen says, and while the signed-in user's role may not make
// the change, the reason (kAdministratorsOnly) as its tooltip.
void offerWrite(Gtk::Widget& control, bool enabled, bool mayWrite);
void offerWrite(GtkWidget* control, bool enabled, bool mayWrite);

}  // namespace dorvik::admin
