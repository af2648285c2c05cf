/*
 * Builds the planning map's content from the planning document and turns map gestures into model
 * work. Pins, route lines, colours and zone polygons are computed afresh on each content() call.
 * PlanningMap itself keeps only the mode, two display switches and the last transfer's undo record
 * and step. Coordinate drags and transfers run as detached coroutines holding the model by shared
 * pointer. They register undo closures only after the model has made the change, and check the
 * workspace generation so that results of a replaced workspace are dropped. Undo and redo of a
 * transfer register each other in turn, sharing a PendingTransfer record or a revision slot that
 * is filled when the async work ends.
 */
#include "planning/logic/planning_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/api/failure.h"
#include "planning/logic/order_rows.h"

namespace dorvik::planning {

namespace {

// Six route colours; routeColor cycles through them by index modulo 6.
constexpr std::array<const char*, 6> kPalette{"#B34B16", "#24659B", "#357243", "#794C98", "#AF4051", "#346D76"};

struct ModeEntry {
  PlanningMapMode mode;
  const char* label;
};
// The one table that both directions of the label lookup read, so a label and its mode cannot
// drift apart.
constexpr std::array<ModeEntry, 3> kModes{{
    {PlanningMapMode::view, "Просмотр карты"},
    {PlanningMapMode::coordinates, "Исправить координаты"},
    {PlanningMapMode::transfer, "Передать курьеру"},
}};

// The first order of the plan whose identity is `id`.
const JSONValue* findOrder(const JSONValue& planner, const std::string& id) {
  // Linear scan; when identities repeat, the first order wins.
  for (const JSONValue& order : planner["orders"].array()) {
    if (orderID(order) == id) return &order;
  }
  return nullptr;
}

// The order stands exactly at `point`.
bool standsAt(const JSONValue& planner, const std::string& id, MapPoint point) {
  const JSONValue* order = findOrder(planner, id);
  if (!order) return false;
  const std::optional<MapPoint> at = MapPoint::from(*order);
  // An order without readable coordinates stands nowhere, so no undo is recorded or run for it.
  return at && *at == point;
}

// A failure of work started here reaches the model's alert, unless it is a cancellation or belongs to a workspace
// that is gone.
void report(AppModel& model, const std::string& generation, std::exception_ptr failure) {
  // The generation names the workspace the work started in; a failure that ends after a workspace
  // switch is dropped silently.
  if (model.generation() != generation) return;
  if (auto text = failureText(failure)) model.setError(std::move(*text));
}

async::Task<void> correctBack(std::shared_ptr<AppModel> model, MapWork work, std::string id, MapPoint point,
                              std::string generation) {
  std::exception_ptr failure;
  try {
    async::Task<void> correction = work.correctCoordinate(id, point.lat, point.lon);
    co_await std::move(correction);
  } catch (...) {
    failure = std::current_exception();
  }
  // Nothing is registered on success: the reverse step was registered by registerCoordinateUndo
  // before this correction started.
  if (failure) report(*model, generation, failure);
}

// A drag's correction; recorded for undo only when the order ends up exactly where it was dragged.
async::Task<void> correctDragged(std::shared_ptr<AppModel> model, MapWork work, std::weak_ptr<UndoStack> undo,
                                 std::string id, MapPoint old, MapPoint target, std::string generation) {
  std::exception_ptr failure;
  try {
    async::Task<void> correction = work.correctCoordinate(id, target.lat, target.lon);
    co_await std::move(correction);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    report(*model, generation, failure);
    co_return;
  }
  // A success in a workspace that has since been replaced records nothing, since its undo would
  // act on a different plan.
  if (model->generation() != generation) co_return;
  // If the order now stands anywhere but exactly at the target (the model placed it otherwise, or
  // a later change moved it), no undo is recorded.
  if (!standsAt(model->planner(), id, target)) co_return;
  // The stack is held weakly, so the coroutine does not keep a closed window's stack alive;
  // without it, the correction stays and has no undo.
  if (std::shared_ptr<UndoStack> stack = undo.lock()) {
    registerCoordinateUndo(stack, model, work, id, old, target, generation);
  }
}

}  // namespace

const std::vector<PlanningMapMode>& planningMapModes() {
  static const std::vector<PlanningMapMode> modes{PlanningMapMode::view, PlanningMapMode::coordinates,
                                                  PlanningMapMode::transfer};
  return modes;
}

std::string modeLabel(PlanningMapMode mode) {
  for (const ModeEntry& entry : kModes) {
    if (entry.mode == mode) return entry.label;
  }
  // The three enum values are all in kModes, so only a value outside them gets the empty label.
  return {};
}

std::optional<PlanningMapMode> planningMapMode(std::string_view label) {
  for (const ModeEntry& entry : kModes) {
    if (label == entry.label) return entry.mode;
  }
  return std::nullopt;
}

// In C++ index % 6 keeps the sign, so llabs folds negatives: 7 gives 1, -7 gives |-1| = 1, and 6
// gives 0.
std::string routeColor(std::int64_t index) { return kPalette[static_cast<std::size_t>(std::llabs(index % 6))]; }

std::vector<MapPin> planningPins(const JSONValue& planner, const std::set<std::string>& selected, bool qualityColors) {
  std::vector<MapPin> pins;
  const JSONArray& orders = planner["orders"].array();
  // One extra slot for the depot's pin.
  pins.reserve(orders.size() + 1);
  for (const JSONValue& order : orders) {
    const std::optional<MapPoint> point = MapPoint::from(order);
    // An order without coordinates gets no pin; the checks' count and review list follow this same
    // rule.
    if (!point) continue;
    std::string label;
    // The label joins whichever of "_drv", title and address are non-empty with " · "; an order
    // with only an address is labelled by the address alone.
    for (const char* key : {"_drv", "title", "address"}) {
      std::string part = order[key].string();
      if (part.empty()) continue;
      if (!label.empty()) label += " · ";
      label += part;
    }
    std::string number = order["_seq"].string();
    // An order without "_seq" shows a bullet instead of a number.
    if (number.empty()) number = "•";
    MapPin pin(orderID(order), std::move(label), std::move(number), *point);
    pin.movable = true;
    pin.selected = selected.count(pin.id) > 0;
    const JSONValue& route = order["_rt"];
    if (qualityColors) {
      // Quality colours look at the source alone, "manual" or anything else, and ignore routes.
      pin.color = order["source"].string() == "manual" ? kManualSourceColor : kOtherSourceColor;
    } else {
      pin.color = route.isNull() ? kUnroutedColor : routeColor(route.intValue());
    }
    // intValue saturates and reads NaN as 0, so a wild "_rt" cannot stop the program.
    if (route.doubleValue()) pin.vehicle = route.intValue();
    pins.push_back(std::move(pin));
  }
  const JSONValue& depot = planner["depot"];
  if (const std::optional<MapPoint> point = MapPoint::from(depot)) {
    // The depot's pin is added after every order's pin, with the fixed id "depot" and the label
    // "С".
    MapPin pin("depot", depot["name"].string(), "С", *point);
    pin.color = kUnroutedColor;
    pins.push_back(std::move(pin));
  }
  return pins;
}

std::vector<std::vector<MapPoint>> routeLines(const JSONValue& planner) {
  const JSONArray& orders = planner["orders"].array();
  const auto count = static_cast<std::int64_t>(orders.size());
  std::vector<std::vector<MapPoint>> lines;
  for (const JSONValue& route : planner["routes"].array()) {
    std::vector<MapPoint> line;
    for (const JSONValue& position : route.path("orders").array()) {
      // A route's "orders" holds positions in the plan's order list. A position outside
      // 0..count-1, or an order without coordinates, is skipped. Example: with 3 orders, positions
      // [0, 5, 2] draw orders 0 and 2.
      const std::int64_t i = position.intValue();
      if (i < 0 || i >= count) continue;
      if (const std::optional<MapPoint> point = MapPoint::from(orders[static_cast<std::size_t>(i)])) {
        line.push_back(*point);
      }
    }
    // Every route adds a line, even an empty one, so line i stays matched with colour i of
    // lineColors and with route i of the plan.
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> lineColors(const JSONValue& planner) {
  std::vector<std::string> colors;
  // One colour per route, in the same order as routeLines, chosen by the route's "ci".
  for (const JSONValue& route : planner["routes"].array()) colors.push_back(routeColor(route.path("ci").intValue()));
  return colors;
}

std::vector<std::vector<MapPoint>> zonePolygons(const std::vector<JSONValue>& zones) {
  std::vector<std::vector<MapPoint>> polygons;
  for (const JSONValue& zone : zones) {
    // A hidden zone adds no polygon, so polygon positions need not match zone positions.
    if (zone["isHidden"].boolValue()) continue;
    std::vector<MapPoint> polygon;
    for (const JSONValue& element : zone["points"].array()) {
      // Each point must be a two-element array read as [lat, lon]. Any other shape is skipped, and
      // the pair goes through MapPoint::from like an order's coordinates.
      if (!element.isArray() || element.size() != 2) continue;
      const JSONValue pair = JSONValue::object({{"lat", element.at(0)}, {"lon", element.at(1)}});
      if (const std::optional<MapPoint> point = MapPoint::from(pair)) polygon.push_back(*point);
    }
    // A visible zone with no readable point still adds an empty polygon.
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

bool mapEditing(PlanningMapMode mode, bool busy) { return mode == PlanningMapMode::coordinates && !busy; }

bool mapTransferring(PlanningMapMode mode, bool planned, bool busy, bool geocoding) {
  return mode == PlanningMapMode::transfer && planned && !busy && !geocoding;
}

std::string mapHint(PlanningMapMode mode, bool planned) {
  switch (mode) {
    case PlanningMapMode::view:
      return "Выберите точку. «Свойства» открывают заказ; Ctrl или Shift добавляют точки к выбору.";
    case PlanningMapMode::coordinates:
      return "Перетащите точку на правильное здание. Esc — отмена.";
    case PlanningMapMode::transfer:
      // The transfer hint depends on "planned" because mapTransferring allows transfers only in a
      // calculated plan.
      return planned ? "Выберите точки нажатием и перетащите на точку другого курьера. Адреса останутся на месте."
                     : "Сначала нажмите «Рассчитать», чтобы распределять заказы между курьерами.";
  }
  return {};
}

MapWork modelMapWork(const std::shared_ptr<AppModel>& model) {
  MapWork work;
  // Each callable captures the shared model, so work spawned with a copy of MapWork keeps the
  // model alive.
  work.correctCoordinate = [model](std::string id, double latitude, double longitude) {
    return model->correctCoordinate(std::move(id), latitude, longitude);
  };
  work.transferOrders = [model](std::vector<std::string> ids, std::int64_t vehicle, std::int64_t revision) {
    return model->transferPlanningOrders(std::move(ids), vehicle, revision);
  };
  work.undoTransfer = [model](JSONValue record) { return model->undoPlanningTransfer(std::move(record)); };
  return work;
}

void registerCoordinateUndo(const std::shared_ptr<UndoStack>& stack, const std::shared_ptr<AppModel>& model,
                            const MapWork& work, const std::string& id, MapPoint old, MapPoint now,
                            const std::string& generation) {
  // A null stack registers nothing.
  if (!stack) return;
  std::weak_ptr<UndoStack> weak = stack;
  // The closure holds the stack weakly, so the stack's own entries do not keep it alive.
  stack->registerUndo(kCoordinateUndoName, [weak, model, work, id, old, now, generation] {
    // The undo acts only in the same workspace, and only while the order still stands exactly at
    // `now`; if anything has moved it since, the step does nothing.
    if (model->generation() != generation) return;
    if (!standsAt(model->planner(), id, now)) return;
    if (std::shared_ptr<UndoStack> undo = weak.lock())
      registerCoordinateUndo(undo, model, work, id, now, old, generation);
    // correctBack records nothing on success, since the swap above has already registered the next
    // step.
    async::spawn(correctBack(model, work, id, old, generation));
  });
}

// PlanningMap -----------------------------------------------------------------------------------------------

std::shared_ptr<PlanningMap> PlanningMap::create(std::shared_ptr<AppModel> model, MapWork work) {
  // create hands out the shared_ptr that weak_from_this in transfer and undoTransfer relies on.
  return std::shared_ptr<PlanningMap>(new PlanningMap(std::move(model), std::move(work)));
}

void PlanningMap::setMode(PlanningMapMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  // Each setter calls changed() only when the value actually changes.
  changed();
}

void PlanningMap::setShowZones(bool on) {
  if (showZones_ == on) return;
  showZones_ = on;
  changed();
}

void PlanningMap::setQualityColors(bool on) {
  if (qualityColors_ == on) return;
  qualityColors_ = on;
  changed();
}

bool PlanningMap::editing() const { return mapEditing(mode_, model_->busy()); }

bool PlanningMap::transferring() const {
  return mapTransferring(mode_, model_->planner()["planned"].boolValue(), model_->busy(), model_->geocoding());
}

MapContent PlanningMap::content() const {
  const JSONValue& planner = model_->planner();
  MapContent content;
  content.pins = planningPins(planner, model_->selectedOrders(), qualityColors_);
  content.lines = routeLines(planner);
  content.lineColors = lineColors(planner);
  // Zones are read from the model only while they are shown.
  if (showZones_) content.polygons = zonePolygons(model_->zones());
  content.editing = editing();
  // Drawing is always off on this map; interact ignores vertices as well.
  content.drawing = false;
  content.transferring = transferring();
  // The map receives the plan's revision, so a transfer gesture carries the revision it was made
  // on.
  content.planRevision = planner["revision"].intValue();
  const std::size_t vehicles = planner["vehicles"].array().size();
  // Vehicles are offered by position 0..n-1, the positions a transfer passes as its vehicle.
  for (std::size_t i = 0; i < vehicles; ++i) content.vehicles.push_back(static_cast<std::int64_t>(i));
  return content;
}

bool PlanningMap::canPickMode() const { return !model_->busy() && !model_->geocoding(); }

std::string PlanningMap::selectionText() const { return "Выбрано: " + std::to_string(model_->selectedOrders().size()); }

bool PlanningMap::canAssign() const { return transferring() && !model_->selectedOrders().empty(); }

std::vector<std::string> PlanningMap::assignTitles() const {
  std::vector<std::string> titles;
  for (const JSONValue& vehicle : model_->planner()["vehicles"].array()) titles.push_back(vehicle["ref"].string());
  return titles;
}

bool PlanningMap::canClearSelection() const { return !model_->selectedOrders().empty(); }

bool PlanningMap::canUndoTransfer() const {
  // The model's own rule: a transfer of another workspace (before a depot switch) is never taken back here.
  return !transferUndo_.isNull() && model_->canUndoPlanningTransfer(transferUndo_);
}

void PlanningMap::interact(const MapInteraction& interaction, const std::shared_ptr<UndoStack>& undo) {
  if (const auto* select = interaction.as<MapInteraction::Select>()) {
    const std::vector<std::string> ids = model_->orderIDs();
    // An id that is not among the model's orders is ignored.
    if (std::find(ids.begin(), ids.end(), select->id) == ids.end()) return;
    std::set<std::string> selection{select->id};
    if (select->additive) {
      selection = model_->selectedOrders();
      // Additive selection toggles: erase returns 0 when the id was not selected, and the id is
      // then inserted. Example: with {a, b} selected, Ctrl-click on b gives {a}, and Ctrl-click on
      // c gives {a, b, c}.
      if (!selection.erase(select->id)) selection.insert(select->id);
    }
    model_->setSelectedOrders(std::move(selection));
  } else if (const auto* move = interaction.as<MapInteraction::Move>()) {
    if (!editing()) return;
    // The pins are rebuilt to find the dragged order's current point, which becomes the undo
    // target; an order without coordinates has no pin, so it cannot be dragged.
    const std::vector<MapPin> pins = planningPins(model_->planner(), model_->selectedOrders(), qualityColors_);
    auto pin = std::find_if(pins.begin(), pins.end(), [&](const MapPin& p) { return p.id == move->id; });
    if (pin == pins.end() || !pin->movable) return;
    // Read before the correction starts, so that correctDragged can drop the result of a workspace
    // that has since been replaced.
    const std::string generation = model_->generation();
    const MapPoint old = pin->point;
    // The dragged order alone becomes the selection.
    model_->setSelectedOrders({move->id});
    async::spawn(correctDragged(model_, work_, undo, move->id, old, move->point, generation));
  } else if (const auto* transfer = interaction.as<MapInteraction::Transfer>()) {
    if (!transferring()) return;
    // `this->` names the member function, which the local pointer `transfer` hides.
    this->transfer(transfer->ids, transfer->vehicle, transfer->revision, undo);
  }
  // A vertex means nothing on the planning map.
}

void PlanningMap::assignSelection(std::int64_t position, const std::shared_ptr<UndoStack>& undo) {
  if (!canAssign()) return;
  const std::set<std::string>& selected = model_->selectedOrders();
  std::vector<std::string> ids;
  // Walking the model's order ids keeps plan order rather than the set's sorted order, and leaves
  // out selected ids no longer in the plan.
  for (const std::string& id : model_->orderIDs()) {
    if (selected.count(id)) ids.push_back(id);
  }
  // Unlike a map gesture, which carries the revision it was made on, the assignment uses the
  // plan's current revision.
  transfer(std::move(ids), position, model_->planner()["revision"].intValue(), undo);
}

void PlanningMap::clearSelection() { model_->setSelectedOrders({}); }

namespace {

async::Task<void> runTransfer(std::shared_ptr<AppModel> model, MapWork work,
                              std::function<void(JSONValue)> keep, std::vector<std::string> ids,
                              std::int64_t vehicle, std::int64_t revision) {
  // Read at the start, so that report drops a failure that ends after a workspace switch.
  const std::string generation = model->generation();
  std::optional<JSONValue> record;
  std::exception_ptr failure;
  try {
    async::Task<std::optional<JSONValue>> transfer = work.transferOrders(std::move(ids), vehicle, revision);
    record = co_await std::move(transfer);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) report(*model, generation, failure);
  // Only a success that returned a record reaches keep; without it, no undo step is registered.
  if (record) keep(std::move(*record));
}

async::Task<void> runTransferUndo(std::shared_ptr<AppModel> model, MapWork work, std::function<void()> undone,
                                  JSONValue record) {
  const std::string generation = model->generation();
  bool done = false;
  std::exception_ptr failure;
  try {
    async::Task<bool> undo = work.undoTransfer(std::move(record));
    done = co_await std::move(undo);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) report(*model, generation, failure);
  // `undone` runs only when the model reports the transfer taken back.
  if (done) undone();
}

}  // namespace

void PlanningMap::keepTransfer(JSONValue record, std::uint64_t step) {
  transferUndo_ = std::move(record);
  transferStep_ = step;
  changed();
}

void PlanningMap::forgetTransfer(const JSONValue& record) {
  // Only the record currently kept is cleared; taking back an older transfer leaves a newer one's
  // record in place.
  if (!(transferUndo_ == record)) return;
  transferUndo_ = JSONValue();
  transferStep_ = 0;
  changed();
}

void PlanningMap::startTransfer(const TransferStep& step, std::int64_t revision, Pending record,
                                std::function<void(const JSONValue&)> made) {
  // keep stores the record in the shared PendingTransfer, where the undo closure reads it, then
  // calls `made`, then updates the map if it still exists; the map is held weakly so a closed map
  // does not hold the work up.
  auto keep = [map = step.map, record, made = std::move(made)](JSONValue kept) {
    record->record = kept;
    if (made) made(kept);
    // record->step is read after `made`, because for a new transfer `made` registers the undo and
    // fills the step; a redo passes no `made`, and its undo was registered before the move
    // started.
    if (std::shared_ptr<PlanningMap> shown = map.lock()) shown->keepTransfer(std::move(kept), record->step);
  };
  async::spawn(runTransfer(step.model, step.work, std::move(keep), step.ids, step.vehicle, revision));
}

void PlanningMap::registerTransferUndo(const std::shared_ptr<UndoStack>& stack, TransferStep step, Pending record) {
  if (!stack) return;
  std::weak_ptr<UndoStack> weak = stack;
  // The id that registerUndo returns is kept, so that undoTransfer can compare it with the newest
  // step or forget it.
  record->step = stack->registerUndo(kTransferUndoName, [weak, step, record] {
    // The model's own rule: only while the plan is as the move left it, in the same workspace.
    if (!record->record || !step.model->canUndoPlanningTransfer(*record->record)) return;
    // `after` is filled with the revision once the undo completes; the redo registered below does
    // nothing while it is empty.
    auto after = std::make_shared<std::optional<JSONValue>>();
    // The redo is registered before the undo's async work starts, so it exists even if the undo
    // then fails; it stays inert because `after` stays empty.
    if (std::shared_ptr<UndoStack> undo = weak.lock()) registerTransferRedo(undo, step, after);
    auto undone = [step, after, taken = *record->record] {
      *after = step.model->planner()["revision"];
      if (std::shared_ptr<PlanningMap> shown = step.map.lock()) shown->forgetTransfer(taken);
    };
    async::spawn(runTransferUndo(step.model, step.work, std::move(undone), *record->record));
  });
}

void PlanningMap::registerTransferRedo(const std::shared_ptr<UndoStack>& stack, TransferStep step,
                                       PendingRevision after) {
  if (!stack) return;
  std::weak_ptr<UndoStack> weak = stack;
  stack->registerUndo(kTransferUndoName, [weak, step, after] {
    // Only while the plan is as the undo left it; the model checks the rest (a running change, the orders).
    if (!*after || !(step.model->planner()["revision"] == **after)) return;
    // A fresh PendingTransfer for the redone move; its undo is registered first, so its step is
    // known when keepTransfer runs.
    auto record = std::make_shared<PendingTransfer>();
    if (std::shared_ptr<UndoStack> undo = weak.lock()) registerTransferUndo(undo, step, record);
    // The redo moves the same ids to the same vehicle against the revision the undo left.
    startTransfer(step, (*after)->intValue(), record, nullptr);
  });
}

void PlanningMap::transfer(std::vector<std::string> ids, std::int64_t vehicle, std::int64_t revision,
                           const std::shared_ptr<UndoStack>& undo) {
  // The step holds everything undo and redo need to repeat the move, with the map held only
  // weakly.
  TransferStep step{model_, work_, weak_from_this(), std::move(ids), vehicle};
  auto record = std::make_shared<PendingTransfer>();
  std::weak_ptr<UndoStack> weak = undo;
  // The step is a new action of the window once the model has made the move.
  startTransfer(step, revision, record, [weak, step, record](const JSONValue&) {
    // If the window's stack is gone, the move stays made and the window gets no undo step.
    if (std::shared_ptr<UndoStack> stack = weak.lock()) registerTransferUndo(stack, step, record);
  });
}

void PlanningMap::undoTransfer(const std::shared_ptr<UndoStack>& undo) {
  if (!canUndoTransfer()) return;
  // The newest step of the window is this transfer's own: run it, as Ctrl+Z would (it leaves the redo).
  if (undo && transferStep_ && undo->newestUndo() == transferStep_) {
    undo->undo();
    return;
  }
  // Otherwise its step, wherever it stands, goes once the move is taken back, so that no Ctrl+Z is spent on it.
  std::weak_ptr<UndoStack> weak = undo;
  // The record and step are copied now, so a later transfer that replaces them does not change
  // what this undo forgets.
  auto undone = [map = weak_from_this(), taken = transferUndo_, weak, step = transferStep_] {
    // A step of 0 means none is recorded, and nothing is forgotten.
    if (std::shared_ptr<UndoStack> stack = weak.lock(); stack && step) stack->forget(step);
    if (std::shared_ptr<PlanningMap> shown = map.lock()) shown->forgetTransfer(taken);
  };
  async::spawn(runTransferUndo(model_, work_, std::move(undone), transferUndo_));
}

}  // namespace dorvik::planning
