// PlannerView: the screen of the planning page. From top to bottom: the header (the plan's name and counts, the
// route date and the depot), the action bar, the bar of a running coordinate search, the tabs with the "Свойства"
// button (and the order search on the orders tab), and the selected tab's content with the order-properties pane.
// It presents the screen's sheets and confirmations. Its state and commands are a PlannerScreen; every figure comes
// from the application model.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "planning/planner_layout.h"
#include "planning/planner_pieces.h"
#include "shell/date_picker.h"
#include "shell/fits_or_wraps.h"
#include "shell/shell_context.h"

typedef struct _AdwButtonContent AdwButtonContent;

namespace dorvik::planning {

class OrderTableView;

class PlannerView : public Gtk::Box, public PlannerSheets {
 public:
  explicit PlannerView(const ShellContext& context);
  ~PlannerView() override;

  const std::shared_ptr<PlannerScreen>& screen() const { return frame_.screen; }
  // The orders tab's table, once the tab has been shown (tests).
  OrderTableView* orderTable() const { return orderTable_; }

  // The header in its compact form (compactHeader decides from the page's height).
  bool compact() const { return compact_; }

  // PlannerSheets.
  void editOrder(std::optional<JSONValue> order) override;
  void editVehicle(std::optional<Record> vehicle) override;
  void editDepot() override;
  void publish() override;
  void refineRoads() override;
  void confirmDeletion() override;

 private:
  // A command of the header: its button (a plain or a menu button), its title with its symbol, and the symbol.
  struct Command {
    GtkWidget* button = nullptr;
    AdwButtonContent* content = nullptr;  // one reference of our own: the button drops it while compact
    std::string symbol;
    std::string help;    // its own tooltip, shown whole or compact (else the title is, while compact)
    std::string spoken;  // what a screen reader says, when not the title
  };
  Gtk::Widget& buildHeader();
  Gtk::Widget& buildActions();
  Gtk::Widget& buildGeocodingBar();
  Gtk::Widget& buildTabs();
  Gtk::Button& actionButton(FlowRow& group, const std::string& title, const std::string& symbol,
                            AdwButtonContent** content = nullptr, const std::string& help = {});
  // Makes `content` the face of a command button.
  void addCommand(GtkWidget* button, AdwButtonContent* content, const std::string& title, const std::string& symbol,
                  const std::string& help = {}, const std::string& spoken = {});
  void modelChanged(AppModel::Property property);
  void showSummary();
  void showActions();
  void showGeocoding();
  void showTab();
  // Shows the header whole or compact: the commands' titles or their symbols alone, the margins.
  // At each layout of the page: compact or whole, by its height (on the next turn: nothing is changed during the
  // layout).
  void fitHeader();
  void setCompact(bool compact);
  // A command's title: on the button (unless compact), as its tooltip while compact, and for screen readers.
  void showTitle(const Command& command, const std::string& title);
  // Presents a sheet unless one is shown: `open` shows it and returns it (nullptr: nothing to show).
  void present(const std::function<Sheet*()>& open);

  PlannerFrame frame_;
  std::shared_ptr<AppModel> model_;

  // Header.
  Gtk::Label title_;
  Gtk::Label orderCount_;
  Gtk::Label routeCount_;
  Gtk::Box review_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Label reviewText_;
  MoscowDatePicker date_;
  Gtk::Button depot_;
  AdwButtonContent* depotContent_ = nullptr;

  // Action bar.
  Gtk::Button* open_ = nullptr;
  Gtk::Button* geocode_ = nullptr;
  AdwButtonContent* geocodeContent_ = nullptr;
  Gtk::Button* calculate_ = nullptr;
  Gtk::Button* newPlan_ = nullptr;
  Gtk::Button* roads_ = nullptr;
  Gtk::MenuButton exportMenu_;
  Gtk::Button* send_ = nullptr;

  // Geocoding bar.
  Gtk::Box geocodingBar_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::ProgressBar progress_;
  Gtk::Label progressText_;
  Gtk::Button stop_;

  // Tabs and content.
  std::map<std::string, Gtk::ToggleButton*> tabButtons_;
  Gtk::Box orderControls_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box* content_ = nullptr;  // the tabs made so far, only the selected one shown
  std::map<std::string, Gtk::Widget*> tabContent_;
  OrderTableView* orderTable_ = nullptr;
  InspectorArea* area_ = nullptr;
  bool showingTab_ = false;

  // The header's compact form.
  std::vector<Command> commands_;
  std::map<GtkWidget*, std::string> titles_;  // each command's title now
  bool compact_ = false;
  Gtk::Widget* header_ = nullptr;
  Gtk::Widget* actionBar_ = nullptr;
  Gtk::Box* tabs_ = nullptr;

  Sheet* sheet_ = nullptr;
  PlannerScreen::Connection screenConnection_;
  AppModel::Connection modelConnection_;
  ViewLink<PlannerView> link_{this};
};

// The managed planner screen of the planning page.
Gtk::Widget* makePlannerView(const ShellContext& context);

}  // namespace dorvik::planning
