#include "shell/toolkit/create_guard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/base/text.h"

namespace dorvik {

namespace {

// The texts a server plainly normalises, and how: a phone number put in its own form, a login or e-mail address
// stored in one letter case.
bool isPhoneKey(std::string_view key) { return foldedText(key).find("phone") != std::string::npos; }

bool isCaseBlindKey(std::string_view key) {
  const std::string folded = foldedText(key);
  return folded.find("login") != std::string::npos || folded.find("mail") != std::string::npos || folded == "username";
}

// A phone number as the digits it dials: only digits and the signs people write between them, five digits or more;
// a Russian number in its national form, whether written with 8, with +7 or without either.
std::optional<std::string> phoneNumber(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (std::string_view(" \t+-().").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (digits.size() < 5) return std::nullopt;
  if (digits.size() == 11 && (digits[0] == '7' || digits[0] == '8')) return digits.substr(1);
  return digits;
}

// The text with its blanks as a server leaves them: none at either end or around a line break, one space for each
// inner run of spaces, tabs and no-break spaces, every line break "\n"; in canonical composition. The words and
// line breaks themselves stay.
std::string blanksNormalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;  // a run of blanks waits to be written as one space
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool noBreakSpace = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || noBreakSpace) {
      blank = true;
      if (noBreakSpace) ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      blank = false;  // blanks are written only before a word, so none stands before the break
      out += '\n';
      continue;
    }
    if (blank && !out.empty() && out.back() != '\n') out += ' ';
    blank = false;
    out += c;
  }
  const std::size_t first = out.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  out.erase(0, first);
  out.erase(out.find_last_not_of('\n') + 1);
  return canonicalText(out);
}

bool plain(const JSONValue& value) { return value.isString() || value.isNumber() || value.isBool(); }

bool plainList(const JSONValue& value) {
  return value.isArray() && std::all_of(value.array().begin(), value.array().end(), plain);
}

// A member that says nothing: an empty text or one of blanks only, or "no" (a server may leave both out).
bool emptyText(const JSONValue& value) {
  return (value.isBool() && !value.boolValue()) || (value.isString() && blanksNormalised(value.stringView()).empty());
}

// Whether a plain member sent and the same member listed read the same.
bool sameValue(std::string_view key, const JSONValue& sent, const JSONValue& listed) {
  if (sent == listed) return true;
  if (sent.isBool() || listed.isBool()) return false;
  if (isPhoneKey(key)) {
    const std::optional<std::string> a = phoneNumber(sent.string());
    const std::optional<std::string> b = phoneNumber(listed.string());
    if (a && b) return *a == *b;
  }
  if (sent.isNumber() || listed.isNumber()) {
    const std::optional<double> a = sent.doubleValue();
    const std::optional<double> b = listed.doubleValue();
    return a && b && std::isfinite(*a) && *a == *b;
  }
  std::string a = blanksNormalised(sent.stringView());
  std::string b = blanksNormalised(listed.stringView());
  if (isCaseBlindKey(key)) {
    a = foldedText(a);
    b = foldedText(b);
  }
  return a == b;
}

enum class Reading { same, different, notCompared };

// How a member sent reads against the row listed. A member the list does not carry, or carries in a shape of its
// own, is not compared; an empty one matches an empty or null member, and a member with something in it does not.
Reading readAgainst(std::string_view key, const JSONValue& sent, const JSONValue& listedRow) {
  if (key == "password" || !listedRow.contains(key)) return Reading::notCompared;
  const JSONValue& listed = listedRow[key];
  if (plain(sent)) {
    if (emptyText(sent)) return listed.isNull() || emptyText(listed) ? Reading::notCompared : Reading::different;
    if (listed.isNull()) return Reading::different;
    if (!plain(listed)) return Reading::notCompared;
    return sameValue(key, sent, listed) ? Reading::same : Reading::different;
  }
  // A list of texts, such as a client's phones or an account's depots: the same items, in any order.
  if (plainList(sent) && plainList(listed)) {
    const JSONArray& a = sent.array();
    std::vector<const JSONValue*> left;
    for (const JSONValue& item : listed.array()) left.push_back(&item);
    if (a.size() != left.size()) return Reading::different;
    for (const JSONValue& item : a) {
      auto match = std::find_if(left.begin(), left.end(), [&](const JSONValue* b) { return sameValue(key, item, *b); });
      if (match == left.end()) return Reading::different;
      left.erase(match);
    }
    return a.empty() ? Reading::notCompared : Reading::same;
  }
  return Reading::notCompared;
}

bool listedBefore(const JSONValue& row, const JSONArray& before) {
  const std::string id = row["id"].string();
  for (const JSONValue& was : before)
    if (id.empty() ? was == row : was["id"].string() == id) return true;
  return false;
}

}  // namespace

std::optional<std::size_t> storedCreate(const JSONArray& rows, const JSONValue& row, const JSONArray& before) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JSONValue& listed = rows[i];
    if (!listed.isObject() || listedBefore(listed, before)) continue;
    std::size_t compared = 0;
    bool same = true;
    for (const auto& [key, sent] : row.object()) {
      const Reading reading = readAgainst(key, sent, listed);
      if (reading == Reading::notCompared) continue;
      if (reading == Reading::different) {
        same = false;
        break;
      }
      ++compared;
    }
    if (same && compared > 0) return i;
  }
  return std::nullopt;
}

void CreateGuard::lost(JSONValue row, JSONArray before, std::string workspace) {
  settled(row);
  lost_.push_back(Lost{std::move(row), std::move(before), std::move(workspace)});
}

bool CreateGuard::holds(const JSONValue& row, std::string_view workspace) const {
  return std::any_of(lost_.begin(), lost_.end(),
                     [&](const Lost& lost) { return lost.row == row && lost.workspace == workspace; });
}

CreateGuard::Next CreateGuard::next(const JSONValue& row, const JSONArray* rows, std::size_t* found) {
  auto it = std::find_if(lost_.begin(), lost_.end(), [&](const Lost& lost) { return lost.row == row; });
  if (it == lost_.end()) return Next::send;
  if (rows) {
    if (std::optional<std::size_t> at = storedCreate(*rows, row, it->before)) {
      if (found) *found = *at;
      lost_.erase(it);
      return Next::stored;
    }
  }
  if (!it->told) {
    it->told = true;
    return Next::ask;
  }
  lost_.erase(it);
  return Next::send;
}

void CreateGuard::settled(const JSONValue& row) {
  std::erase_if(lost_, [&](const Lost& lost) { return lost.row == row; });
}

}  // namespace dorvik
