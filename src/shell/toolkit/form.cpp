/*
 * Binds form rows to members of an edited JSON object, checks the text formats the server takes,
 * and builds the object that is sent. ValueFields reads and writes one member per field by its
 * key. sameEntry decides whether two objects agree on a field, and follow relies on it to carry
 * fresh values into rows the user left alone. validated walks the field table in order, converts
 * each member by kind and throws FieldError at the first field that fails.
 */
#include "shell/toolkit/form.h"

#include <glib.h>

#include <cmath>

#include "core/base/errors.h"
#include "core/base/text.h"

namespace dorvik {

namespace ValueFields {
std::string text(const JSONValue& value, const FieldSpec& field) { return value[field.key].string(); }
void setText(JSONValue& value, const FieldSpec& field, std::string text) {
  value.set(field.key, JSONValue(std::move(text)));
}
bool flag(const JSONValue& value, const FieldSpec& field) { return value[field.key].boolValue(); }
void setFlag(JSONValue& value, const FieldSpec& field, bool on) { value.set(field.key, JSONValue(on)); }

// A toggle compares its booleans. Other kinds compare text first. A number field whose texts
// differ still counts as the same when both parse to equal doubles, and never when either fails to
// parse.
bool sameEntry(const JSONValue& a, const JSONValue& b, const FieldSpec& field) {
  if (field.kind == FieldSpec::Kind::toggle) return flag(a, field) == flag(b, field);
  if (text(a, field) == text(b, field)) return true;
  if (field.kind != FieldSpec::Kind::number) return false;
  std::optional<double> x = a[field.key].doubleValue(), y = b[field.key].doubleValue();
  return x && y && *x == *y;
}

std::vector<std::string> follow(JSONValue& edited, const JSONValue& shown, const JSONValue& fresh,
                                const std::vector<FieldSpec>& fields) {
  std::vector<std::string> changed;
  for (const FieldSpec& field : fields) {
    // A field moves only when the user left it as shown and the fresh value differs. For example,
    // with shown 5 and fresh 7, an edited 5 becomes 7 and its key is returned, while an edited 6
    // is kept.
    if (!sameEntry(edited, shown, field) || sameEntry(edited, fresh, field)) continue;
    edited.set(field.key, fresh[field.key]);
    changed.push_back(field.key);
  }
  return changed;
}
}  // namespace ValueFields

bool isColour(std::string_view text) {
  return text.size() == 7 && text[0] == '#' &&
         text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string_view::npos;
}

bool isClockTime(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() != 5 || text[2] != ':') return false;
  if (!digit(text[0]) || !digit(text[1]) || !digit(text[3]) || !digit(text[4])) return false;
  // Hours are checked as a number up to 23. Minutes need only their tens digit to be at most 5, so
  // "23:59" passes and "24:00" and "12:60" fail.
  return (text[0] - '0') * 10 + (text[1] - '0') <= 23 && text[3] <= '5';
}

bool hasBlank(std::string_view text) {
  // Every space Unicode knows (a no-break space pasted from a document too), tabs and line breaks.
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(text.data() + text.size() - at));
    // glib returns -1 or -2 for invalid or cut-off UTF-8. The scan stops there and reports no
    // blank, even if one would follow.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    // isspace covers tabs and line breaks. The separator class catches spaces such as the no-break
    // space.
    if (g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR) return true;
  }
  return false;
}

JSONValue validated(const JSONValue& value, const std::vector<FieldSpec>& fields, bool /*patch*/) {
  JSONValue result = JSONValue::object({});
  for (const FieldSpec& field : fields) {
    const JSONValue& v = value[field.key];
    std::string text = v.string();
    // The check uses trimmed text, so a required field holding only blanks fails. It comes before
    // the kind is looked at.
    if (field.required && trimmed(text).empty()) throw FieldError(field.key, "Заполните поле «" + field.title + "».");
    switch (field.kind) {
      case FieldSpec::Kind::secret:
        // The sent object carries this member only when something was typed.
        if (!text.empty()) result.set(field.key, JSONValue(std::move(text)));
        break;
      case FieldSpec::Kind::toggle:
        result.set(field.key, JSONValue(v.boolValue()));
        break;
      case FieldSpec::Kind::number: {
        if (text.empty()) {
          // An empty number is sent as null rather than left out, so the member goes out cleared.
          result.set(field.key, JSONValue());
          break;
        }
        std::optional<double> number = v.doubleValue();
        // Infinities and NaN are refused along with unparsable text, since JSON has no form for
        // them.
        if (!number || !std::isfinite(*number)) throw FieldError(field.key, "«" + field.title + "» должно быть числом.");
        result.set(field.key, JSONValue(*number));
        break;
      }
      case FieldSpec::Kind::text:
      case FieldSpec::Kind::longText:
        result.set(field.key, JSONValue(std::move(text)));
        break;
    }
  }
  return result;
}

}  // namespace dorvik
