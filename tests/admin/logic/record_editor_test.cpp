// The record editor without a display: the working copy and the page's parts, the checks and bodies of a save,
// the requests of each page (the zone list read and written back, the address memory), one busy state for save and
// delete, the coordinate lookup, the attachment limit and the record paths.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "admin/logic/data_screen.h"
#include "admin/logic/fake_gateway.h"
#include "admin/logic/record_editor.h"
#include "admin/logic/upload_files.h"
#include "core/api/failure.h"
#include "core/api/transport_error.h"

using namespace dorvik;
using namespace dorvik::admin;
using namespace dorvik::admin::testing;

namespace {

// The message of a save body that must be refused ("" when it is accepted).
std::string refusal(const EditorInput& input) {
  // saveBody either returns a body or throws; only a DorvikError is turned into its message here,
  // so any other exception type escapes and fails the calling test.
  try {
    saveBody(input);
    return "";
  } catch (const DorvikError& e) {
    return e.message();
  }
}

// Tests pass an empty JSONValue as the record for a new entry and a listed object for an edit,
// while value is the working copy being checked.
EditorInput inputFor(PanelPage page, JSONValue record, JSONValue value) {
  EditorInput in;
  in.page = page;
  in.record = std::move(record);
  in.value = std::move(value);
  // The fields come from the page's own configuration, asked for with an empty second argument, so
  // saveBody checks the same field list the screen is given.
  in.fields = DataScreen::configuration(page, "").fields;
  return in;
}

// The name is set after copying extra, so a name already in extra is overwritten; zone("Юг") is
// just {name: Юг}.
JSONValue zone(const char* name, JSONValue extra = JSONValue::object({})) {
  JSONValue z = extra;
  z.set("name", name);
  return z;
}

// Fixture on top of GatewayTest, whose fake gateway records every call; editor() wires each
// controller's refresh callback and change events into the counters below.
class Editor : public GatewayTest {
 protected:
  std::shared_ptr<RecordEditorController> editor(PanelPage page, JSONValue record) {
    // The refresh callback stores fake.calls.size() at the moment it runs, so a test can tell
    // which requests came before it; {3} means it ran after three calls.
    auto made = RecordEditorController::create(
        page, std::move(record), DataScreen::configuration(page, ""),
        [this]() -> async::Task<void> {
          refreshed.push_back(fake.calls.size());
          co_return;
        },
        fake.gateway());
    // Only the dismissed and resend events are counted here; the connection is kept in the fixture
    // for the rest of the test.
    connections.push_back(made->observe([this](RecordEditorController::Change change) {
      if (change == RecordEditorController::Change::dismissed) ++dismissed;
      if (change == RecordEditorController::Change::resend) ++resendQuestions;
    }));
    // prepare runs before the editor is handed back; for an existing document it sends the GET
    // that the test later finishes or fails.
    made->prepare();
    return made;
  }
  // Empty until a save or delete completes; each entry is the call count at one refresh.
  std::vector<std::size_t> refreshed;  // the number of calls made when each refresh ran
  // Counts the dismissed events, one for each sheet that closed after a write succeeded.
  int dismissed = 0;
  // Counts the resend events, each one being a question put to the user before a record is posted
  // again.
  int resendQuestions = 0;
  std::vector<RecordEditorController::Connection> connections;
};

}  // namespace

TEST(EditorRules, WorkingCopyAndThePagesOwnParts) {
  // A new record starts as an active courier that requires acknowledgement.
  EXPECT_EQ(newRecord(), JSONValue::object({{"role", "courier"}, {"isActive", true}, {"requiresAck", true}}));
  // The bool chooses the heading: true gives the add heading, false the change heading, each
  // followed by the page's label.
  EXPECT_EQ(editorHeading(PanelPage::vehicles, true), "Добавить · Курьеры");
  EXPECT_EQ(editorHeading(PanelPage::zones, false), "Изменить · Геозоны");

  // The role picker appears only on the vehicles page, and not when the record's role is admin; a
  // null record still shows it.
  EXPECT_TRUE(showsRolePicker(PanelPage::vehicles, JSONValue()));
  EXPECT_FALSE(showsRolePicker(PanelPage::vehicles, JSONValue::object({{"role", "admin"}})));
  EXPECT_FALSE(showsRolePicker(PanelPage::clients, JSONValue()));
  // roleChoice is the picker index of the record's role (logist is 1, courier is 0); a role the
  // picker lacks gives nullopt.
  EXPECT_EQ(roleChoice(JSONValue::object({{"role", "logist"}})), 1u);
  EXPECT_EQ(roleChoice(JSONValue::object({{"role", "owner"}})), std::nullopt);

  // Entries are joined with ", ", and a numeric phone prints with no decimal part, so
  // 79001234567.0 becomes "79001234567"; a record with no phones gives "".
  EXPECT_EQ(phonesText(JSONValue::object({{"phones", JSONValue::array({"+7 900", 79001234567.0})}})),
            "+7 900, 79001234567");
  EXPECT_EQ(phonesText(JSONValue::object({})), "");
  // Pieces that are blank after trimming are dropped. The trim removes spaces and tabs, but the
  // second case shows a trailing newline is kept.
  EXPECT_EQ(JSONValue(phonesArray(" , ,\t,")), JSONValue::array({}));
  EXPECT_EQ(JSONValue(phonesArray(" +7 900 ,\t+7 901\n,")), JSONValue::array({"+7 900", "+7 901\n"}));

  // Six entries, and only two of them are usable: a plain pair, and a pair of strings written with
  // decimal commas. The one-number entry, the latitude 91, the three-number entry and the bare
  // string are all skipped.
  const JSONValue points = JSONValue::object(
      {{"points",
        JSONValue::array({JSONValue::array({55.7, 37.6}), JSONValue::array({55.8}), JSONValue::array({91, 37.6}),
                          JSONValue::array({"55,75", "37,65"}), JSONValue::array({55.7, 37.6, 1}), "55.7,37.6"})}});
  const std::vector<MapPoint> polygon = polygonOf(points);
  ASSERT_EQ(polygon.size(), 2u);
  // "55,75" and "37,65" are read with the comma as the decimal point.
  EXPECT_EQ(polygon[1], (MapPoint{55.75, 37.65}));
  // Each pin's id is its zero-based index, while its label and number count from one; pins cannot
  // be moved and share one colour.
  const std::vector<MapPin> pins = vertexPins(polygon);
  EXPECT_EQ(pins[1].id, "1");
  EXPECT_EQ(pins[1].label, "Вершина 2");
  EXPECT_EQ(pins[1].number, "2");
  EXPECT_FALSE(pins[1].movable);
  EXPECT_EQ(pins[1].color, "#2d3e46");
  // pointsOf turns the vertices back into the [lat, lon] arrays that a save sends.
  EXPECT_EQ(JSONValue(pointsOf(polygon)),
            JSONValue::array({JSONValue::array({55.7, 37.6}), JSONValue::array({55.75, 37.65})}));

  // A chosen attachment's name wins over the record's fileName; with no attachment, the stored
  // fileName is shown.
  EXPECT_EQ(attachmentName(JSONValue(), JSONValue::object({{"fileName", "old.pdf"}})), "old.pdf");
  EXPECT_EQ(attachmentName(JSONValue::object({{"name", "new.pdf"}}), JSONValue::object({{"fileName", "old.pdf"}})),
            "new.pdf");
}

TEST(EditorRules, SaveChecksInOrderAndTheBodiesOfEachPage) {
  // Couriers: the role goes along unless the record is an administrator's; a new account needs 8 characters.
  JSONValue courier =
      JSONValue::object({{"fullName", "Тарен"}, {"login", "taren"}, {"phone", "+7"}, {"role", "courier"}});
  // A new courier with no password is refused with the minimum-length message before any other
  // body is built.
  EXPECT_EQ(refusal(inputFor(PanelPage::vehicles, JSONValue(), courier)),
            "Пароль должен содержать минимум 8 символов.");
  courier.set("password", "ёжик-123");  // 8 characters, 10 bytes
  // The accepted body adds isBlocked false and carries the role, because the record is not an
  // administrator's.
  JSONValue body = saveBody(inputFor(PanelPage::vehicles, JSONValue(), courier));
  EXPECT_EQ(body, JSONValue::object({{"fullName", "Тарен"},
                                     {"login", "taren"},
                                     {"phone", "+7"},
                                     {"password", "ёжик-123"},
                                     {"isBlocked", false},
                                     {"role", "courier"}}));
  // Seven characters fall one short of the minimum.
  courier.set("password", "ёжик-12");
  EXPECT_EQ(refusal(inputFor(PanelPage::vehicles, JSONValue(), courier)),
            "Пароль должен содержать минимум 8 символов.");
  courier.set("password", "");
  const JSONValue admin = JSONValue::object({{"id", "a"}, {"role", "admin"}});
  // Editing an administrator's record sends no role, and an empty password on an existing record
  // is left out of the body.
  body = saveBody(inputFor(PanelPage::vehicles, admin, courier));
  EXPECT_FALSE(body.contains("role"));
  EXPECT_FALSE(body.contains("password"));
  courier.erase("role");
  // With no role in the working copy, a non-administrator's record reads role as null in the body.
  EXPECT_TRUE(saveBody(inputFor(PanelPage::vehicles, JSONValue::object({{"id", "k"}}), courier))["role"].isNull());
  courier.set("phone", " ");
  // A phone that holds only a space counts as empty, so the required-field message is given.
  EXPECT_EQ(refusal(inputFor(PanelPage::vehicles, JSONValue(), courier)), "Заполните поле «Телефон».");

  // Clients: phones, then every address row's coordinates.
  EditorInput client = inputFor(PanelPage::clients, JSONValue(), JSONValue::object({{"name", "Зёрна"}}));
  // The phones text is split the same way as phonesArray, so the blank middle piece is dropped.
  client.phones = "+7 900, , +7 901";
  // The first row's "55,7" becomes 55.7 and its id goes along unchanged. The second row's empty
  // lat and missing lon both become null, and its isPrimary is kept.
  client.clientAddresses = {JSONValue::object({{"address", "Тверская, 6"}, {"lat", "55,7"}, {"lon", 37.6}, {"id", 4}}),
                            JSONValue::object({{"address", ""}, {"lat", ""}, {"isPrimary", true}})};
  body = saveBody(client);
  EXPECT_EQ(body["phones"], JSONValue::array({"+7 900", "+7 901"}));
  EXPECT_EQ(body["addresses"],
            JSONValue::array(
                {JSONValue::object({{"address", "Тверская, 6"}, {"lat", 55.7}, {"lon", 37.6}, {"id", 4}}),
                 JSONValue::object({{"address", ""}, {"lat", nullptr}, {"lon", nullptr}, {"isPrimary", true}})}));
  // Text that is no number, "nan" included, gets the check-the-coordinates message. A latitude
  // past 90, a missing longitude, or a longitude past 180 gets the pair message. The bounds -90
  // and 180 themselves are accepted.
  const std::pair<JSONValue, const char*> rows[] = {
      {JSONValue::object({{"lat", "север"}, {"lon", 37}}), "Проверьте координаты адресов."},
      {JSONValue::object({{"lat", "nan"}, {"lon", 37}}), "Проверьте координаты адресов."},
      {JSONValue::object({{"lat", 95}, {"lon", 37}}), "Введите корректную пару координат."},
      {JSONValue::object({{"lat", 55}}), "Введите корректную пару координат."},
      {JSONValue::object({{"lat", 55}, {"lon", -180.5}}), "Введите корректную пару координат."},
      {JSONValue::object({{"lat", -90}, {"lon", 180}}), ""},
  };
  for (const auto& [row, message] : rows) {
    client.clientAddresses = {row};
    // Each row is checked on its own, and its JSON is printed if the message differs.
    EXPECT_EQ(refusal(client), message) << row.json();
  }

  // Zones need three vertices; documents send a chosen file, else null when removal is asked, else nothing.
  EditorInput area = inputFor(PanelPage::zones, JSONValue(), JSONValue::object({{"name", "Центр"}}));
  area.polygon = {{55.7, 37.5}, {55.8, 37.6}};
  // Two vertices are refused; adding a third lets the save through, and it sends three points.
  EXPECT_EQ(refusal(area), "У зоны должно быть минимум три вершины.");
  area.polygon.push_back({55.7, 37.7});
  EXPECT_EQ(saveBody(area)["points"].size(), 3u);

  EditorInput document = inputFor(PanelPage::documents, JSONValue(), JSONValue::object({{"title", "Правила"}}));
  EXPECT_FALSE(saveBody(document).contains("file"));
  document.removeAttachment = true;
  EXPECT_TRUE(saveBody(document).contains("file"));
  EXPECT_TRUE(saveBody(document)["file"].isNull());
  // removeAttachment is still true here, yet the chosen file goes out, so a chosen attachment
  // takes precedence over removal.
  document.attachment = JSONValue::object({{"name", "a.pdf"}, {"mime", "application/pdf"}, {"dataBase64", "AA=="}});
  EXPECT_EQ(saveBody(document)["file"]["name"], JSONValue("a.pdf"));

  // The addresses page checks its own lat and lon fields and names the field, unlike the
  // coordinate message for client address rows.
  EXPECT_EQ(refusal(inputFor(PanelPage::addresses, JSONValue(),
                             JSONValue::object({{"address", "x"}, {"lat", "5x"}, {"lon", 1}}))),
            "«Широта» должно быть числом.");
}

// What the server would refuse in its own words is refused before sending, beside its field: a login with a blank, a
// colour that is no #RRGGBB, a new or changed company code that is no code (one listed so is kept).
TEST(EditorRules, FieldFormatsAreRefusedBeforeSendingBesideTheirField) {
  // The listed company's id is "old code", which has a blank in it; keeping it unchanged must
  // still be accepted.
  const JSONValue listed = JSONValue::object({{"id", "old code"}, {"name", "Север"}});
  using Typed = std::vector<std::pair<const char*, std::string>>;  // a text and its refusal
  // Each case is a page, the member to type into, and a list of texts with the message each must
  // produce ("" means accepted). Colour case does not matter and an empty colour is accepted. A
  // Cyrillic code with a hyphen passes, while a blank or "|" is refused.
  const std::tuple<PanelPage, const char*, Typed> cases[] = {
      {PanelPage::vehicles, "login", {{"taren petrov", kLoginBlank}, {"taren", ""}}},
      {PanelPage::zones, "color", {{"2d3e46", kColourFormat}, {"#2D3e46", ""}, {"", ""}}},
      {PanelPage::companies, "id", {{"sever 1", kCompanyCodeFormat}, {"a|b", kCompanyCodeFormat}, {"Север-2", ""}}},
      {PanelPage::companies, "id", {{"old code", ""}, {"new code", kCompanyCodeFormat}}}};
  for (const auto& [page, member, typed] : cases)
    for (const auto& [text, message] : typed) {
      // The other required fields are filled in so that only the member under test can cause a
      // refusal.
      JSONValue value = page == PanelPage::vehicles
                            ? JSONValue::object({{"fullName", "Тарен"}, {"phone", "+7"}, {"password", "12345678"}})
                            : JSONValue::object({{"name", page == PanelPage::zones ? "Центр" : "Север"}});
      value.set(member, text);
      // Both "old code" and "new code" end with " code", so both are edits of the listed company.
      // Only the unchanged id is kept, and the changed one is checked as a new code.
      const bool old = std::string(text).ends_with(" code");
      EditorInput input = inputFor(page, old ? listed : JSONValue(), value);
      // Every input gets three vertices so the zones page never stops at the vertex rule before
      // the colour check.
      input.polygon = {{55.7, 37.5}, {55.8, 37.6}, {55.7, 37.7}};
      // An accepted text must expect ""; a refusal must be a FieldError whose issue key is the
      // member that was typed in.
      try {
        saveBody(input);
        EXPECT_EQ(message, "") << text;
      } catch (const FieldError& e) {
        EXPECT_EQ(e.issue().key, member) << text;
        EXPECT_EQ(e.message(), message) << text;
      }
    }
}

TEST(EditorRules, ZoneListsKeepOtherZonesAndTheServersMembersOfTheEditedOne) {
  // The answer holds two zones named Центр (ids 7 and 8) and one named Север. The listed zone is
  // matched by its id 7, even though the server's copy also carries speed.
  const JSONValue answer = JSONValue::object(
      {{"zones", JSONValue::array({zone("Центр", JSONValue::object({{"id", 7}, {"speed", 20}, {"color", "#111111"}})),
                                   zone("Север"), zone("Центр", JSONValue::object({{"id", 8}}))})}});
  const JSONValue listed = zone("Центр", JSONValue::object({{"id", 7}, {"color", "#111111"}}));
  const JSONValue body = JSONValue::object(
      {{"name", "Центр-2"}, {"color", "#222222"}, {"vehicle", ""}, {"isHidden", false}, {"points", JSONArray{}}});
  // The other zones keep their order and the edited one moves to the end. The server's members
  // (id, speed) are kept there and the body's members replace the rest.
  const JSONArray saved = zonesAfterSave(answer, listed, body);
  ASSERT_EQ(saved.size(), 3u) << "the other zone of the same name stays";
  EXPECT_EQ(saved[0]["name"], JSONValue("Север"));
  EXPECT_EQ(saved[1]["id"], JSONValue(8));
  EXPECT_EQ(saved[2]["name"], JSONValue("Центр-2"));
  EXPECT_EQ(saved[2]["id"], JSONValue(7)) << "the server's own members stay";
  EXPECT_EQ(saved[2]["speed"], JSONValue(20));
  EXPECT_EQ(saved[2]["color"], JSONValue("#222222"));

  // A new zone has no listed record and is appended after all the server's zones.
  const JSONArray added = zonesAfterSave(answer, JSONValue(), zone("Север"));
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[3], zone("Север"));
  // Only zone id 7 is removed; the other Центр, id 8, stays.
  EXPECT_EQ(JSONValue(zonesAfterDelete(answer, listed)),
            JSONValue::array({zone("Север"), zone("Центр", JSONValue::object({{"id", 8}}))}));
}

// Zones without ids, two of one name: each is known by its place in the list the screen read, and a write is
// refused once the server's list is no longer that list (or the zone is gone), instead of touching the wrong one.
TEST(EditorRules, ZonesWithoutIdsAreKnownByTheirPlaceInTheListRead) {
  const JSONValue first = zone("Центр", JSONValue::object({{"color", "#111111"}}));
  const JSONValue second = zone("Центр", JSONValue::object({{"color", "#222222"}}));
  const JSONArray read{zone("Север"), first, second};
  const JSONValue answer = JSONValue::object({{"zones", read}});
  const JSONValue body = JSONValue::object({{"name", "Центр"}, {"color", "#333333"}});

  // Position 2 of the list read points to the second Центр, so only that one takes the body. The
  // first, identical apart from its colour, is untouched.
  const JSONArray edited = zonesAfterSave(answer, second, body, ListedRecord{read, 2});
  EXPECT_EQ(JSONValue(edited), JSONValue::array({zone("Север"), first, zone("Центр", body)}));
  // The place picks out the first Центр for deletion even though another zone has the same name.
  EXPECT_EQ(JSONValue(zonesAfterDelete(answer, first, ListedRecord{read, 1})),
            JSONValue::array({zone("Север"), second}));
  // Without a place, deletion removes the zone equal to the record.
  EXPECT_EQ(JSONValue(zonesAfterDelete(answer, second)), JSONValue::array({zone("Север"), first}))
      << "without a place, the zone equal to the record";

  // Returns the message of a thrown DorvikError, or "" when the write goes through.
  const auto refusal = [](const std::function<void()>& write) {
    try {
      write();
    } catch (const DorvikError& error) {
      return error.message();
    }
    return std::string();
  };
  // This list lacks Север, so it no longer matches the list read and any positioned write is
  // refused.
  const JSONValue changed = JSONValue::object({{"zones", JSONArray{first, second}}});
  EXPECT_EQ(refusal([&] { zonesAfterDelete(changed, first, ListedRecord{read, 1}); }), kZonesChanged);
  EXPECT_EQ(refusal([&] { zonesAfterSave(changed, second, body, ListedRecord{read, 2}); }), kZonesChanged);
  // The list is unchanged, but position 2 holds the second zone, not the record given, so the
  // write is refused.
  EXPECT_EQ(refusal([&] {
              zonesAfterSave(answer, first, body, ListedRecord{read, 2});
            }),
            kZonesChanged)
      << "the listed place holds another zone";
  // An answer with no zones cannot contain the record, and a record whose id 9 is absent is
  // refused the same way.
  EXPECT_EQ(refusal([&] { zonesAfterDelete(JSONValue::object({}), zone("Юг")); }), kZonesChanged);
  EXPECT_EQ(refusal([&] { zonesAfterSave(answer, zone("Юг", JSONValue::object({{"id", 9}})), body); }), kZonesChanged);
  // A new zone ignores both the place and the changed list, and is appended to whatever the server
  // returned.
  EXPECT_EQ(refusal([&] {
              zonesAfterSave(changed, JSONValue(), body, ListedRecord{read, 0});
            }),
            "")
      << "a new zone is appended to whatever the server holds";

  // After a refusal the sheet finds its zone again in the list read: the one equal to it, or the one of its id.
  const JSONValue withId = zone("Юг", JSONValue::object({{"id", 9}}));
  // Each case is a list, a record, and where it should be found. The second case matches by id 9
  // despite the renamed zone. Two equal zones is ambiguous and gives nullopt, and so does a list
  // without the record.
  const std::tuple<JSONArray, JSONValue, std::optional<std::size_t>> found[] = {
      {{first, second}, second, 1}, {{second, withId}, zone("Юг-2", JSONValue::object({{"id", 9}})), 1},
      {{first, first}, first, std::nullopt}, {{second}, first, std::nullopt}};
  for (const auto& [list, record, at] : found) {
    const std::optional<ListedRecord> listed = relistedZone(list, record);
    // A match also carries the list it was found in, for use by the next positioned write.
    EXPECT_EQ(listed ? std::optional(listed->position) : std::nullopt, at) << record.json();
    if (listed) {
      EXPECT_EQ(JSONValue(listed->list), JSONValue(list));
    }
  }
}

// Every record path goes through the one id encoder: letters, marks and digits of any script stay, everything
// else (a hyphen included) is escaped, so a record reaches the server in the form every other screen sends.
// A row gone while its lookup ran (the list shorter, or empty) takes nothing, and nothing past the list is read.
TEST(EditorRules, ALookupWhoseRowIsGoneAppliesNowhere) {
  const JSONValue row = JSONValue::object({{"address", "Арбат, 1"}});
  // One row at index 0 with the same address applies. Index 1 with one row, or any index with no
  // rows, does not, and nothing beyond the list is read.
  const std::tuple<std::vector<JSONValue>, std::size_t, bool> cases[] = {
      {{row}, 0, true}, {{row}, 1, false}, {{}, 0, false}};
  for (const auto& [rows, index, applies] : cases)
    EXPECT_EQ(lookupApplies(rows, index, "Арбат, 1", JSONValue(), JSONValue()), applies) << rows.size() << index;
}

TEST(EditorRules, RecordPathsEncodeTheIdentifierWithTheOneIdEncoder) {
  // Letters and digits of any script stay as they are. Hyphen, space, slash, "?", "#" and "%" are
  // percent-escaped, and dots are escaped too, so ".." never stands as a path segment.
  const std::pair<const char*, const char*> ids[] = {
      {"a-1", "/admin/couriers/a%2D1"},       {"doc 1/2", "/admin/couriers/doc%201%2F2"},
      {"a?b#c", "/admin/couriers/a%3Fb%23c"}, {"50%", "/admin/couriers/50%25"},
      {"Ёж", "/admin/couriers/Ёж"},           {"..", "/admin/couriers/%2E%2E"},
  };
  for (const auto& [id, path] : ids)
    EXPECT_EQ(recordPath("/admin/couriers", JSONValue::object({{"id", id}})), path) << id;
  // A numeric id is written without a decimal part.
  EXPECT_EQ(recordPath("/admin/couriers", JSONValue::object({{"id", 12}})), "/admin/couriers/12");
}

TEST(UploadFiles, SizeLimitMimeTypesAndDisplayName) {
  // g_mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
  // literal.
  char folder[] = "/tmp/dorvik-upload-XXXXXX";
  ASSERT_NE(g_mkdtemp(folder), nullptr);
  const std::filesystem::path dir = folder;
  // Writes a file of size bytes of 'x' into the temporary folder and returns its path.
  auto write = [&](const std::string& name, std::size_t size) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
    return (dir / name).string();
  };
  // A file of exactly kUploadLimit bytes is accepted, and its MIME type comes from the .pdf
  // extension.
  const JSONValue exact = attachmentOf(write("Договор.pdf", static_cast<std::size_t>(kUploadLimit)));
  EXPECT_EQ(exact["name"], JSONValue("Договор.pdf"));
  EXPECT_EQ(exact["mime"], JSONValue("application/pdf"));
  // Base64 turns every started group of 3 bytes into 4 characters: 3 bytes give 4 characters, 4
  // bytes give 8.
  EXPECT_EQ(exact["dataBase64"].string().size(), (static_cast<std::size_t>(kUploadLimit) + 2) / 3 * 4);
  try {
    // One byte over the limit must throw; if it returns instead, the test is marked failed.
    attachmentOf(write("big.pdf", static_cast<std::size_t>(kUploadLimit) + 1));
    ADD_FAILURE() << "accepted";
  } catch (const DorvikError& e) {
    EXPECT_EQ(e.message(), "Файл должен быть не больше 8 МБ.");
  }
  // An unknown extension, no extension at all, or a name ending in a bare dot all fall back to
  // application/octet-stream; known extensions match regardless of case.
  EXPECT_EQ(attachmentOf(write("notes.zzqq", 3))["mime"], JSONValue("application/octet-stream"));
  EXPECT_EQ(attachmentOf(write("Makefile", 3))["mime"], JSONValue("application/octet-stream"));
  EXPECT_EQ(mimeForName("photo.JPG"), "image/jpeg");
  EXPECT_EQ(mimeForName("a.txt"), "text/plain");
  EXPECT_EQ(mimeForName("archive."), "application/octet-stream");
  // The temporary folder and its files are removed once the checks are done.
  std::filesystem::remove_all(dir);
}

TEST_F(Editor, PrepareFillsTheWorkingCopyAndLoadsAnExistingDocument) {
  // A new courier's working copy starts from newRecord. Nothing is sent, and delete is hidden for
  // a record not yet saved.
  auto courier = editor(PanelPage::vehicles, JSONValue());
  EXPECT_EQ((*courier->value())["role"], JSONValue("courier"));
  EXPECT_EQ(courier->roleChoice(), 0u);
  EXPECT_FALSE(courier->showsDelete());
  EXPECT_TRUE(fake.calls.empty());

  // Listed phones and address rows are copied into the editor's own parts at prepare.
  auto client = editor(PanelPage::clients,
                       JSONValue::object({{"id", "c1"},
                                          {"phones", JSONValue::array({"1", "2"})},
                                          {"addresses", JSONValue::array({JSONValue::object({{"address", "A"}})})}}));
  EXPECT_EQ(client->phones(), "1, 2");
  ASSERT_EQ(client->clientAddresses().size(), 1u);
  // A row added next to existing ones is not primary; in an empty list the first added row becomes
  // primary with an empty address.
  client->addClientAddress();
  EXPECT_EQ((*client->clientAddresses()[1])["isPrimary"], JSONValue(false));
  auto fresh = editor(PanelPage::clients, JSONValue());
  fresh->addClientAddress();
  fresh->addClientAddress();
  EXPECT_EQ(*fresh->clientAddresses()[0], JSONValue::object({{"address", ""}, {"isPrimary", true}}));
  EXPECT_EQ((*fresh->clientAddresses()[1])["isPrimary"], JSONValue(false));

  // hasFile and fileName are enough to offer removal and show the name before the full document
  // arrives.
  const JSONValue listed =
      JSONValue::object({{"id", "doc/1"}, {"title", "Правила"}, {"hasFile", true}, {"fileName", "r.pdf"}});
  auto document = editor(PanelPage::documents, listed);
  // prepare fetches the whole document at its encoded path, where the slash becomes %2F.
  ASSERT_EQ(fake.log(), std::vector<std::string>{"GET /admin/documents/doc%2F1"});
  EXPECT_TRUE(document->showsRemoveAttachment());
  EXPECT_EQ(document->attachmentName(), "r.pdf");
  // The fetched members, such as body, are merged into the working copy once the request
  // completes.
  FakeGateway::finish(fake.last(), JSONValue::object({{"id", "doc/1"}, {"title", "Правила"}, {"body", "Текст"}}));
  ASSERT_TRUE(spinUntil([&] { return (*document->value())["body"] == JSONValue("Текст"); }));

  auto failed = editor(PanelPage::documents, listed);
  // A failed load shows the server's message and leaves the working copy as the listed record.
  FakeGateway::fail(fake.last(), "Документ не найден.", 404);
  ASSERT_TRUE(spinUntil([&] { return failed->issue().has_value(); }));
  EXPECT_EQ(*failed->issue(), "Документ не найден.");
  EXPECT_EQ(*failed->value(), listed);
}

// A refused file's message goes once a file is taken.
TEST_F(Editor, AFileTakenWithdrawsTheRefusalOfTheFileBefore) {
  char folder[] = "/tmp/dorvik-attach-XXXXXX";
  ASSERT_NE(g_mkdtemp(folder), nullptr);
  const std::filesystem::path dir = folder;
  // One byte over the limit, so the first attach is refused.
  std::ofstream(dir / "big.pdf", std::ios::binary) << std::string(static_cast<std::size_t>(kUploadLimit) + 1, 'x');
  std::ofstream(dir / "a.pdf", std::ios::binary) << "%PDF";
  auto document = editor(PanelPage::documents, JSONValue());
  document->attach((dir / "big.pdf").string());
  EXPECT_EQ(document->issue(), "Файл должен быть не больше 8 МБ.");
  // Taking an acceptable file clears the earlier refusal and replaces the shown name.
  document->attach((dir / "a.pdf").string());
  EXPECT_EQ(document->issue(), std::nullopt);
  EXPECT_EQ(document->attachmentName(), "a.pdf");
  std::filesystem::remove_all(dir);
}

TEST_F(Editor, SavesAndDeletesThroughThePagesRequestsThenRefreshAndClose) {
  // A new client is posted to the page's collection path, with its phones text sent as an array.
  auto created = editor(PanelPage::clients, JSONValue());
  created->value()->set("name", "Зёрна");
  created->setPhones("+7 900");
  created->save();
  ASSERT_EQ(fake.log(), std::vector<std::string>{"POST /panel/clients"});
  EXPECT_EQ((*fake.last()->body)["phones"], JSONValue::array({"+7 900"}));
  // saving and footerBusy stay true until the request completes, which is what makes the second
  // save a no-op.
  EXPECT_TRUE(created->saving());
  EXPECT_TRUE(created->footerBusy());
  created->save();  // busy: nothing more is sent
  EXPECT_EQ(fake.calls.size(), 1u);
  FakeGateway::finish(fake.last(), JSONValue::object({}));
  // Success closes the sheet and runs the refresh once, after the one POST.
  ASSERT_TRUE(spinUntil([&] { return dismissed == 1; }));
  EXPECT_EQ(refreshed, std::vector<std::size_t>{1});
  EXPECT_FALSE(created->saving());

  // An existing record is changed at its encoded path; a failure keeps the sheet with its message.
  auto changed = editor(PanelPage::companies, JSONValue::object({{"id", "ООО-1"}, {"name", "Север"}}));
  changed->save();
  EXPECT_EQ(fake.last()->method + " " + fake.last()->path, "PATCH /staff/companies/ООО%2D1");
  // A failed change keeps the sheet open with the server's message; dismissed does not move.
  FakeGateway::fail(fake.last(), "Компания не найдена.", 404);
  ASSERT_TRUE(spinUntil([&] { return !changed->saving(); }));
  EXPECT_EQ(changed->issue(), "Компания не найдена.");
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(changed->showsDelete()) << "companies are never deleted here";

  // Delete: one busy state with save, so a second press sends nothing.
  auto removed = editor(PanelPage::vehicles, JSONValue::object({{"id", "k-1"}, {"role", "courier"}}));
  EXPECT_TRUE(removed->canDelete());
  removed->remove();
  removed->remove();
  removed->save();
  EXPECT_EQ(fake.last()->method + " " + fake.last()->path, "DELETE /admin/couriers/k%2D1");
  EXPECT_FALSE(fake.last()->body);
  // Delete is unavailable while the delete is running.
  EXPECT_FALSE(removed->canDelete());
  EXPECT_TRUE(removed->footerBusy());
  const std::size_t sent = fake.calls.size();
  FakeGateway::finish(fake.last(), JSONValue::object({}));
  ASSERT_TRUE(spinUntil([&] { return dismissed == 2; }));
  // After the delete completes, the refresh runs without sending any further request through the
  // fake.
  EXPECT_EQ(fake.calls.size(), sent);

  // The demo and an offline workspace keep the save busy (but for addresses offline).
  fake.canWrite = false;
  EXPECT_TRUE(editor(PanelPage::zones, JSONValue())->footerBusy());
  EXPECT_FALSE(editor(PanelPage::addresses, JSONValue())->footerBusy());
  fake.preview = true;
  EXPECT_TRUE(editor(PanelPage::addresses, JSONValue())->footerBusy());
}

TEST_F(Editor, ZonesAreReadAndWrittenWholeThenTheReferenceDataReloadsBeforeTheList) {
  // Every GET is answered with two zones and every other call with an empty object, so each
  // request completes without a manual finish.
  fake.autoAnswer = [](const FakeCall& call) -> std::optional<JSONValue> {
    if (call.method == "GET")
      return JSONValue::object(
          {{"zones", JSONValue::array({zone("Центр", JSONValue::object({{"id", 1}})), zone("Юг")})}});
    return JSONValue::object({});
  };
  // The zone starts with a single vertex, so the first save is refused locally and sends nothing.
  auto area = editor(
      PanelPage::zones,
      zone("Центр", JSONValue::object({{"id", 1}, {"points", JSONValue::array({JSONValue::array({55.7, 37.5})})}})));
  ASSERT_EQ(area->polygon().size(), 1u);
  area->save();
  EXPECT_EQ(area->issue(), "У зоны должно быть минимум три вершины.");
  EXPECT_TRUE(fake.calls.empty());
  // The vertex pins are not movable, so selecting and moving them leaves the boundary unchanged.
  area->onMapInteraction(MapInteraction::select("0", false));
  area->onMapInteraction(MapInteraction::move("0", {55, 37}));
  EXPECT_EQ(area->polygon().size(), 1u) << "only added vertices change the boundary";
  // Three vertices are added and one is undone, which gives 1 + 3 - 1 = 3 vertices.
  area->onMapInteraction(MapInteraction::addVertex({55.8, 37.6}));
  area->onMapInteraction(MapInteraction::addVertex({55.9, 37.9}));
  area->onMapInteraction(MapInteraction::addVertex({55.1, 37.1}));
  area->undoVertex();
  ASSERT_EQ(area->polygon().size(), 3u);
  area->value()->set("name", "Центр-2");
  area->save();
  ASSERT_TRUE(spinUntil([&] { return dismissed == 1; }));
  // A zone save reads the whole list, writes it back whole, then reloads reference data; the list
  // refresh follows as the fourth step, after three calls.
  EXPECT_EQ(fake.log(), (std::vector<std::string>{"GET /panel/zones", "PUT /panel/zones", "refreshReferenceData"}));
  EXPECT_EQ(refreshed, std::vector<std::size_t>{3}) << "the list reloads after the reference data";
  // The other zone is written first and the edited one last, keeping its server id 1 and carrying
  // the three new points.
  const JSONValue& written = (*fake.of("PUT")[0]->body)["zones"];
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.at(0)["name"], JSONValue("Юг"));
  EXPECT_EQ(written.at(1)["name"], JSONValue("Центр-2"));
  EXPECT_EQ(written.at(1)["id"], JSONValue(1));
  EXPECT_EQ(written.at(1)["points"].size(), 3u);

  fake.calls.clear();
  // Юг has no id and is found by equality, so the written list keeps only Центр.
  auto removed = editor(PanelPage::zones, zone("Юг"));
  removed->remove();
  ASSERT_TRUE(spinUntil([&] { return dismissed == 2; }));
  EXPECT_EQ(fake.log(), (std::vector<std::string>{"GET /panel/zones", "PUT /panel/zones", "refreshReferenceData"}));
  EXPECT_EQ((*fake.of("PUT")[0]->body)["zones"], JSONValue::array({zone("Центр", JSONValue::object({{"id", 1}}))}));

  // A failed read writes nothing.
  fake.calls.clear();
  // With no automatic answer, the GET waits until the test fails it.
  fake.autoAnswer = nullptr;
  auto failing = editor(PanelPage::zones, zone("Юг"));
  failing->remove();
  // The read fails with status 0; no PUT follows and the failure's message becomes the issue.
  FakeGateway::fail(fake.last(), "Нет связи.", 0);
  ASSERT_TRUE(spinUntil([&] { return !failing->saving(); }));
  EXPECT_EQ(fake.log(), std::vector<std::string>{"GET /panel/zones"});
  EXPECT_EQ(failing->issue(), "Нет связи.");
}

// A save whose answer was lost may have stored the record: the editor says so (retyping it would make a second
// one), and the list is read again until a read reaches the server. A read that failed stored nothing.
TEST_F(Editor, ASaveWhoseAnswerWasLostSaysSoAndTheListFollowsTheConnection) {
  // A client list screen follows the server; its first GET is answered with an empty list.
  auto clients = DataScreenController::create(PanelPage::clients, fake.gateway());
  clients->follow();
  ASSERT_TRUE(spinUntil([&] { return fake.of("GET").size() == 1; }));
  FakeGateway::finish(fake.last(), JSONValue::object({{"clients", JSONArray{}}}));
  auto created = editor(PanelPage::clients, JSONValue());
  // When a save's outcome is unknown, the list is told to reload every 20 ms until a read reaches
  // the server.
  created->onOutcomeUnknown([&] { clients->reloadWhenOnline(20ms); });
  created->value()->set("name", "Кофейня «Зёрна»");
  created->save();
  ASSERT_EQ(fake.last()->method, "POST");
  // The POST is ended by hand with a lost-connection transport error, and the gateway is put
  // offline.
  fake.last()->failure = std::make_exception_ptr(TransportError(TransportError::Code::NetworkConnectionLost));
  fake.last()->done = true;
  fake.offline = true;
  ASSERT_TRUE(spinUntil([&] { return !created->saving(); }));
  // The issue is the connection message followed by kMaybeSaved, and the sheet stays open.
  EXPECT_EQ(created->issue(), std::string("Соединение с сервером прервалось. ") + kMaybeSaved);
  EXPECT_EQ(dismissed, 0) << "the sheet keeps what was typed";

  // Still offline: the saved copy answers and the list is asked for again; then the server answers.
  ASSERT_TRUE(spinUntil([&] { return fake.of("GET").size() == 2; }));
  FakeGateway::finish(fake.last(), JSONValue::object({{"clients", JSONArray{}}}));
  ASSERT_TRUE(spinUntil([&] { return fake.of("GET").size() == 3; }));
  // Once online again, the third read succeeds and the reloads stop; the 100 ms wait shows that no
  // fourth GET is sent.
  fake.offline = false;
  FakeGateway::finish(
      fake.last(),
      JSONValue::object(
          {{"clients", JSONValue::array({JSONValue::object({{"id", "cli-1"}, {"name", "Кофейня «Зёрна»"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return clients->rows().size() == 1; }));
  spinFor(100ms);
  EXPECT_EQ(fake.of("GET").size(), 3u) << "online again: no more reads";

  // A second «Сохранить» reads the list before anything goes out again. The record is not there: the user is asked,
  // and only the resend agreed to posts it.
  created->save();
  ASSERT_EQ(fake.last()->method + " " + fake.last()->path, "GET /panel/clients");
  FakeGateway::finish(fake.last(), JSONValue::object({{"clients", JSONArray{}}}));
  ASSERT_TRUE(spinUntil([&] { return resendQuestions == 1 && !created->saving(); }));
  EXPECT_EQ(fake.of("POST").size(), 1u);
  // Only the agreed resend posts again; that POST then times out, so the outcome is unknown once
  // more.
  created->resend();
  ASSERT_EQ(fake.of("POST").size(), 2u);
  fake.last()->failure = std::make_exception_ptr(TransportError(TransportError::Code::TimedOut));
  fake.last()->done = true;
  ASSERT_TRUE(spinUntil([&] { return !created->saving(); }));
  // Lost again, and this time stored: the list holds it, and the note typed since goes to that record.
  created->value()->set("note", "Вход со двора");
  // This time the list read holds the client, so the note goes out as a PATCH to that record's
  // encoded path and no new POST is sent.
  created->save();
  FakeGateway::finish(fake.last(), JSONValue::object({{"clients", JSONValue::array({JSONValue::object(
                                                                      {{"id", "cli-1"}, {"name", "Кофейня «Зёрна»"}})})}}));
  ASSERT_TRUE(spinUntil([&] { return fake.last()->method == "PATCH"; }));
  EXPECT_EQ(fake.last()->path, "/panel/clients/cli%2D1");
  EXPECT_EQ((*fake.last()->body)["note"], JSONValue("Вход со двора"));
  FakeGateway::finish(fake.last(), JSONValue::object({}));
  ASSERT_TRUE(spinUntil([&] { return dismissed == 1; }));
  EXPECT_EQ(fake.of("POST").size(), 2u);

  // A zone save whose list could not be read wrote nothing, and says what failed.
  auto zoneEditor = editor(PanelPage::zones, zone("Юг", JSONValue::object({{"id", "z1"}})));
  for (MapPoint point : {MapPoint{55.7, 37.5}, MapPoint{55.8, 37.6}, MapPoint{55.7, 37.7}})
    zoneEditor->addVertex(point);
  zoneEditor->save();
  fake.last()->failure = std::make_exception_ptr(TransportError(TransportError::Code::TimedOut));
  fake.last()->done = true;
  ASSERT_TRUE(spinUntil([&] { return !zoneEditor->saving(); }));
  // The timeout's message is shown and no PUT is sent.
  EXPECT_EQ(zoneEditor->issue(), "Сервер не ответил вовремя.");
}

// After a lost create, «Сохранить» finds the client the server stored in its own form and sends nothing again; one
// that differs in a letter or a phone is another record, and the user is asked.
TEST_F(Editor, ASaveAfterALostCreateFindsTheRecordTheServerNormalised) {
  // Each case is a stored name, a stored phone, and whether they match what was typed. One case
  // differs only in ё against е, another only in the last digit of the phone.
  const std::tuple<const char*, const char*, bool> cases[] = {{"Кофейня «Зёрна»", "+79001234567", true},
                                                              {"Кофейня «Зерна»", "+79001234567", false},
                                                              {"Кофейня «Зёрна»", "+79001234568", false}};
  for (const auto& [name, phone, stored] : cases) {
    SCOPED_TRACE(std::string(name) + " " + phone);
    fake.calls.clear();
    dismissed = resendQuestions = 0;
    auto created = editor(PanelPage::clients, JSONValue());
    // The typed name has extra spaces, and the phones are written as "8 (...)" and "+7 ...". The
    // first case shows these match the server's "+79001234567" and "74951112233" forms.
    created->value()->set("name", "  Кофейня   «Зёрна» ");
    created->setPhones("8 (900) 123-45-67, +7 495 111-22-33");
    created->save();
    fake.last()->failure = std::make_exception_ptr(TransportError(TransportError::Code::TimedOut));
    fake.last()->done = true;
    ASSERT_TRUE(spinUntil([&] { return !created->saving(); }));
    // The second save after the timed-out POST reads the list before sending anything.
    created->save();
    ASSERT_EQ(fake.log(), (std::vector<std::string>{"POST /panel/clients", "GET /panel/clients"}));
    const JSONValue listed =
        JSONValue::object({{"id", "cli-7"}, {"name", name}, {"phones", JSONValue::array({phone, "74951112233"})}});
    FakeGateway::finish(fake.last(), JSONValue::object({{"clients", JSONValue::array({listed})}}));
    // Waits until the editor has either closed on a match or asked about resending.
    ASSERT_TRUE(spinUntil([&] { return dismissed + resendQuestions > 0 && !created->saving(); }));
    EXPECT_EQ(dismissed, stored ? 1 : 0);
    EXPECT_EQ(fake.of("POST").size(), 1u) << "nothing goes out again before the user says so";
  }
}

TEST_F(Editor, AddressesGoToTheAddressMemoryWithinRange) {
  auto address = editor(PanelPage::addresses, JSONValue());
  address->value()->set("address", "Москва, Тверская, 6");
  // "90,5" is read as 90.5, which is past the latitude bound, so the save is refused locally and
  // nothing is sent.
  address->value()->set("lat", "90,5");
  address->value()->set("lon", "-180");
  address->save();
  ASSERT_TRUE(spinUntil([&] { return !address->saving(); }));
  EXPECT_EQ(address->issue(), "Координаты вне диапазона.");
  EXPECT_TRUE(fake.calls.empty());
  // At 90 the save goes to the address memory with [lat, lon]; the longitude -180 sits on its
  // bound and is accepted.
  address->value()->set("lat", "90");
  address->save();
  ASSERT_TRUE(spinUntil([&] { return dismissed == 1; }));
  ASSERT_EQ(fake.log(), std::vector<std::string>{"remember Москва, Тверская, 6"});
  EXPECT_EQ(*fake.last()->body, JSONValue::array({90, -180}));
}

TEST_F(Editor, LookupWritesCoordinatesOnlyIntoTheUnchangedRow) {
  auto client =
      editor(PanelPage::clients,
             JSONValue::object({{"id", "c1"},
                                {"addresses", JSONValue::array({JSONValue::object({{"address", "Тверская, 6"}}),
                                                                JSONValue::object({{"address", "Арбат, 1"}})})}}));
  // The found coordinates carry lat as a number and lon as a string; the qc value decides whether
  // they are applied.
  auto found = [](const char* qc) {
    return JSONValue::object({{"found", JSONValue::object({{"lat", 55.76}, {"lon", "37.61"}, {"qc", qc}})}});
  };
  // The rows learn of every lookup's end (their «Ищем координаты…» and disabled buttons go): the last word to them
  // finds no lookup running.
  bool toldRunning = false;
  // Records whether a lookup still counts as running when each lookup event fires.
  connections.push_back(client->observe([&](RecordEditorController::Change change) {
    if (change == RecordEditorController::Change::lookup) toldRunning = client->lookupIndex().has_value();
  }));
  // A lookup has ended when no index is set and the last lookup event also saw none running.
  auto ended = [&] { return spinUntil([&] { return !client->lookupIndex(); }) && !toldRunning; };

  // While a lookup runs, its row index is set and the address rows cannot be changed.
  client->lookup(0);
  EXPECT_EQ(client->lookupIndex(), 0u);
  EXPECT_FALSE(client->canChangeAddresses());
  // A second lookup started while one runs is ignored; only the first is sent.
  client->lookup(1);  // one at a time
  ASSERT_EQ(fake.log(), std::vector<std::string>{"lookup Тверская, 6"});
  FakeGateway::finish(fake.last(), found("0"));
  ASSERT_TRUE(ended());
  EXPECT_EQ((*client->clientAddresses()[0])["lat"], JSONValue(55.76));
  // The coordinates are stored as the lookup returned them, with no conversion.
  EXPECT_EQ((*client->clientAddresses()[0])["lon"], JSONValue("37.61")) << "as the lookup returns it";
  EXPECT_FALSE(client->issue());

  client->lookup(1);
  // The row's address no longer matches the one looked up, so the result is dropped without a
  // message.
  client->clientAddresses()[1]->set("address", "Арбат, 10");  // edited meanwhile
  FakeGateway::finish(fake.last(), found("0"));
  ASSERT_TRUE(ended());
  EXPECT_TRUE((*client->clientAddresses()[1])["lat"].isNull());
  EXPECT_FALSE(client->issue());

  client->lookup(1);
  // A qc of "1" writes nothing and asks for the address to be entered by hand.
  FakeGateway::finish(fake.last(), found("1"));
  ASSERT_TRUE(ended());
  EXPECT_EQ(client->issue(), "Адрес нужно уточнить вручную.");
  EXPECT_TRUE((*client->clientAddresses()[1])["lat"].isNull());

  client->lookup(1);
  // Stopping ends the lookup with its own message and unlocks the rows, so the row can then be
  // removed.
  client->stopLookup();
  ASSERT_TRUE(ended());
  EXPECT_EQ(client->issue(), "Поиск остановлен.");
  EXPECT_TRUE(client->canChangeAddresses());
  client->removeClientAddress(1);
  EXPECT_EQ(client->clientAddresses().size(), 1u);
}
