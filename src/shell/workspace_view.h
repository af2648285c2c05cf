// The signed-in workspace: sidebar of panel pages with its footer, the selected page's screen, status strip.
#pragma once

#include <gtkmm.h>

#include <map>
#include <vector>

#include "shell/shell_context.h"

namespace dorvik {

class WorkspaceView : public Gtk::Box {
 public:
  WorkspaceView(ShellContext context, Gtk::Window& window);
  ~WorkspaceView() override;

 private:
  // The page list over the footer: the mark, the user and connection, settings and sign-out.
  Gtk::Widget* makeSidebar();
  Gtk::Widget* makeFooter();
  // The status strip: spinner, status text, pending address corrections, data source.
  Gtk::Widget* makeStatusStrip();
  void modelChanged(AppModel::Property property);
  void buildSidebar();
  // Selects the row of the page shown (and only that one).
  void selectPageRow();
  void showPage();
  // Hides a page that is no longer shown and takes it down after the next frame, so that the turn that builds and
  // draws the page chosen does not also pay for taking the old one apart.
  void retire(Gtk::Widget& page);
  void dropRetired();
  void updateFooter();
  void updateStrip();
  // Scrolls the sidebar so that the selected row is in view, once the rows have their places.
  void revealSelectedRow();

  ShellContext context_;
  Gtk::Window& window_;
  Gtk::ScrolledWindow scroller_;
  Gtk::ListBox list_;
  std::map<Gtk::ListBoxRow*, PanelPage> rowPages_;
  std::map<Gtk::ListBoxRow*, Gtk::Label*> rowHeadings_;  // the first row of each section: its heading
  std::string sidebarRole_ = "\x01";
  bool selecting_ = false;
  Gtk::Box content_{Gtk::Orientation::VERTICAL};
  Gtk::Widget* screen_ = nullptr;
  std::vector<Gtk::Widget*> retired_;  // hidden pages of content_ waiting to be taken down
  guint retireTick_ = 0;
  guint retireIdle_ = 0;
  Gtk::Label name_, connection_;
  Gtk::Spinner spinner_;
  Gtk::Label status_, pending_, source_;
  Gtk::Widget* strip_ = nullptr;  // the status strip, a status for screen readers named by the whole message
  AppModel::Connection observer_;
};

}  // namespace dorvik
