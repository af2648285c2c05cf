// The planning map without a display: what the surface is given for a planning document (pins, route lines, their
// colours, zones) over the awkward values a document can hold, and what each map interaction and button does to the
// model, the window's undo stack and the kept transfer record, with the model's workflows played by a stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "planning/logic/planning_map.h"
#include "support/async_helpers.h"

using namespace dorvik;
using namespace dorvik::planning;
using dorvik::testing::spinFor;
using dorvik::testing::spinUntil;
using namespace std::chrono_literals;

namespace {

// An order at the given coordinates on route _rt; the default null route leaves it unassigned.
JSONValue order(const char* id, JSONValue lat, JSONValue lon, JSONValue route = nullptr) {
  return JSONValue::object(
      {{"_nativeID", id}, {"title", std::string("Клиент ") + id}, {"lat", lat}, {"lon", lon}, {"_rt", route}});
}

// Pin ids in the order the pins come.
std::vector<std::string> ids(const std::vector<MapPin>& pins) {
  std::vector<std::string> out;
  for (const MapPin& pin : pins) out.push_back(pin.id);
  return out;
}

}  // namespace

TEST(PlanningMapContent, OnePointRuleForPinsAndLinesOverBadCoordinates) {
  // Of these orders only ok and comma have usable points. A null, non-numeric or "nan" latitude is
  // dropped, and so are a latitude of 91 and a longitude of 180.5.
  const JSONValue planner = JSONValue::object({
      {"orders", JSONValue::array({
                     order("ok", 55.75, 37.61),
                     order("comma", "55,70", "37,50"),  // numeric text: a pin, so also a vertex
                     order("missing", nullptr, 37.6),
                     order("text", "рядом", 37.6),
                     order("nan", "nan", 37.6),
                     order("far", 91, 37.6),
                     order("lon", 55.7, 180.5),
                 })},
      {"routes", JSONValue::array({
                     JSONValue::object({{"ci", 0}, {"orders", JSONValue::array({0, -1, 2, 1, 7, 6})}}),
                     JSONValue::object({{"ci", 1}, {"orders", JSONValue::array({3, 4})}}),
                     JSONValue::object({{"ci", 2}}),
                 })},
  });
  // No selection, and colours by route.
  const std::vector<MapPin> pins = planningPins(planner, {}, false);
  EXPECT_EQ(ids(pins), (std::vector<std::string>{"ok", "comma"}));
  const auto lines = routeLines(planner);
  ASSERT_EQ(lines.size(), 3u) << "every route is passed, also an empty one";
  // Vertices follow the route's order of orders, skipping those without a point.
  EXPECT_EQ(lines[0], (std::vector<MapPoint>{{55.75, 37.61}, {55.70, 37.50}}));
  EXPECT_TRUE(lines[1].empty());
  EXPECT_TRUE(lines[2].empty());
  // Every pin on a route has its vertex.
  for (const MapPin& pin : pins) {
    EXPECT_NE(std::find(lines[0].begin(), lines[0].end(), pin.point), lines[0].end()) << pin.id;
  }
}

TEST(PlanningMapContent, PaletteLabelsNumbersAndTheDepotPin) {
  struct Case {
    JSONValue route;
    std::string color;
    std::optional<std::int64_t> vehicle;
  };
  // Each case gives an order's _rt, the pin colour and the vehicle read from it. Text "2" reads as
  // 2, null gives the unassigned colour and no vehicle, and "nan" reads as route 0.
  const std::vector<Case> cases{
      {0, "#B34B16", 0},
      {7, "#24659B", 7},
      {-1, "#24659B", -1},
      {-6, "#B34B16", -6},
      {"2", "#357243", 2},
      {nullptr, "#2d3e46", std::nullopt},
      // Out of every integer range: read without stopping the program.
      {1e300, routeColor(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
      {"nan", "#B34B16", 0},
  };
  for (const Case& c : cases) {
    JSONValue planner = JSONValue::object({{"orders", JSONValue::array({order("a", 55, 37, c.route)})}});
    const std::vector<MapPin> pins = planningPins(planner, {}, false);
    ASSERT_EQ(pins.size(), 1u) << c.route.data();
    EXPECT_EQ(pins[0].color, c.color) << c.route.data();
    EXPECT_EQ(pins[0].vehicle, c.vehicle) << c.route.data();
  }
  // A route's line colour comes from its ci: 13 shares the colour of 7, and a route without ci
  // takes the colour of route 0.
  EXPECT_EQ(lineColors(JSONValue::object(
                {{"routes", JSONValue::array({JSONValue::object({{"ci", 13}}), JSONValue::object({})})}})),
            (std::vector<std::string>{"#24659B", "#B34B16"}));

  // Three orders at one point plus a depot whose latitude is text with a decimal comma.
  JSONValue planner = JSONValue::object({
      {"orders", JSONValue::array({
                     JSONValue::object({{"_nativeID", "a"},
                                        {"lat", 55},
                                        {"lon", 37},
                                        {"_seq", "3"},
                                        {"_rt", 1},
                                        {"_drv", "Тарен"},
                                        {"title", "Аптека"},
                                        {"address", "Тверская, 6"},
                                        {"source", "manual"}}),
                     JSONValue::object({{"_nativeID", "b"},
                                        {"lat", 55},
                                        {"lon", 37},
                                        {"title", "Аптека"},
                                        {"address", "Тверская, 6"},
                                        {"source", "Manual"},
                                        {"_rt", 0}}),
                     JSONValue::object({{"_nativeID", "c"}, {"lat", 55}, {"lon", 37}}),
                 })},
      {"depot", JSONValue::object({{"name", "Склад"}, {"lat", "55,7"}, {"lon", 37.6}})},
  });
  // The selection names b and the depot.
  std::vector<MapPin> pins = planningPins(planner, {"b", "depot"}, false);
  // Three orders and the depot, which comes last.
  ASSERT_EQ(pins.size(), 4u);
  // The label joins driver, title and address with " · " and leaves out missing parts; order c has
  // none of them.
  EXPECT_EQ(pins[0].label, "Тарен · Аптека · Тверская, 6");
  // The number is the order's _seq, and an order without one shows a bullet.
  EXPECT_EQ(pins[0].number, "3");
  EXPECT_EQ(pins[1].label, "Аптека · Тверская, 6");
  EXPECT_EQ(pins[1].number, "•");
  EXPECT_EQ(pins[2].label, "");
  EXPECT_TRUE(pins[1].selected);
  EXPECT_FALSE(pins[0].selected);
  // Order a can be dragged; the depot cannot.
  EXPECT_TRUE(pins[0].movable);
  const MapPin& depot = pins.back();
  EXPECT_EQ(depot.id, "depot");
  EXPECT_EQ(depot.number, "\u0421");
  EXPECT_EQ(depot.label, "Склад");
  EXPECT_FALSE(depot.movable);
  EXPECT_FALSE(depot.selected) << "the depot is never selected";
  // The depot's "55,7" reads as 55.7.
  EXPECT_EQ(depot.point, (MapPoint{55.7, 37.6}));
  EXPECT_EQ(depot.vehicle, std::nullopt);

  // Colour by source: the route plays no part, the vehicle stays; the depot keeps its colour.
  pins = planningPins(planner, {}, true);
  // With source colours, a's "manual" gives its own colour, while its vehicle stays 1 from _rt.
  EXPECT_EQ(pins[0].color, "#357243");
  EXPECT_EQ(pins[1].color, "#24659B") << "the source is compared exactly";
  EXPECT_EQ(pins[2].color, "#24659B");
  EXPECT_EQ(pins[0].vehicle, 1);
  EXPECT_EQ(pins.back().color, "#2d3e46");

  // A missing depot, one without coordinates and one with latitude 95 add no pin, leaving the
  // three orders.
  for (const JSONValue& depotValue :
       {JSONValue(), JSONValue::object({{"name", "Склад"}}), JSONValue::object({{"lat", 95}, {"lon", 37}})}) {
    planner.set("depot", depotValue);
    EXPECT_EQ(planningPins(planner, {}, false).size(), 3u) << depotValue.data();
  }
}

TEST(PlanningMapContent, ZonePolygonsSkipHiddenZonesAndMalformedPoints) {
  // In the first zone only the in-range two-number pairs count, one of them written with a decimal
  // comma; a triple, an object, a latitude of 95 and a single number are skipped. The second zone
  // is hidden. The third has isHidden 0 and is still drawn, though its only point is not numeric.
  const std::vector<JSONValue> zones{
      JSONValue::object({{"points", JSONValue::array({JSONValue::array({55.7, 37.5}), JSONValue::array({"55,8", 37.6}),
                                                      JSONValue::array({55.7, 37.5, 1}),
                                                      JSONValue::object({{"lat", 55}, {"lon", 37}}),
                                                      JSONValue::array({95, 37}), JSONValue::array({55.9})})}}),
      JSONValue::object({{"isHidden", true}, {"points", JSONValue::array({JSONValue::array({55.7, 37.5})})}}),
      JSONValue::object({{"isHidden", 0}, {"points", JSONValue::array({JSONValue::array({"x", 37.5})})}}),
  };
  const auto polygons = zonePolygons(zones);
  // The hidden zone is dropped, leaving two polygons.
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0], (std::vector<MapPoint>{{55.7, 37.5}, {55.8, 37.6}}));
  EXPECT_TRUE(polygons[1].empty()) << "a zone without a valid point still yields its polygon";
}

TEST(PlanningMapModes, LabelsHintsAndFlags) {
  // Labels match exactly, so case and a trailing space matter, and every mode's own label maps
  // back to it.
  EXPECT_EQ(planningMapMode("Исправить координаты"), PlanningMapMode::coordinates);
  EXPECT_EQ(planningMapMode("исправить координаты"), std::nullopt);
  EXPECT_EQ(planningMapMode("Передать курьеру "), std::nullopt);
  for (PlanningMapMode mode : planningMapModes()) EXPECT_EQ(planningMapMode(modeLabel(mode)), mode);
  // The view hint names the Ctrl and Shift keys, and the transfer hint changes with the second
  // argument.
  EXPECT_NE(mapHint(PlanningMapMode::view, false).find("Ctrl или Shift"), std::string::npos);
  EXPECT_NE(mapHint(PlanningMapMode::transfer, false), mapHint(PlanningMapMode::transfer, true));
  // Editing needs the coordinates mode and a false second flag.
  EXPECT_TRUE(mapEditing(PlanningMapMode::coordinates, false));
  EXPECT_FALSE(mapEditing(PlanningMapMode::coordinates, true));
  EXPECT_FALSE(mapEditing(PlanningMapMode::view, false));
  // Transferring needs the transfer mode with the first flag set and the other two clear.
  EXPECT_TRUE(mapTransferring(PlanningMapMode::transfer, true, false, false));
  EXPECT_FALSE(mapTransferring(PlanningMapMode::transfer, false, false, false));
  EXPECT_FALSE(mapTransferring(PlanningMapMode::transfer, true, true, false));
  EXPECT_FALSE(mapTransferring(PlanningMapMode::transfer, true, false, true));
  EXPECT_FALSE(mapTransferring(PlanningMapMode::coordinates, true, false, false));
}

// The model's map workflows played on the model's own planning document.
struct MapDesk {
  // State shared by the played workflows and the tests: the log of calls, how corrections and
  // transfers end, and how many corrections are still running.
  std::shared_ptr<AppModel> model;
  std::vector<std::string> calls;
  // How a correction ends: applied as asked, moved a little (the model rounded it), or refused.
  enum class Correction { applied, shifted, refused } correction = Correction::applied;
  std::optional<JSONValue> transferAnswer;
  bool undoAnswer = true;
  int pendingCorrections = 0;
};

// Logs the correction, then yields twice so the map's own code runs while the correction is
// pending, then writes the outcome into the model's planning document.
async::Task<void> playCorrection(std::shared_ptr<MapDesk> desk, std::string id, double lat, double lon) {
  desk->calls.push_back("correct " + id + " " + JSONValue(lat).data() + " " + JSONValue(lon).data());
  // settled() waits on this counter.
  ++desk->pendingCorrections;
  co_await async::yield();
  co_await async::yield();
  --desk->pendingCorrections;
  // A refused correction leaves the document as it was.
  if (desk->correction == MapDesk::Correction::refused) co_return;
  // The shifted outcome lands 1e-7 off the asked latitude, so the order does not stand exactly at
  // the target.
  if (desk->correction == MapDesk::Correction::shifted) lat += 1e-7;
  JSONValue planner = desk->model->planner();
  // Every order with that id gets the new point, and the whole document is then set back on the
  // model.
  for (JSONValue& o : planner.member("orders").mutableArray()) {
    if (o["_nativeID"].string() != id) continue;
    o.set("lat", lat);
    o.set("lon", lon);
  }
  desk->model->setPlanner(std::move(planner));
}

// Logs the ids joined with ';', the vehicle and the revision, then answers transferAnswer; an
// empty answer plays a refused transfer.
async::Task<std::optional<JSONValue>> playTransfer(std::shared_ptr<MapDesk> desk, std::vector<std::string> ids,
                                                   std::int64_t vehicle, std::int64_t revision) {
  std::string list;
  for (const std::string& id : ids) list += id + ";";
  desk->calls.push_back("transfer " + list + " " + std::to_string(vehicle) + " " + std::to_string(revision));
  co_await async::yield();
  co_return desk->transferAnswer;
}

// Logs the record's expectedRevision and answers undoAnswer.
async::Task<bool> playUndo(std::shared_ptr<MapDesk> desk, JSONValue record) {
  desk->calls.push_back("undo " + record["expectedRevision"].data());
  co_await async::yield();
  co_return desk->undoAnswer;
}

// Each workflow captures the desk by shared pointer, so running work keeps the desk alive after
// the map is gone.
MapWork playedWork(const std::shared_ptr<MapDesk>& desk) {
  MapWork work;
  work.correctCoordinate = [desk](std::string id, double lat, double lon) {
    return playCorrection(desk, std::move(id), lat, lon);
  };
  work.transferOrders = [desk](std::vector<std::string> ids, std::int64_t vehicle, std::int64_t revision) {
    return playTransfer(desk, std::move(ids), vehicle, revision);
  };
  work.undoTransfer = [desk](JSONValue record) { return playUndo(desk, std::move(record)); };
  return work;
}

class PlanningMapTest : public ::testing::Test {
 protected:
  // The generation is replaced first, then the plan is set: three orders on routes 0, 1 and 2,
  // three vehicles (the last with an empty ref), a depot and revision 12.
  void SetUp() override {
    desk->model = model;
    model->replaceGeneration();
    model->setPlanner(JSONValue::object({
        {"orders", JSONValue::array({order("a", 55.1, 37.1, 0), order("b", 55.2, 37.2, 1), order("c", 55.3, 37.3, 2)})},
        {"vehicles", JSONValue::array({JSONValue::object({{"ref", "Тарен"}}), JSONValue::object({{"ref", "Ведил"}}),
                                       JSONValue::object({{"ref", ""}})})},
        {"depot", JSONValue::object({{"name", "Склад"}, {"lat", 55}, {"lon", 37}})},
        {"planned", true},
        {"revision", 12},
    }));
  }
  // Waits until no correction is running, then 20 ms more for the map's reaction to the changed
  // document; the comma makes the result depend only on the wait.
  bool settled() {
    return spinUntil([&] { return desk->pendingCorrections == 0; }) && (spinFor(20ms), true);
  }
  // The order's current point in the model's document, or a default point if the id is absent.
  MapPoint pointOf(const char* id) {
    for (const JSONValue& o : model->planner()["orders"].array()) {
      if (o["_nativeID"].string() == id) return *MapPoint::from(o);
    }
    return {};
  }

  // Members are built in declaration order, so desk exists before map is created with work bound
  // to it; undo plays the window's undo stack.
  std::shared_ptr<AppModel> model = AppModel::create();
  std::shared_ptr<MapDesk> desk = std::make_shared<MapDesk>();
  std::shared_ptr<PlanningMap> map = PlanningMap::create(model, playedWork(desk));
  std::shared_ptr<UndoStack> undo = std::make_shared<UndoStack>();
};

TEST_F(PlanningMapTest, SelectionTakesOnlyOrdersAndAdditiveSelectionToggles) {
  // A plain select replaces the selection.
  map->interact(MapInteraction::select("b", false), undo);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"b"});
  // The depot and an unknown id leave the selection as it was.
  map->interact(MapInteraction::select("depot", false), undo);
  map->interact(MapInteraction::select("zz", true), undo);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"b"});
  map->interact(MapInteraction::select("a", true), undo);
  EXPECT_EQ(model->selectedOrders(), (std::set<std::string>{"a", "b"}));
  // An additive select of a selected order removes it.
  map->interact(MapInteraction::select("b", true), undo);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"a"});
  // Adding a vertex does not touch the selection.
  map->interact(MapInteraction::addVertex({55, 37}), undo);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"a"});
}

TEST_F(PlanningMapTest, MovesActOnlyWhileEditingAndSelectTheDraggedOrderAtOnce) {
  model->setSelectedOrders({"c"});
  // Each of these moves is ignored: first in view mode, then for the depot and an unknown id, then
  // while the model is busy and editing is off.
  map->interact(MapInteraction::move("a", {56, 38}), undo);  // view mode
  map->setMode(PlanningMapMode::coordinates);
  map->interact(MapInteraction::move("depot", {56, 38}), undo);
  map->interact(MapInteraction::move("zz", {56, 38}), undo);
  model->setBusy(true);
  EXPECT_FALSE(map->content().editing);
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  model->setBusy(false);
  EXPECT_TRUE(desk->calls.empty());
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"c"});

  EXPECT_TRUE(map->content().editing);
  // The selection moves to the dragged order before the correction's yields end.
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  EXPECT_EQ(model->selectedOrders(), std::set<std::string>{"a"}) << "selected before the correction completes";
  ASSERT_TRUE(settled());
  // Whole-number coordinates are written without decimals in the log.
  EXPECT_EQ(desk->calls, std::vector<std::string>{"correct a 56 38"});
  EXPECT_EQ(undo->undoName(), kCoordinateUndoName);
}

TEST_F(PlanningMapTest, UndoAndRedoAlternateWhileTheOrderStaysWhereTheLastStepPutIt) {
  map->setMode(PlanningMapMode::coordinates);
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  ASSERT_TRUE(settled());
  EXPECT_EQ(pointOf("a"), (MapPoint{56, 38}));

  // The undo step corrects a back to the point it had before the drag.
  ASSERT_TRUE(undo->undo());
  EXPECT_EQ(undo->redoCount(), 1u) << "the undo recorded its redo at once";
  ASSERT_TRUE(settled());
  EXPECT_EQ(pointOf("a"), (MapPoint{55.1, 37.1}));
  ASSERT_TRUE(undo->redo());
  ASSERT_TRUE(settled());
  EXPECT_EQ(pointOf("a"), (MapPoint{56, 38}));
  // After the redo, the step is back on the undo side.
  EXPECT_EQ(undo->undoCount(), 1u);
  EXPECT_EQ(undo->redoCount(), 0u);

  // A new correction forgets the redo steps.
  ASSERT_TRUE(undo->undo());
  ASSERT_TRUE(settled());
  // b's step replaces the redo of a, leaving one undo step and none to redo.
  map->interact(MapInteraction::move("b", {57, 39}), undo);
  ASSERT_TRUE(settled());
  EXPECT_EQ(undo->redoCount(), 0u);
  EXPECT_EQ(undo->undoCount(), 1u);

  // The order was corrected again elsewhere: its undo step does nothing and leaves no redo.
  desk->calls.clear();
  JSONValue planner = model->planner();
  // Order index 1 is b, and its latitude now differs from the step's target.
  planner.member("orders").mutableArray()[1].set("lat", 50.0);
  model->setPlanner(planner);
  ASSERT_TRUE(undo->undo());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(desk->calls.empty());
  EXPECT_FALSE(undo->canRedo());
}

TEST_F(PlanningMapTest, CorrectionsThatDidNotLandAndOlderWorkspacesRecordNothing) {
  map->setMode(PlanningMapMode::coordinates);
  // Neither a refused nor a shifted correction leaves the order at the target, so neither records
  // a step, though both were sent.
  desk->correction = MapDesk::Correction::refused;
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  ASSERT_TRUE(settled());
  desk->correction = MapDesk::Correction::shifted;
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(undo->canUndo());
  EXPECT_EQ(desk->calls.size(), 2u);

  // Two quick drags of one order: only the one whose target the order ends at records a step.
  desk->correction = MapDesk::Correction::applied;
  map->interact(MapInteraction::move("b", {57, 39}), undo);
  // The second drag starts before the first lands; b ends at 58, 40, so only that drag's step
  // counts.
  map->interact(MapInteraction::move("b", {58, 40}), undo);
  ASSERT_TRUE(settled());
  EXPECT_EQ(pointOf("b"), (MapPoint{58, 40}));
  EXPECT_EQ(undo->undoCount(), 1u);

  // A workspace change makes the steps inert, also one whose correction was still running.
  map->interact(MapInteraction::move("c", {59, 41}), undo);
  model->replaceGeneration();
  ASSERT_TRUE(settled());
  EXPECT_EQ(undo->undoCount(), 1u);
  desk->calls.clear();
  // b's step from the old generation is undone without sending a correction.
  ASSERT_TRUE(undo->undo());
  spinFor(20ms);
  EXPECT_TRUE(desk->calls.empty());
  EXPECT_FALSE(undo->canRedo());
}

TEST_F(PlanningMapTest, SurfaceArgumentsFollowTheDocumentAndTheToggles) {
  // One zone, kept on the model but drawn only when zones are shown.
  model->setZones({JSONValue::object({{"points", JSONValue::array({JSONValue::array({55, 37})})}})});
  MapContent content = map->content();
  // One vehicle entry per vehicle in the document, by position.
  EXPECT_EQ(content.vehicles, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(content.planRevision, 12);
  EXPECT_FALSE(content.drawing);
  EXPECT_TRUE(content.polygons.empty()) << "zones only on request";
  map->setShowZones(true);
  EXPECT_EQ(map->content().polygons.size(), 1u);
  map->setQualityColors(true);
  // Pin a has no source, so quality colours give it the colour of an unconfirmed point.
  EXPECT_EQ(map->content().pins[0].color, "#24659B");
  map->setMode(PlanningMapMode::transfer);
  EXPECT_TRUE(map->content().transferring);
  // Geocoding turns transferring off and locks the mode choice.
  model->setGeocoding(true);
  EXPECT_FALSE(map->content().transferring);
  EXPECT_FALSE(map->canPickMode());
}

TEST_F(PlanningMapTest, TransfersFromTheMenuAndTheMapAndTheirOneStepUndo) {
  // The record a successful transfer answers: the expected revision after it and the current
  // generation.
  const JSONValue record = JSONValue::object({{"expectedRevision", 13}, {"generation", model->generation()}});
  desk->transferAnswer = record;
  // Selected in reverse of plan order.
  model->setSelectedOrders({"c", "a"});
  EXPECT_FALSE(map->canAssign()) << "not the transfer mode";
  // Outside transfer mode, neither the menu nor a map transfer sends anything.
  map->assignSelection(1, undo);
  map->interact(MapInteraction::transfer({"a"}, 1, 12), undo);
  spinFor(20ms);
  EXPECT_TRUE(desk->calls.empty());

  map->setMode(PlanningMapMode::transfer);
  // Titles are the vehicle refs in plan order, the empty one included.
  EXPECT_EQ(map->assignTitles(), (std::vector<std::string>{"Тарен", "Ведил", ""}));
  EXPECT_EQ(map->selectionText(), "Выбрано: 2");
  ASSERT_TRUE(map->canAssign());
  map->assignSelection(1, undo);
  // The transfer ends when the map keeps the answered record.
  ASSERT_TRUE(spinUntil([&] { return !map->transferUndo().isNull(); }));
  EXPECT_EQ(desk->calls, std::vector<std::string>{"transfer a;c; 1 12"}) << "orders in plan order";
  EXPECT_FALSE(map->canUndoTransfer()) << "the document is still at the old revision";
  JSONValue planner = model->planner();
  planner.set("revision", 13);
  // Once the document reaches the record's revision 13 the undo is offered, and a busy model
  // withdraws it.
  model->setPlanner(planner);
  EXPECT_TRUE(map->canUndoTransfer());
  model->setBusy(true);
  EXPECT_FALSE(map->canUndoTransfer());
  model->setBusy(false);
  // A refused transfer keeps the record; a later revision disables its undo.
  desk->transferAnswer.reset();
  // The refused transfer of b still goes out with revision 13.
  map->interact(MapInteraction::transfer({"b"}, 0, 13), undo);
  ASSERT_TRUE(spinUntil([&] { return desk->calls.size() == 2; }));
  spinFor(20ms);
  EXPECT_EQ(map->transferUndo(), record);

  desk->undoAnswer = false;
  // A refused undo leaves the record and the offer in place.
  map->undoTransfer(undo);
  ASSERT_TRUE(spinUntil([&] { return desk->calls.size() == 3; }));
  spinFor(20ms);
  EXPECT_TRUE(map->canUndoTransfer());
  desk->undoAnswer = true;
  // An accepted undo clears the record, and with it the offer.
  map->undoTransfer(undo);
  ASSERT_TRUE(spinUntil([&] { return map->transferUndo().isNull(); }));
  EXPECT_FALSE(map->canUndoTransfer());

  model->setSelectedOrders({});
  map->assignSelection(0, undo);
  spinFor(20ms);
  EXPECT_EQ(desk->calls.size(), 4u) << "nothing selected, nothing sent";

  // After a depot switch the new workspace's plan may stand at the same revision: still nothing to take back.
  desk->transferAnswer = record;
  // The same record, carrying the old generation, is kept again. The document is still at revision
  // 13, so only the generation tells it apart after the switch.
  model->setSelectedOrders({"a"});
  map->assignSelection(0, undo);
  ASSERT_TRUE(spinUntil([&] { return map->canUndoTransfer(); }));
  model->replaceGeneration();
  EXPECT_FALSE(map->canUndoTransfer());
}

TEST_F(PlanningMapTest, WorkOutlivesTheMapWithoutTouchingIt) {
  desk->transferAnswer = JSONValue::object({{"expectedRevision", 13}});
  map->setMode(PlanningMapMode::transfer);
  model->setSelectedOrders({"a"});
  // A transfer to vehicle 2 and a correction of a are left running when the map and then the undo
  // stack are destroyed.
  map->assignSelection(2, undo);
  map->setMode(PlanningMapMode::coordinates);
  map->interact(MapInteraction::move("a", {56, 38}), undo);
  map.reset();
  std::weak_ptr<UndoStack> weakUndo = undo;
  undo.reset();  // the window went too
  // Both calls reach the desk, and the correction finishes after the map is gone.
  ASSERT_TRUE(spinUntil([&] { return desk->calls.size() == 2 && desk->pendingCorrections == 0; }));
  spinFor(20ms);
  EXPECT_EQ(pointOf("a"), (MapPoint{56, 38})) << "the correction itself is the model's and completes";
  // The running work held no strong reference to the undo stack.
  EXPECT_TRUE(weakUndo.expired());
}
