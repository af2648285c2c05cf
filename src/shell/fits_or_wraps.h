// The layouts that keep a screen's headers and toolbars whole at any width, instead of cutting them or widening the
// window: they wrap.
//
// FitsOrWraps: two widgets side by side when both fit at their natural widths, else one above the other, both
// aligned to the leading edge. Side by side, the second either follows the first or goes to the trailing edge.
// A first that may shrink (a grid that wraps its cells) stays beside the second while it fits at its minimum width,
// taking the width the second leaves; side by side, the two either stand centred on one line or both from the top.
//
// FlowRow: its children side by side at their natural widths, in order, going on to a new line whenever the next one
// would pass the trailing edge; each line as high as its tallest child. Its narrowest width is that of its widest
// child, so a row of buttons or of linked segments never asks the window to be wider.
#pragma once

#include <gtkmm.h>

#include <vector>

namespace dorvik {

class FitsOrWraps : public Gtk::Widget {
 public:
  FitsOrWraps(Gtk::Widget& first, Gtk::Widget& second, int rowSpacing, int columnSpacing, bool secondAtEnd);
  ~FitsOrWraps() override;

  // Side by side while the first fits at its minimum width beside the second (needs `secondAtEnd`).
  void setFirstShrinks(bool shrinks);
  // Side by side, both from the top instead of centred on each other.
  void setTopAligned(bool top);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  // Unparents both children once: when the container is destroyed (GTK wants them gone before it is finalized),
  // or when its C++ object goes first.
  void releaseChildren();
  bool fits(int width) const;
  Gtk::Widget& first_;
  Gtk::Widget& second_;
  int rowSpacing_;
  int columnSpacing_;
  bool secondAtEnd_;
  bool firstShrinks_ = false;
  bool topAligned_ = false;
  bool released_ = false;
};

class FlowRow : public Gtk::Widget {
 public:
  FlowRow(int spacing, int lineSpacing);
  ~FlowRow() override;
  // Adds `child` (made managed) after the others, `gap` pixels after the one before it on its line (the row's
  // spacing unless told).
  void append(Gtk::Widget& child, int gap = -1);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Placed {
    Gtk::Widget* child;
    int x;
    int width;
  };
  // The shown children laid out over `width` (-1: one line), line by line.
  std::vector<std::vector<Placed>> lines(int width) const;
  int lineHeight(const std::vector<Placed>& line) const;
  void releaseChildren();
  std::vector<std::pair<Gtk::Widget*, int>> children_;  // each with its gap
  int spacing_;
  int lineSpacing_;
  bool released_ = false;
};

}  // namespace dorvik
