/*
 * Measures and places two wrapping layouts. FitsOrWraps asks fits() whether its pair goes side by
 * side or one above the other, and both measure_vfunc and size_allocate_vfunc ask it the same
 * question, so the height reported for a width matches how that width is later given out. FlowRow
 * breaks its visible children into lines through lines(), which measuring and allocating share for
 * the same reason. Both ask for height-for-width and take child widths from an unconstrained
 * horizontal measurement. Each unparents its children once, on the destroy signal or in the
 * destructor, whichever comes first.
 */
#include "shell/fits_or_wraps.h"

#include <algorithm>
#include <utility>

#include "widgets/gtk_helpers.h"

namespace dorvik {

namespace {

// The natural width with no height given (-1).
int naturalWidth(const Gtk::Widget& widget) {
  int minimum = 0, natural = 0;
  measureVisible(widget, Gtk::Orientation::HORIZONTAL, -1, minimum, natural);
  return natural;
}

int minimumWidth(const Gtk::Widget& widget) {
  int minimum = 0, natural = 0;
  measureVisible(widget, Gtk::Orientation::HORIZONTAL, -1, minimum, natural);
  return minimum;
}

// The natural height at `width`; -1 means no width constraint.
int heightFor(const Gtk::Widget& widget, int width) {
  int minimum = 0, natural = 0;
  measureVisible(widget, Gtk::Orientation::VERTICAL, width, minimum, natural);
  return natural;
}

}  // namespace

FitsOrWraps::FitsOrWraps(Gtk::Widget& first, Gtk::Widget& second, int rowSpacing, int columnSpacing, bool secondAtEnd)
    : Glib::ObjectBase("DorvikFitsOrWraps"),
      first_(first),
      second_(second),
      rowSpacing_(rowSpacing),
      columnSpacing_(columnSpacing),
      secondAtEnd_(secondAtEnd) {
  // A layout only: a screen reader reads what it holds, not the name of its class.
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
  // Both children get this widget as parent here; releaseChildren is what takes them back off.
  first_.set_parent(*this);
  second_.set_parent(*this);
  signal_destroy().connect(sigc::mem_fun(*this, &FitsOrWraps::releaseChildren));
}

FitsOrWraps::~FitsOrWraps() { releaseChildren(); }

void FitsOrWraps::releaseChildren() {
  // The destroy signal and the destructor both call this; the flag keeps the second call from
  // unparenting widgets that are no longer children.
  if (released_) return;
  released_ = true;
  first_.unparent();
  second_.unparent();
}

void FitsOrWraps::setFirstShrinks(bool shrinks) {
  firstShrinks_ = shrinks;
  queue_resize();
}

void FitsOrWraps::setTopAligned(bool top) {
  topAligned_ = top;
  queue_resize();
}

Gtk::SizeRequestMode FitsOrWraps::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// A negative width (no constraint) always counts as fitting. Example: first natural 200,
// rowSpacing_ 12, second natural 100: fits at 312, stacks at 311. With firstShrinks_ and a first
// minimum of 80, it fits from 192 upwards.
bool FitsOrWraps::fits(int width) const {
  const int first = firstShrinks_ ? minimumWidth(first_) : naturalWidth(first_);
  return width < 0 || first + rowSpacing_ + naturalWidth(second_) <= width;
}

void FitsOrWraps::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    int firstMinimum = 0, firstNatural = 0, secondMinimum = 0, secondNatural = 0;
    measureVisible(first_, orientation, -1, firstMinimum, firstNatural);
    measureVisible(second_, orientation, -1, secondMinimum, secondNatural);
    // The column needs only the wider of the two; the row is what the pair would like.
    minimum = std::max(firstMinimum, secondMinimum);
    natural = firstNatural + rowSpacing_ + secondNatural;
    return;
  }
  if (fits(forSize)) {
    // Side by side: as high as the taller at the widths they get (each is measured once: a child of wrapping text
    // lays its text out again for every width it is asked about).
    if (forSize < 0) {
      minimum = natural = std::max(heightFor(first_, -1), heightFor(second_, -1));
    } else {
      // The first is measured at what the second's natural width and the spacing leave, never
      // below 0. Example: forSize 400, spacing 12, second 100: the first is measured at 288.
      const int secondWidth = naturalWidth(second_);
      natural = minimum = std::max(heightFor(first_, std::max(0, forSize - rowSpacing_ - secondWidth)),
                                   heightFor(second_, secondWidth));
    }
    return;
  }
  // Stacked: each child at its natural width, capped at the width on offer.
  const int firstWidth = std::min(forSize, naturalWidth(first_));
  const int secondWidth = std::min(forSize, naturalWidth(second_));
  minimum = natural = heightFor(first_, firstWidth) + columnSpacing_ + heightFor(second_, secondWidth);
}

void FitsOrWraps::size_allocate_vfunc(int width, int height, int) {
  const int firstNatural = naturalWidth(first_);
  const int secondNatural = naturalWidth(second_);
  if (fits(width)) {
    // With secondAtEnd_ the first takes the remaining width and the second sits flush at the
    // trailing edge; otherwise the first keeps its natural width and the second follows it.
    // Example: width 400, spacing 12, second 100: first 288 wide, second at x 300.
    const int firstWidth = secondAtEnd_ ? std::max(0, width - rowSpacing_ - secondNatural) : firstNatural;
    const int secondX = secondAtEnd_ ? width - secondNatural : firstNatural + rowSpacing_;
    const int firstHeight = std::min(height, heightFor(first_, firstWidth));
    const int secondHeight = std::min(height, heightFor(second_, secondNatural));
    // Heights are capped at the allocated height; unless topAligned_, each child is centred
    // vertically.
    const int firstY = topAligned_ ? 0 : (height - firstHeight) / 2;
    const int secondY = topAligned_ ? 0 : (height - secondHeight) / 2;
    first_.size_allocate(Gtk::Allocation(0, firstY, firstWidth, firstHeight), -1);
    second_.size_allocate(Gtk::Allocation(secondX, secondY, secondNatural, secondHeight), -1);
    return;
  }
  const int firstWidth = std::min(width, firstNatural);
  const int secondWidth = std::min(width, secondNatural);
  const int firstHeight = heightFor(first_, firstWidth);
  first_.size_allocate(Gtk::Allocation(0, 0, firstWidth, firstHeight), -1);
  // Stacked: the second starts below the first's height plus columnSpacing_.
  second_.size_allocate(Gtk::Allocation(0, firstHeight + columnSpacing_, secondWidth, heightFor(second_, secondWidth)),
                        -1);
}

FlowRow::FlowRow(int spacing, int lineSpacing)
    : Glib::ObjectBase("DorvikFlowRow"), spacing_(spacing), lineSpacing_(lineSpacing) {
  g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr);
  signal_destroy().connect(sigc::mem_fun(*this, &FlowRow::releaseChildren));
}

FlowRow::~FlowRow() { releaseChildren(); }

void FlowRow::releaseChildren() {
  if (released_) return;
  released_ = true;
  for (auto& [child, gap] : children_) child->unparent();
  // Emptied so that later measuring or allocation finds no children.
  children_.clear();
}

void FlowRow::append(Gtk::Widget& child, int gap) {
  child.set_parent(*this);
  // A negative gap becomes the row's spacing; the gap is kept per child.
  children_.emplace_back(&child, gap < 0 ? spacing_ : gap);
}

Gtk::SizeRequestMode FlowRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// Walks the children in order, skipping hidden ones, and measures each once. A child's width is
// its natural width capped at `width`, yet never below its minimum, so a child wider than the row
// still gets its minimum. The gap is added only between children on the same line. Example: width
// 300, gap 8, three children of 120: x 0 and 128 on the first line (used 248); the third would end
// at 376, so it starts a second line at x 0.
std::vector<std::vector<FlowRow::Placed>> FlowRow::lines(int width) const {
  std::vector<std::vector<Placed>> laid;
  int used = 0;
  for (const auto& [child, gap] : children_) {
    if (!child->get_visible()) continue;
    int minimum = 0, natural = 0;
    measureVisible(*child, Gtk::Orientation::HORIZONTAL, -1, minimum, natural);
    const int childWidth = width < 0 ? natural : std::max(minimum, std::min(natural, width));
    if (laid.empty() || (width >= 0 && used + gap + childWidth > width)) {
      laid.emplace_back();
      used = 0;
    } else {
      used += gap;
    }
    laid.back().push_back({child, used, childWidth});
    used += childWidth;
  }
  return laid;
}

// The tallest child at the width it was placed with.
int FlowRow::lineHeight(const std::vector<Placed>& line) const {
  int height = 0;
  for (const Placed& placed : line) height = std::max(height, heightFor(*placed.child, placed.width));
  return height;
}

void FlowRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                            int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  // Horizontally everything is laid on one line; vertically the lines are laid for the width asked
  // about.
  const auto laid = lines(orientation == Gtk::Orientation::HORIZONTAL ? -1 : forSize);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // One child to a line at the narrowest; all on one line at the natural width.
    for (const auto& [child, gap] : children_) {
      int childMinimum = 0, childNatural = 0;
      measureVisible(*child, orientation, -1, childMinimum, childNatural);
      minimum = std::max(minimum, childMinimum);
    }
    // The natural width is where the last child of that single line ends.
    if (!laid.empty()) natural = laid.front().back().x + laid.front().back().width;
    return;
  }
  // The lines' heights plus lineSpacing_ between them; minimum equals natural.
  for (std::size_t i = 0; i < laid.size(); ++i) natural += (i > 0 ? lineSpacing_ : 0) + lineHeight(laid[i]);
  minimum = natural;
}

void FlowRow::size_allocate_vfunc(int width, int, int) {
  int y = 0;
  for (const std::vector<Placed>& line : lines(width)) {
    const int height = lineHeight(line);
    // Each child on a line gets the line's full height at its own x and width.
    for (const Placed& placed : line) placed.child->size_allocate(Gtk::Allocation(placed.x, y, placed.width, height), -1);
    y += height + lineSpacing_;
  }
}

}  // namespace dorvik
