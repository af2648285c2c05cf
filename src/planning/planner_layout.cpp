/*
 * Hosts two borrowed widgets, the tab content and the order-properties pane, as the children of
 * InspectorArea. The constructor parents them. setPaneShown toggles the pane and asks for a new
 * allocation. Measuring reports the content's size, plus the pane's height while it is shown. Each
 * allocation emits the laid-out signal and then places the children where inspectorLayout says.
 * The children are unparented once, on destroy or in the destructor, whichever comes first.
 */
#include "planning/planner_layout.h"

#include <algorithm>

#include "planning/logic/planner_rules.h"
#include "widgets/gtk_helpers.h"

namespace dorvik::planning {

InspectorArea::InspectorArea(Gtk::Widget& content, Gtk::Widget& pane)
    : Glib::ObjectBase("DorvikInspectorArea"), content_(content), pane_(pane) {
  content_.set_parent(*this);
  pane_.set_parent(*this);  // after the content: drawn over it and picked first
  pane_.set_visible(false);
  set_hexpand(true);
  set_vexpand(true);
  signal_destroy().connect(sigc::mem_fun(*this, &InspectorArea::releaseChildren));
}

InspectorArea::~InspectorArea() { releaseChildren(); }

void InspectorArea::releaseChildren() {
  // Both the destroy signal and the destructor reach here, so the second call must not unparent
  // again.
  if (released_) return;
  released_ = true;
  content_.unparent();
  pane_.unparent();
}

void InspectorArea::setPaneShown(bool shown) {
  // An unchanged state returns early, so no allocation is queued for nothing.
  if (shown == shown_) return;
  shown_ = shown;
  pane_.set_visible(shown);
  queue_allocate();
}

void InspectorArea::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  // The pane never widens the area: a narrow area shows it over the content.
  measureVisible(content_, orientation, forSize, minimum, natural);
  // Only the height takes the pane into account: shown, it spans the full height, so the area must
  // be at least as tall as the pane asks. The pane is measured for no given width (-1).
  if (orientation == Gtk::Orientation::VERTICAL && shown_) {
    int paneMinimum = 0, paneNatural = 0;
    measureVisible(pane_, orientation, -1, paneMinimum, paneNatural);
    minimum = std::max(minimum, paneMinimum);
    natural = std::max(natural, paneNatural);
  }
}

void InspectorArea::size_allocate_vfunc(int width, int height, int) {
  laidOut_.emit();
  const InspectorLayout layout = inspectorLayout(shown_, width);
  switch (layout.place) {
    case InspectorPlace::hidden:
      content_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
      break;
    // The content gives up the pane's width. For example, with width 900 and a pane of 320, the
    // content gets 0..580 and the pane starts at x 580.
    case InspectorPlace::side:
      content_.size_allocate(Gtk::Allocation(0, 0, width - layout.width, height), -1);
      pane_.size_allocate(Gtk::Allocation(width - layout.width, 0, layout.width, height), -1);
      break;
    case InspectorPlace::overlay:
      content_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
      // The content keeps the full width. The max keeps the pane's x at 0 or more when the pane is
      // wider than the area: width 280 and pane 320 give x 0.
      pane_.size_allocate(Gtk::Allocation(std::max(0, width - layout.width), 0, layout.width, height), -1);
      break;
  }
}

}  // namespace dorvik::planning
