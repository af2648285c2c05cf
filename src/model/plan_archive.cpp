/*
 * Checks the shape of a kept planner archive before it is loaded, and afterwards compares it with
 * what the component loaded: the same number of orders and vehicles, and a depot if one was given.
 */
#include "model/plan_archive.h"

namespace dorvik {

namespace {

bool listOfObjects(const JSONValue& list) {
  if (!list.isArray()) return false;
  for (const JSONValue& element : list.array()) {
    if (!element.isObject()) return false;
  }
  return true;
}

}  // namespace

bool readableArchive(const JSONValue& archive) {
  return archive.isObject() && listOfObjects(archive["orders"]) && listOfObjects(archive["vehicles"]);
}

bool holdsArchive(const JSONValue& archive, const JSONValue& plan) {
  if (!archive.isObject()) return false;
  for (const char* key : {"orders", "vehicles"}) {
    const JSONValue& list = archive[key];
    // A key left out of the archive is skipped, but a key that is present with a null value fails
    // the check.
    if (list.isNull() && !archive.contains(key)) continue;
    if (!listOfObjects(list) || list.size() != plan[key].size()) return false;
  }
  return !archive["depot"].isObject() || plan["depot"].isObject();
}

}  // namespace dorvik
