/*
 * Holds the record editor's stateless rules. It turns the working copy and page-specific inputs
 * into the body a save sends, converts between stored and displayed forms of phones, client
 * addresses, zone vertices and attachments, and rebuilds the single zone list that a zone save or
 * delete writes back. saveBody runs the shared field validation first, then the page's own checks
 * in order, and throws on the first failure. Zone writes find the edited zone through editedZone,
 * which refuses when the server's list is no longer the one the screen read. relistedZone recovers
 * a position after such a refusal so the same sheet can retry.
 */
#include "admin/logic/editor_rules.h"

#include <glib.h>

#include <cmath>

#include "admin/logic/upload_files.h"
#include "core/api/path_encoding.h"
#include "core/base/base64.h"
#include "core/base/errors.h"
#include "core/base/text.h"
#include "shell/toolkit/form.h"

namespace dorvik::admin {

namespace {

const char* const kCheckCoordinates = "Проверьте координаты адресов.";
const char* const kCoordinatePair = "Введите корректную пару координат.";
const char* const kShortPassword = "Пароль должен содержать минимум 8 символов.";
const char* const kFewVertices = "У зоны должно быть минимум три вершины.";
const char* const kFileTooLarge = "Файл должен быть не больше 8 МБ.";

// A coordinate of a client address row: null when its text is empty, else the number it reads as.
JSONValue coordinate(const JSONValue& value) {
  // Empty text is the only case that yields null; any other text must parse as a number.
  if (value.string().empty()) return JSONValue();
  std::optional<double> number = value.doubleValue();
  // Non-numeric text, infinities and NaN are refused with the generic coordinates message, and
  // that aborts the whole address list.
  if (!number || !std::isfinite(*number)) throw DorvikError(kCheckCoordinates);
  return *number;
}

}  // namespace

JSONValue newRecord() { return JSONValue::object({{"role", "courier"}, {"isActive", true}, {"requiresAck", true}}); }

std::string editorHeading(PanelPage page, bool isNew) {
  return std::string(isNew ? "Добавить · " : "Изменить · ") + std::string(title(page));
}

bool showsRolePicker(PanelPage page, const JSONValue& record) {
  // Only the vehicles page shows the picker, and not when the listed record's role is "admin".
  return page == PanelPage::vehicles && record["role"].string() != "admin";
}

std::optional<std::size_t> roleChoice(const JSONValue& value) {
  const std::string role = value["role"].string();
  // This is a linear search over the codes; the returned index also indexes kRoleTitles, since
  // both arrays list the options in the same order.
  for (std::size_t i = 0; i < std::size(kRoleCodes); ++i)
    if (role == kRoleCodes[i]) return i;
  return std::nullopt;
}

std::string phonesText(const JSONValue& value) {
  std::string text;
  bool first = true;
  // Joins the array with ", ": ["111", "222"] gives "111, 222", and an empty array gives an empty
  // string.
  for (const JSONValue& phone : value["phones"].array()) {
    if (!first) text += ", ";
    first = false;
    text += phone.string();
  }
  return text;
}

JSONArray phonesArray(std::string_view text) {
  JSONArray phones;
  std::size_t start = 0;
  // The loop uses <= so the piece after the last comma is still read. For example, "111, ,222"
  // yields "111", then " " (empty after trimming, dropped), then "222", after which start becomes
  // 10 > 9 and the loop ends. Empty text runs once and yields nothing.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = text.substr(start, comma - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    // Only blanks and tabs are trimmed, and empty pieces are dropped, so stray or trailing commas
    // add no entry.
    if (!piece.empty()) phones.emplace_back(std::string(piece));
    start = comma + 1;
  }
  return phones;
}

std::span<const FieldSpec> clientAddressFields() {
  using Kind = FieldSpec::Kind;
  // Built once on first call and kept for the program's lifetime, so the returned span stays
  // valid.
  static const std::vector<FieldSpec> fields{
      {"label", "Метка", Kind::text, false},         {"address", "Адрес", Kind::text, true},
      {"lat", "Широта", Kind::number, false},        {"lon", "Долгота", Kind::number, false},
      {"comment", "Комментарий", Kind::text, false}, {"isPrimary", "Основной", Kind::toggle, false},
  };
  return fields;
}

// A new row starts with an empty address and no coordinates; first marks it primary.
JSONValue newClientAddress(bool first) { return JSONValue::object({{"address", ""}, {"isPrimary", first}}); }

JSONArray checkedClientAddresses(const std::vector<JSONValue>& rows) {
  JSONArray out;
  out.reserve(rows.size());
  for (const JSONValue& row : rows) {
    JSONValue lat = coordinate(row["lat"]);
    JSONValue lon = coordinate(row["lon"]);
    // Both coordinates or neither must be given; exactly one is refused.
    if (lat.isNull() != lon.isNull()) throw DorvikError(kCoordinatePair);
    // The range check runs only when lat is present, and the previous check guarantees lon is then
    // present too. So |lat| ≤ 90 and |lon| ≤ 180: 90.0 passes and 90.5 fails.
    if (!lat.isNull() && (std::fabs(*lat.doubleValue()) > 90 || std::fabs(*lon.doubleValue()) > 180))
      throw DorvikError(kCoordinatePair);
    // Copies the row so its other members pass through unchanged, with the coordinates replaced by
    // their numeric or null form.
    JSONValue checked = row;
    checked.set("lat", std::move(lat));
    checked.set("lon", std::move(lon));
    out.push_back(std::move(checked));
  }
  return out;
}

std::vector<MapPoint> polygonOf(const JSONValue& value) {
  std::vector<MapPoint> polygon;
  for (const JSONValue& pair : value["points"].array()) {
    // Entries that are not two-element arrays are skipped rather than failing.
    if (!pair.isArray() || pair.size() != 2) continue;
    // Each pair is reshaped into a {lat, lon} object for MapPoint::from; pairs it rejects are
    // skipped, so the polygon may be shorter than "points".
    std::optional<MapPoint> point = MapPoint::from(JSONValue::object({{"lat", pair.at(0)}, {"lon", pair.at(1)}}));
    if (point) polygon.push_back(*point);
  }
  return polygon;
}

std::vector<MapPin> vertexPins(const std::vector<MapPoint>& polygon) {
  std::vector<MapPin> pins;
  pins.reserve(polygon.size());
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    // The label counts from 1 while the pin id is the zero-based index, so the third vertex gets
    // id "2" and label "3".
    const std::string number = std::to_string(i + 1);
    pins.emplace_back(std::to_string(i), "Вершина " + number, number, polygon[i]);
  }
  return pins;
}

JSONArray pointsOf(const std::vector<MapPoint>& polygon) {
  JSONArray points;
  points.reserve(polygon.size());
  // Each vertex goes back as a [lat, lon] array, the shape polygonOf reads.
  for (const MapPoint& point : polygon) points.push_back(JSONValue::array({point.lat, point.lon}));
  return points;
}

std::string vertexCountText(std::size_t vertices) { return "Вершин: " + std::to_string(vertices); }

std::string attachmentName(const JSONValue& attachment, const JSONValue& record) {
  std::string name = attachment["name"].string();
  // A chosen file's name wins; with none, the record's "fileName" is shown.
  return name.empty() ? record["fileName"].string() : name;
}

JSONValue attachmentOf(const std::string& path) {
  UploadFile file = readUploadFile(path, kFileTooLarge);
  // The bytes are base64-encoded so the file can travel inside the JSON body.
  return JSONValue::object(
      {{"name", std::move(file.name)}, {"mime", std::move(file.mime)}, {"dataBase64", encodeBase64(file.bytes)}});
}

bool isCompanyCode(std::string_view text) {
  // Validity is checked before the walk because g_utf8_next_char and g_utf8_get_char assume valid
  // UTF-8; empty text is never a code.
  if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    // Any Unicode letter or digit passes, not only ASCII; every other symbol except "-" and "_"
    // fails.
    if (!g_unichar_isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

JSONValue saveBody(const EditorInput& input) {
  // The generic field checks run first, over a copy of the field list, and a failure there stops
  // the save before any page check.
  JSONValue body = validated(input.value, std::vector<FieldSpec>(input.fields.begin(), input.fields.end()), false);
  // A null record means a new record, and only a new record requires a password.
  const bool isNew = input.record.isNull();
  switch (input.page) {
    case PanelPage::vehicles:
      if (hasBlank(body["login"].stringView())) throw FieldError("login", kLoginBlank);
      // The role is taken from the picker only when the picker was shown, so an administrator's
      // role is not taken from it.
      if (showsRolePicker(input.page, input.record)) body.set("role", input.value["role"]);
      // The eight-character minimum applies to new records only.
      if (isNew && characterCount(body["password"].string()) < 8) throw DorvikError(kShortPassword);
      break;
    case PanelPage::companies:
      // A code the company is listed under already is sent as it stands; a new or changed one must be a code.
      if (body["id"] != input.record["id"] && !isCompanyCode(body["id"].stringView()))
        throw FieldError("id", kCompanyCodeFormat);
      break;
    case PanelPage::clients:
      // Phones come from the separate text field, split and trimmed, and replace the body's
      // "phones".
      body.set("phones", phonesArray(input.phones));
      // Address rows are checked here; a bad row throws and no body is returned.
      body.set("addresses", checkedClientAddresses(input.clientAddresses));
      break;
    case PanelPage::zones:
      // An empty colour is allowed; only a non-empty one must pass isColour.
      if (const std::string_view colour = body["color"].stringView(); !colour.empty() && !isColour(colour))
        throw FieldError("color", kColourFormat);
      // The polygon, not the working copy's "points", is what is sent, and it needs at least three
      // vertices.
      if (input.polygon.size() < 3) throw DorvikError(kFewVertices);
      body.set("points", pointsOf(input.polygon));
      break;
    case PanelPage::documents:
      // A newly chosen file takes precedence over a removal request; with neither, this step sets
      // no "file".
      if (!input.attachment.isNull()) {
        body.set("file", input.attachment);
      } else if (input.removeAttachment) {
        // An explicit null is set in place of the file.
        body.set("file", JSONValue());
      }
      break;
    default:
      break;
  }
  return body;
}

std::optional<MapPoint> addressPoint(const JSONValue& body) {
  std::optional<double> lat = body["lat"].doubleValue();
  std::optional<double> lon = body["lon"].doubleValue();
  // Missing, non-numeric or non-finite values give no point instead of throwing, unlike
  // checkedClientAddresses.
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
  if (std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  return MapPoint{*lat, *lon};
}

namespace {

// The position of the edited zone in the list the server holds now.
std::size_t editedZone(const JSONArray& zones, const JSONValue& record, const std::optional<ListedRecord>& listed) {
  // With a listed snapshot, any difference between it and the current list refuses the write, even
  // when the edited zone itself is unchanged.
  if (listed && zones != listed->list) throw DorvikError(kZonesChanged);
  const JSONValue& id = record["id"];
  std::optional<std::size_t> found;
  // With an id, the first zone with an equal id is taken.
  if (!id.string().empty()) {
    for (std::size_t i = 0; i < zones.size() && !found; ++i)
      if (zones[i]["id"] == id) found = i;
  } else if (listed) {
    // Without ids, the zone must still sit at its listed position and equal the record exactly.
    if (listed->position < zones.size() && zones[listed->position] == record) found = listed->position;
  } else {
    // With no listed position, the first zone equal to the whole record is taken.
    for (std::size_t i = 0; i < zones.size() && !found; ++i)
      if (zones[i] == record) found = i;
  }
  if (!found) throw DorvikError(kZonesChanged);
  return *found;
}

}  // namespace

JSONArray zonesAfterSave(const JSONValue& answer, const JSONValue& record, const JSONValue& body,
                         const std::optional<ListedRecord>& listed) {
  // Works on a copy of the server's list taken from the answer.
  JSONArray zones = answer["zones"].array();
  JSONValue saved = body;
  if (!record.isNull()) {
    // editedZone throws when the list changed, so nothing is built on a stale list.
    const std::size_t at = editedZone(zones, record, listed);
    // The edited zone as the server holds it, with the form's fields and the vertices over it.
    JSONValue base = std::move(zones[at]);
    // Erasing before appending puts the saved zone last: editing B in [A, B, C] gives [A, C, B'].
    zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(at));
    // Form members overwrite the server's; members the form does not carry keep the server's
    // values.
    for (const auto& [key, member] : body.object()) base.set(key, member);
    saved = std::move(base);
  }
  // For a new record the body itself is appended.
  zones.push_back(std::move(saved));
  return zones;
}

JSONArray zonesAfterDelete(const JSONValue& answer, const JSONValue& record,
                           const std::optional<ListedRecord>& listed) {
  JSONArray zones = answer["zones"].array();
  // editedZone throws before the erase, so a refused delete returns no list.
  zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(editedZone(zones, record, listed)));
  return zones;
}

std::optional<ListedRecord> relistedZone(const JSONArray& zones, const JSONValue& record) {
  const JSONValue& id = record["id"];
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    // Matches by id when the record has one, else by whole-record equality.
    if (!(id.string().empty() ? zones[i] == record : zones[i]["id"] == id)) continue;
    // A second match makes the place ambiguous, so no position is returned.
    if (found) return std::nullopt;
    found = i;
  }
  if (!found) return std::nullopt;
  // The whole current list is kept so a later editedZone compares against it.
  return ListedRecord{zones, *found};
}

std::string recordPath(std::string_view endpoint, const JSONValue& record) {
  // The id is encoded so characters such as "/" cannot split the path.
  return std::string(endpoint) + "/" + encodeID(record["id"].string());
}

bool lookupApplies(const std::vector<JSONValue>& rows, std::size_t index, std::string_view address,
                   const JSONValue& lat, const JSONValue& lon) {
  // A row removed since the lookup began gives an out-of-range index, and the result is dropped.
  if (index >= rows.size()) return false;
  const JSONValue& row = rows[index];
  // A change to the address or to either coordinate since the lookup began makes its result stale.
  return row["address"].string() == address && row["lat"] == lat && row["lon"] == lon;
}

}  // namespace dorvik::admin
