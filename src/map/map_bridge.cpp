/*
 * Builds the JSON payload that the map page receives, screens the page's messages and rules on
 * navigations; MapBridge ties these to one web view's load cycle. update and setParent keep the
 * latest MapView. sendLatest writes it into a reused buffer only between loadFinished and stop,
 * and skips a view that matches the Sent snapshot of the last payload handed over. loadStarted
 * drops that snapshot so a reloaded page gets everything again, and a failed load keeps the next
 * finish from counting. receive runs its guards in order and hands a status or an interaction to
 * the view's callbacks.
 */
#include "map/map_bridge.h"

#include <glib.h>

#include <cstring>
#include <utility>

namespace dorvik {

namespace {

void appendFlag(std::string& out, bool flag) { out += flag ? "true" : "false"; }

// A JSON array of the items, each written by `write`.
template <class T, class Write>
void appendList(std::string& out, const std::vector<T>& items, Write write) {
  // A comma goes before every item but the first, so an empty vector writes "[]".
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    write(items[i]);
  }
  out += ']';
}

// Each polyline or polygon becomes an array of {lat, lon} objects, so one line of two points
// writes [[{…},{…}]].
void appendPoints(std::string& out, const std::vector<std::vector<MapPoint>>& lists) {
  appendList(out, lists, [&](const std::vector<MapPoint>& points) {
    appendList(out, points, [&](const MapPoint& p) {
      out += "{\"lat\":";
      appendJSON(out, p.lat);
      out += ",\"lon\":";
      appendJSON(out, p.lon);
      out += '}';
    });
  });
}

void appendPin(std::string& out, const MapPin& pin) {
  out += "{\"id\":";
  appendJSON(out, pin.id);
  out += ",\"label\":";
  appendJSON(out, pin.label);
  out += ",\"number\":";
  appendJSON(out, pin.number);
  out += ",\"lat\":";
  appendJSON(out, pin.point.lat);
  out += ",\"lon\":";
  appendJSON(out, pin.point.lon);
  out += ",\"movable\":";
  appendFlag(out, pin.movable);
  out += ",\"selected\":";
  appendFlag(out, pin.selected);
  out += ",\"revision\":\"";
  out += pin.revision();
  out += "\",\"color\":";
  appendJSON(out, pin.color);
  out += ",\"vehicle\":";
  // A pin with no vehicle writes null; otherwise the index travels as a JSON number through
  // double.
  if (pin.vehicle) {
    appendJSON(out, static_cast<double>(*pin.vehicle));
  } else {
    out += "null";
  }
  out += '}';
}

// Doubles with the same bits: a pin's coordinates also stand in its revision, where 0.0 and -0.0 differ.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Pins are compared pairwise by position, so the same pins in another order count as different and
// cause a resend.
bool samePins(const std::vector<MapPin>& a, const std::vector<MapPin>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MapPin& x = a[i];
    const MapPin& y = b[i];
    if (x.id != y.id || x.label != y.label || x.number != y.number || !sameBits(x.point.lat, y.point.lat) ||
        !sameBits(x.point.lon, y.point.lon) || x.movable != y.movable || x.selected != y.selected ||
        x.color != y.color || x.vehicle != y.vehicle)
      return false;
  }
  return true;
}

// The host of an https URL, lower-cased; none for any other URL.
std::optional<std::string> httpsHost(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<std::string> host;
  const char* scheme = g_uri_get_scheme(uri);
  const char* name = g_uri_get_host(uri);
  // The scheme is compared without regard to case; a URL with an empty host gives none.
  if (scheme && g_ascii_strcasecmp(scheme, "https") == 0 && name && *name) {
    gchar* lower = g_ascii_strdown(name, -1);
    host = lower;
    g_free(lower);
  }
  g_uri_unref(uri);
  return host;
}

// The canonical file name of a file URL; none for other URLs and for file URLs with a fragment or a host.
std::optional<std::string> fileOf(std::string_view url) {
  gchar* hostname = nullptr;
  gchar* filename = g_filename_from_uri(std::string(url).c_str(), &hostname, nullptr);
  if (!filename) return std::nullopt;
  std::optional<std::string> result;
  // An absent or empty host and "localhost" are accepted; any other host gives none.
  if (!hostname || !*hostname || g_strcmp0(hostname, "localhost") == 0) {
    // Resolves "." and ".." in the text, so "/a/./b/../c" and "/a/c" compare equal.
    gchar* canonical = g_canonicalize_filename(filename, nullptr);
    result = canonical;
    g_free(canonical);
  }
  g_free(filename);
  g_free(hostname);
  return result;
}

}  // namespace

std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII a–z change; other bytes, such as UTF-8 letters, pass through, so "ab-ö" becomes
    // "AB-ö".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string payloadText(const MapView& view) {
  std::string out;
  writePayload(out, view);
  return out;
}

void writePayload(std::string& out, const MapView& view) {
  const MapContent& c = view.content;
  // Reserved once: a day of 5,000 pins writes more than a megabyte.
  std::size_t size = 512;
  // For example, 5,000 pins with 40 bytes of text each reserve 512 + 5,000 × 300 = 1,500,512
  // bytes.
  for (const MapPin& pin : c.pins)
    size += 260 + pin.id.size() + pin.label.size() + pin.number.size() + pin.color.size();
  for (const auto& line : c.lines) size += 2 + line.size() * 48;
  for (const auto& polygon : c.polygons) size += 2 + polygon.size() * 48;
  // clear keeps the capacity, so buffer_ reuses its memory from one payload to the next.
  out.clear();
  out.reserve(size);
  out += "{\"key\":";
  // key, style and command are copied as the JSON text their values give through data(), not
  // through appendJSON.
  out += view.configuration["key"].data();
  out += ",\"style\":";
  out += view.configuration["styleId"].data();
  out += ",\"generation\":";
  // The generation is upper-cased here, in Sent::of and in receive, so all three comparisons agree
  // whatever case the model uses.
  appendJSON(out, upperCased(view.generation));
  out += ",\"pins\":";
  appendList(out, c.pins, [&](const MapPin& pin) { appendPin(out, pin); });
  out += ",\"lines\":";
  appendPoints(out, c.lines);
  out += ",\"lineColors\":";
  appendList(out, c.lineColors, [&](const std::string& color) { appendJSON(out, color); });
  out += ",\"polygons\":";
  appendPoints(out, c.polygons);
  out += ",\"editing\":";
  appendFlag(out, c.editing);
  out += ",\"drawing\":";
  appendFlag(out, c.drawing);
  out += ",\"reduceMotion\":";
  appendFlag(out, view.reduceMotion);
  out += ",\"command\":";
  out += view.command.data();
  out += ",\"transferring\":";
  appendFlag(out, c.transferring);
  out += ",\"planRevision\":";
  appendJSON(out, static_cast<double>(c.planRevision));
  out += ",\"vehicles\":";
  appendList(out, c.vehicles, [&](std::int64_t vehicle) { appendJSON(out, static_cast<double>(vehicle)); });
  out += '}';
}

MapBridge::Sent MapBridge::Sent::of(const MapView& view) {
  // The snapshot copies the content by value, so later edits to the view cannot change what
  // matches() compares against.
  return Sent{view.configuration["key"],   view.configuration["styleId"],
              upperCased(view.generation), view.content,
              view.reduceMotion,           view.command};
}

bool MapBridge::Sent::matches(const MapView& view) const {
  // The payload built from `view` would be structurally equal to the one sent: each member compared as its JSON
  // form compares (pins to the bit, since their coordinates also make their revision).
  const MapContent& c = view.content;
  return generation == upperCased(view.generation) && key == view.configuration["key"] &&
         style == view.configuration["styleId"] && reduceMotion == view.reduceMotion && command == view.command &&
         samePins(content.pins, c.pins) && content.lines == c.lines && content.lineColors == c.lineColors &&
         content.polygons == c.polygons && content.editing == c.editing && content.drawing == c.drawing &&
         content.transferring == c.transferring && content.planRevision == c.planRevision &&
         content.vehicles == c.vehicles;
}

const std::vector<std::string>& mapVendorDomains() {
  static const std::vector<std::string> domains = {"2gis.com", "2gis.ru"};
  return domains;
}

bool sameFileURL(std::string_view a, std::string_view b) {
  const auto first = fileOf(a);
  if (!first) return false;
  const auto second = fileOf(b);
  return second && *first == *second;
}

NavigationDecision decideNavigation(std::string_view url, bool mainFrame, bool linkActivated, std::string_view pageURL,
                                    const std::vector<std::string>& vendorDomains) {
  // Only a user-activated link can open in the browser; a scripted navigation to the same host is
  // cancelled.
  if (linkActivated) {
    if (const auto host = httpsHost(url)) {
      for (const std::string& domain : vendorDomains) {
        // A longer host must end in "." plus the domain: "maps.2gis.com" opens, "x2gis.com" does
        // not.
        if (*host == domain || (host->size() > domain.size() && host->ends_with(domain) &&
                                (*host)[host->size() - domain.size() - 1] == '.')) {
          return NavigationDecision::openExternally;
        }
      }
    }
  }
  // Everything else, including a subframe load of the page's own file, is cancelled.
  if (mainFrame && sameFileURL(url, pageURL)) return NavigationDecision::allow;
  return NavigationDecision::cancel;
}

// The coordinator ---------------------------------------------------------------------------------------------

void MapBridge::update(MapView view) {
  setParent(std::move(view));
  sendLatest();
}

void MapBridge::sendLatest() {
  // parent_ still holds the latest view, so a payload held back here goes out from loadFinished.
  if (!loaded_ || stopped_ || !sender_) return;
  if (last_ && last_->matches(parent_)) return;
  try {
    writePayload(buffer_, parent_);
  } catch (const JSONEncodeError&) {
    return;  // not remembered: the next update tries again
  }
  // Recorded only after the payload was written without error, and before it is handed over.
  last_ = Sent::of(parent_);
  sender_(buffer_);
}

void MapBridge::loadStarted() {
  failed_ = false;
  // The page loads afresh, with nothing drawn: nothing goes to it while it loads, and once it has, the whole
  // payload goes again, even one equal to the last handed to the page before.
  loaded_ = false;
  last_.reset();
}

void MapBridge::loadFinished() {
  // A finish that follows a failure of this load, or comes after stop, does not mark the page
  // loaded.
  if (failed_ || stopped_) return;
  loaded_ = true;
  sendLatest();
}

void MapBridge::loadFailed(bool stoppedByPolicy) {
  if (stoppedByPolicy || stopped_) return;
  failed_ = true;
  status("error");
}

void MapBridge::processEnded() {
  // Nothing is sent until a new load finishes; loadStarted then also clears last_.
  loaded_ = false;
  if (!stopped_) status("error");
}

void MapBridge::callFailed() {
  if (!stopped_) status("error");
}

void MapBridge::stop() { stopped_ = true; }

void MapBridge::status(const std::string& state) {
  // With no callback set, the status is dropped.
  if (parent_.onStatus) parent_.onStatus(state);
}

MapBridge::Outcome MapBridge::receive(const PageMessage& message) {
  if (stopped_ || !message.fromPage || !message.objectOrArray) return Outcome::dropped;
  // A body of 8,192 bytes is dropped; one of 8,191 passes.
  if (!message.json || message.json->size() >= kMessageLimit) return Outcome::dropped;
  JSONValue body;
  try {
    body = JSONValue::decode(*message.json);
  } catch (const JSONDecodeError&) {
    return Outcome::dropped;
  }
  const std::string generation = body["generation"].string();
  // An empty generation never matches, even against an empty one; a page that sends the generation
  // in lower case is dropped.
  if (generation.empty() || generation != upperCased(parent_.generation)) return Outcome::dropped;
  if (body["type"].string() == "status") {
    const std::string state = body["state"].string();
    // A status message with any other state falls through to MapInteraction::parse.
    if (state == "ready" || state == "loading" || state == "error") {
      status(state);
      return Outcome::status;
    }
  }
  const MapContent& c = parent_.content;
  std::optional<MapInteraction> interaction =
      MapInteraction::parse(body, c.pins, c.editing, c.drawing, c.transferring, c.planRevision, c.vehicles);
  if (!interaction) return Outcome::dropped;
  // The message counts as an interaction even when no callback is set.
  if (parent_.onInteraction) parent_.onInteraction(*interaction);
  return Outcome::interaction;
}

}  // namespace dorvik
