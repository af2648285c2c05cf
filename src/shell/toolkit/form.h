// Form tables of the editors and the check that turns an edited object into the object that is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/json/json_value.h"

namespace dorvik {

struct FieldSpec {
  enum class Kind { text, number, toggle, secret, longText };

  std::string key;
  std::string title;
  Kind kind = Kind::text;
  bool required = false;

  const std::string& id() const { return key; }
};

// What an input row reads and writes over the edited object (the widgets bind through these).
namespace ValueFields {
// The text a text, number, secret or long-text row shows.
std::string text(const JSONValue& value, const FieldSpec& field);
// Stores typed text under the field's key; every other member is kept.
void setText(JSONValue& value, const FieldSpec& field, std::string text);
// The state a toggle row shows.
bool flag(const JSONValue& value, const FieldSpec& field);
void setFlag(JSONValue& value, const FieldSpec& field, bool on);
// True when the two objects hold the same entry for the field: the same text, or for a number field the same
// number ("25,5" and 25.5).
bool sameEntry(const JSONValue& a, const JSONValue& b, const FieldSpec& field);
// A form over data that keeps arriving: `edited` is what the rows hold, `shown` what the source gave when they
// were last filled, `fresh` what it gives now. A field the user left as shown takes the fresh member; one the user
// changed keeps the entry. Returns the keys whose rows must show a new value.
std::vector<std::string> follow(JSONValue& edited, const JSONValue& shown, const JSONValue& fresh,
                                const std::vector<FieldSpec>& fields);
}  // namespace ValueFields

// A failed check of one field: its message, and the key of the field, so that the form shows the message beside
// that field (and the editor, as every failure, in its issue line).
struct FieldIssue {
  std::string key;
  std::string message;
};
class FieldError : public DorvikError {
 public:
  FieldError(std::string key, std::string message) : DorvikError(message), issue_{std::move(key), std::move(message)} {}
  const FieldIssue& issue() const noexcept { return issue_; }

 private:
  FieldIssue issue_;
};

// The formats of text fields that hold one, as the server takes them. An empty text is none of them: whether a
// field may stay empty is its table's `required`.
// A colour "#RRGGBB": the number sign and six hexadecimal digits.
bool isColour(std::string_view text);
inline constexpr const char* kColourFormat = "Укажите цвет в виде #RRGGBB: решётка и шесть цифр 0–9 или букв A–F.";
// A time of day "ЧЧ:ММ", two digits each, from 00:00 to 23:59.
bool isClockTime(std::string_view text);
inline constexpr const char* kClockFormat = "Время должно быть в формате ЧЧ:ММ.";
// A login has no blank in it (a space, a tab, a line break), at its ends included.
bool hasBlank(std::string_view text);
inline constexpr const char* kLoginBlank = "Логин не должен содержать пробелов.";

// The object to send: one member per field, converted by kind; keys outside the table are dropped; an empty
// secret is left out. Throws FieldError (status 0) with the first failing field's message. `patch` does not
// change the outcome.
JSONValue validated(const JSONValue& value, const std::vector<FieldSpec>& fields, bool patch);

}  // namespace dorvik
