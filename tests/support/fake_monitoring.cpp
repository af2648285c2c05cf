#include "support/fake_monitoring.h"

#include <algorithm>
#include <deque>
#include <map>

#include <glib.h>

namespace dorvik::testing {

namespace {

// Raw bytes served as the image answer; kept as a char array so that their length comes from
// sizeof.
const char kPNGBytes[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x03\x08\x02\x00"
    "\x00\x00\x3b\x96\x39\x91\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x38\x61\xa3\x01\x47\x0c\x38\x39\x00\x19"
    "\xee\x0e\x11\x5f\xc3\xed\x96\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
// sizeof also counts the literal's terminating zero, hence the minus one; the pointer-and-length
// constructor keeps the embedded zero bytes that a C-string constructor would stop at.
const std::string kPNG(kPNGBytes, sizeof kPNGBytes - 1);

// The fixed roster served by /admin/couriers; the per-route /courier handler searches the same
// list, so a courierId must match one of these ids.
JSONValue courierList() {
  auto courier = [](const char* id, const char* name, const char* role, bool blocked) {
    return JSONValue::object({{"id", id}, {"fullName", name}, {"role", role}, {"isBlocked", blocked}});
  };
  return JSONValue::object({{"couriers", JSONValue::array({courier("c-taren", "Тарен", "courier", false),
                                                           courier("c-oleg", "Олег Смирнов", "courier", false),
                                                           courier("c-long", kLongCourierName, "courier", false),
                                                           courier("c-blocked", "Виктор Блок", "courier", true),
                                                           courier("c-logist", "Анна Логист", "logist", false)})}});
}

JSONValue ok() { return JSONValue::object({{"ok", true}}); }

}  // namespace

// routes and days are keyed by routeId and so sorted by key; order is what keeps the creation
// order that the listing and nearest handlers walk.
struct MonitoringDesk::State {
  std::map<std::string, JSONValue> routes;  // by routeId, in the monitoring form
  std::map<std::string, std::string> days;  // routeId → day
  std::vector<std::string> order;           // routeIds as created
  // Canned answers per exact (method, path), consumed first in, first out, one per hit.
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> failures;
  // Shared by import and added points, so point ids never repeat within one desk.
  int nextPoint = 1;

  // An absent or emptied queue returns nullopt, and the caller then answers normally.
  std::optional<Answer> failure(const Hit& hit) {
    auto it = failures.find({hit.method, hit.path});
    if (it == failures.end() || it->second.empty()) return std::nullopt;
    Answer a = it->second.front();
    it->second.pop_front();
    return a;
  }

  // The routes list's form of a route: counts and stops.
  JSONValue summary(const JSONValue& route) const {
    JSONArray stops;
    // Only "delivered" points count as closed; "failed" and "pending" points count as neither.
    std::int64_t closed = 0;
    for (const JSONValue& p : route["points"].array()) {
      if (p["status"].string() == "delivered") ++closed;
      stops.push_back(JSONValue::object({{"coordinates", p["coordinates"]},
                                         {"pointId", p["pointId"]},
                                         {"address", p["address"]},
                                         {"status", p["status"]},
                                         {"stopNumber", p["stopNumber"]}}));
    }
    // A copy of the route in which points becomes a count, closed and problem (always 0) are
    // added, and stops holds the trimmed stops. Example: three points, one delivered, gives points
    // 3, closed 1.
    JSONValue out = route;
    out.erase("points");
    out.set("points", static_cast<long long>(stops.size()));
    out.set("closed", static_cast<long long>(closed));
    out.set("problem", 0);
    out.set("stops", JSONValue(std::move(stops)));
    return out;
  }

  // Sets both courierOrder and stopNumber to the 1-based array position, so after a reorder, move
  // or add the numbers match the array order again.
  void renumber(JSONValue& route) {
    JSONArray& points = route.member("points").mutableArray();
    for (std::size_t i = 0; i < points.size(); ++i) {
      points[i].set("courierOrder", static_cast<long long>(i + 1));
      points[i].set("stopNumber", static_cast<long long>(i + 1));
    }
  }
};

MonitoringDesk::MonitoringDesk(StandInServer& server) : server_(server), state_(std::make_shared<State>()) {
  // The handlers keep this copy of the pointer, so State lives as long as the server holds any of
  // them.
  auto state = state_;
  server_.on("POST", "/plans/import", [this, state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    const JSONValue body = hit.json();
    const std::string day = body["date"].string();
    int n = 0;
    for (const JSONValue& published : body["routes"].array()) {
      ++n;
      // Ids follow the route's position in this import, starting at 1, so a second import reuses
      // "R-1" and onward and seedRoute replaces those routes.
      const std::string id = "R-" + std::to_string(n) + "/ю";
      JSONArray points;
      for (const JSONValue& p : published["points"].array()) {
        // The published stop numbers are kept as they are until an edit of this route renumbers
        // it.
        JSONValue point = JSONValue::object({{"pointId", "P" + std::to_string(state->nextPoint++)},
                                             {"stopNumber", p["stopNumber"]},
                                             {"courierOrder", p["stopNumber"]},
                                             {"address", p["address"]},
                                             {"status", "pending"},
                                             {"plannedArrival", p["plannedArrival"]},
                                             {"coordinates", JSONValue::object({{"lat", p["lat"]}, {"lon", p["lon"]}})},
                                             {"orders", p["orders"]}});
        points.push_back(std::move(point));
      }
      // seedRoute also installs the per-route handlers for this id.
      seedRoute(day,
                JSONValue::object({{"routeId", id},
                                   {"externalRouteId", published["externalRouteId"]},
                                   {"status", "pending"},
                                   {"courier", JSONValue::object({{"name", published["courierName"]},
                                                                  {"login", published["courierLogin"]},
                                                                  {"id", "c-" + published["courierLogin"].string()}})},
                                   {"location", nullptr},
                                   {"points", JSONValue(std::move(points))}}));
    }
    return Answer::json(JSONValue::object({{"accepted", true}}));
  });
  server_.on("GET", "/monitoring/routes", [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    // Only a query beginning exactly with "date=" is read, and its whole remainder is the day; any
    // other query yields an empty day.
    const std::string day = hit.query.starts_with("date=") ? hit.query.substr(5) : std::string();
    JSONArray routes;
    for (const std::string& id : state->order)
      if (state->days[id] == day) routes.push_back(state->summary(state->routes[id]));
    return Answer::json(JSONValue::object({{"routes", JSONValue(std::move(routes))}}));
  });
  server_.on("GET", "/admin/couriers", [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    return Answer::json(courierList());
  });
  server_.on("GET", "/monitoring/nearest", [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    JSONArray candidates;
    // Synthetic distances: 1.5 km for the first candidate and one more for each following one, in
    // creation order.
    double km = 1.5;
    const auto at = hit.query.find("exclude=");
    std::string excluded;
    if (at != std::string::npos) {
      // The value runs to the next '&' or to the end, since substr clamps the oversized length
      // that npos produces. Example: "exclude=R-2&x=1" gives "R-2".
      const std::string raw = hit.query.substr(at + 8, hit.query.find('&', at) - (at + 8));
      // GLib returns a new string to be freed with g_free, or null on a malformed escape, in which
      // case no route is excluded.
      if (char* plain = g_uri_unescape_string(raw.c_str(), nullptr)) {
        excluded = plain;
        g_free(plain);
      }
    }
    for (const std::string& id : state->order) {
      const JSONValue& r = state->routes[id];
      // Finished routes and the excluded one are skipped, and km grows only for the routes that
      // are listed.
      if (id == excluded || r["status"].string() == "finished") continue;
      candidates.push_back(JSONValue::object({{"routeId", id},
                                              {"courier", JSONValue::object({{"name", r.path("courier.name")}})},
                                              {"nearestStopKm", km},
                                              {"gpsKm", nullptr}}));
      km += 1;
    }
    return Answer::json(JSONValue::object({{"candidates", JSONValue(std::move(candidates))}}));
  });
  // The second photo path serves a non-image content type, so a client can be tested on a download
  // that is not a picture.
  server_.on("GET", std::string("/monitoring/photos/") + kPicture, [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    Answer a;
    a.body = kPNG;
    a.contentType = "image/png";
    return a;
  });
  server_.on("GET", std::string("/monitoring/photos/") + kNotAnImage, [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    Answer a;
    a.body = "not a picture";
    a.contentType = "application/octet-stream";
    return a;
  });
}

void MonitoringDesk::seedRoute(const std::string& day, JSONValue route) {
  const std::string id = route["routeId"].string();
  // The id joins order only the first time, so seeding it again replaces the content and the day
  // but keeps the route's place.
  if (!state_->routes.count(id)) state_->order.push_back(id);
  state_->routes[id] = std::move(route);
  state_->days[id] = day;
  installRoute(id);
}

JSONValue MonitoringDesk::route(const std::string& routeID) const {
  auto it = state_->routes.find(routeID);
  // An unknown id gives a null JSONValue.
  return it == state_->routes.end() ? JSONValue() : it->second;
}

std::vector<std::string> MonitoringDesk::routeIDs() const { return state_->order; }

std::string MonitoringDesk::dayOf(const std::string& routeID) const {
  auto it = state_->days.find(routeID);
  return it == state_->days.end() ? std::string() : it->second;
}

// Each call queues one answer. Several calls for the same method and path are answered in order,
// one per hit, and then normal handling resumes.
void MonitoringDesk::failNext(const std::string& method, const std::string& path, Answer answer) {
  state_->failures[{method, path}].push_back(std::move(answer));
}

void MonitoringDesk::installRoute(const std::string& id) {
  auto state = state_;
  const std::string base = "/monitoring/routes/" + id;
  // The handlers look up routes[id] at each hit, so they see what the move, reorder and finish
  // handlers have changed.
  server_.on("GET", base, [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    return Answer::json(state->routes[id]);
  });
  server_.on("POST", base + "/courier", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    // An id not in the roster leaves the courier unchanged, and the answer is still ok.
    const std::string courier = hit.json()["courierId"].string();
    const JSONValue list = courierList();
    for (const JSONValue& c : list["couriers"].array())
      if (c["id"].string() == courier)
        state->routes[id].set("courier", JSONValue::object({{"id", courier}, {"name", c["fullName"]}}));
    return Answer::json(ok());
  });
  server_.on("POST", base + "/eta", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    return Answer::json(ok());
  });
  // A finished route closes the points still waiting as not delivered.
  server_.on("POST", base + "/finish", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    JSONValue& route = state->routes[id];
    route.set("status", "finished");
    // Only "pending" points become "failed", and within them only pending orders; delivered points
    // keep their status.
    if (route["points"].isArray())
      for (JSONValue& p : route.member("points").mutableArray())
        if (p["status"].string() == "pending") {
          p.set("status", "failed");
          if (p["orders"].isArray())
            for (JSONValue& o : p.member("orders").mutableArray())
              if (o["status"].string() == "pending") o.set("status", "failed");
        }
    return Answer::json(ok());
  });
  server_.on("POST", base + "/reorder", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    JSONValue& route = state->routes[id];
    JSONArray next;
    const JSONValue body = hit.json();
    // The new array follows the requested ids, and ids that match no point are skipped. The size
    // check rejects an order that does not produce as many points as the route has; for example,
    // two ids for three points give 422.
    for (const JSONValue& wanted : body["order"].array())
      for (const JSONValue& p : route["points"].array())
        if (p["pointId"] == wanted) next.push_back(p);
    if (next.size() != route["points"].size()) return Answer::error(422, "Порядок должен содержать все точки.");
    route.set("points", JSONValue(std::move(next)));
    state->renumber(route);
    return Answer::json(ok());
  });
  server_.on("POST", base + "/move", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    const JSONValue body = hit.json();
    const std::string to = body["toRouteId"].string();
    // Checked before any change, so a 404 leaves both routes untouched.
    if (!state->routes.count(to)) return Answer::error(404, "Маршрут назначения не найден.");
    JSONValue& from = state->routes[id];
    JSONArray kept, moved;
    // A point the courier has marked (any status but "pending") stays where it is.
    for (const JSONValue& p : from["points"].array()) {
      const auto& ids = body["pointIds"].array();
      const std::string status = p["status"].string();
      // A missing or empty status counts as unmarked, so such a point can move.
      const bool marked = !status.empty() && status != "pending";
      (!marked && std::find(ids.begin(), ids.end(), p["pointId"]) != ids.end() ? moved : kept).push_back(p);
    }
    from.set("points", JSONValue(std::move(kept)));
    // Moved points are appended at the end of the target, and then both routes are renumbered.
    JSONValue& target = state->routes[to];
    for (JSONValue& p : moved) target.member("points").push(std::move(p));
    state->renumber(from);
    state->renumber(target);
    return Answer::json(ok());
  });
  server_.on("POST", base + "/points", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    const JSONValue body = hit.json();
    // The point takes nextPoint before the increment and the order takes it after. Example: with
    // nextPoint 5 the point is "P5" and its order is "N6".
    JSONValue point = JSONValue::object(
        {{"pointId", "P" + std::to_string(state->nextPoint++)},
         {"address", body["address"]},
         {"status", "pending"},
         {"coordinates", JSONValue::object({{"lat", body["lat"]}, {"lon", body["lon"]}})},
         {"orders", JSONValue::array({JSONValue::object(
                        {{"orderId", "N" + std::to_string(state->nextPoint)},
                         {"client", body["client"]},
                         {"status", "pending"},
                         {"comment", body["comment"]},
                         {"window", JSONValue::object({{"from", body["windowFrom"]}, {"to", body["windowTo"]}})},
                         {"places", body["places"]},
                         {"phones", body["phone"].string().empty() ? JSONValue(JSONArray{})
                                                                   : JSONValue::array({body["phone"]})}})})}});
    JSONValue& route = state->routes[id];
    route.member("points").push(std::move(point));
    state->renumber(route);
    return Answer::json(ok());
  });
  // Every route lists the same two photos; only the first has a file name.
  server_.on("GET", base + "/photos", [state](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    return Answer::json(JSONValue::array(
        {JSONValue::object({{"id", kPicture}, {"fileName", "дверь.png"}}), JSONValue::object({{"id", kNotAnImage}})}));
  });
  server_.on("GET", base + "/track", [state, id](const Hit& hit) {
    if (auto f = state->failure(hit)) return *f;
    JSONArray pings;
    // Ping times are synthetic: 10:00, 10:07, 10:14 and so on, one per point in array order.
    int minute = 0;
    for (const JSONValue& p : state->routes[id]["points"].array()) {
      const std::string at = "10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute);
      pings.push_back(
          JSONValue::object({{"lat", p["coordinates"]["lat"]}, {"lon", p["coordinates"]["lon"]}, {"at", at}}));
      minute += 7;
    }
    // A last ping with an out-of-range longitude and a non-time "at" is always appended, so the
    // client also meets an unusable fix.
    pings.push_back(JSONValue::object({{"lat", 55.7}, {"lon", 200}, {"at", "bad"}}));
    return Answer::json(JSONValue::object({{"pings", JSONValue(std::move(pings))},
                                           {"marks", JSONValue::array({JSONValue::object({{"kind", "arrived"}})})}}));
  });
}

}  // namespace dorvik::testing
