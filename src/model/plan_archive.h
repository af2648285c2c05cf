// A kept plan (the planner component's archive, from the cache, the history or the demo) and what the component
// made of it. One rule for every way a plan is loaded: a plan is opened whole or not at all.
#pragma once

#include "core/json/json_value.h"

namespace dorvik {

inline constexpr const char* kPlanUnreadable = "План не удалось прочитать целиком. Текущий план не изменён.";

// True when a kept archive can be read whole: an object whose "orders" and "vehicles" are lists of objects (the
// component writes both into every archive).
bool readableArchive(const JSONValue& archive);

// True when the plan the component loaded holds all of what it was given: an object whose "orders" and "vehicles",
// where given, are lists of objects, each of them in the plan, and its depot.
bool holdsArchive(const JSONValue& archive, const JSONValue& plan);

}  // namespace dorvik
