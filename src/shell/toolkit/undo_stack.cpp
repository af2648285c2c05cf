/*
 * Two step lists and the running mode that registerUndo reads. Undo and redo pop a step and set
 * the mode while its handler runs, so a step the handler registers lands on the opposite list.
 */
#include "shell/toolkit/undo_stack.h"

#include <utility>

namespace dorvik {

std::uint64_t UndoStack::registerUndo(std::string name, Handler handler) {
  Step step{std::move(name), std::move(handler), ++lastId_};
  const std::uint64_t id = step.id;
  switch (running_) {
    case Running::undoing:
      redo_.push_back(std::move(step));
      break;
    case Running::redoing:
      undo_.push_back(std::move(step));
      break;
    case Running::none:
      undo_.push_back(std::move(step));
      redo_.clear();
      break;
  }
  return id;
}

bool UndoStack::run(std::vector<Step>& from, Running running) {
  if (from.empty() || running_ != Running::none) return false;
  // The step leaves its list before its handler runs. A handler that registers or forgets steps
  // therefore never meets it.
  Step step = std::move(from.back());
  from.pop_back();
  running_ = running;
  // The mode goes back to none even when the handler throws; otherwise every later undo and redo
  // would answer false.
  try {
    if (step.handler) step.handler();
  } catch (...) {
    running_ = Running::none;
    throw;
  }
  running_ = Running::none;
  return true;
}

bool UndoStack::undo() { return run(undo_, Running::undoing); }

bool UndoStack::redo() { return run(redo_, Running::redoing); }

void UndoStack::forget(std::uint64_t id) {
  for (std::vector<Step>* steps : {&undo_, &redo_})
    std::erase_if(*steps, [id](const Step& step) { return step.id == id; });
}

void UndoStack::clear() {
  undo_.clear();
  redo_.clear();
}

}  // namespace dorvik
