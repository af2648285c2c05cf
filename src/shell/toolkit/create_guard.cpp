#include "shell/toolkit/create_guard.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/base/text.h"

namespace dorvik {

namespace {

// A phone-like text: digits with at most the signs people write between them, five digits or more.
std::optional<std::string> phoneDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (std::string_view(" +-().").find(c) == std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (digits.size() < 5) return std::nullopt;
  return digits;
}

// The text as the comparison sees it: letter case folded, white space gone.
std::string loose(std::string_view text) {
  std::string folded = foldedText(text);
  folded.erase(
      std::remove_if(folded.begin(), folded.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
      folded.end());
  return folded;
}

bool plain(const JSONValue& value) { return value.isString() || value.isNumber() || value.isBool(); }

// Whether a member sent and the same member listed read the same.
bool sameValue(const JSONValue& sent, const JSONValue& listed) {
  if (sent == listed) return true;
  if (sent.isBool() || listed.isBool()) return false;
  if (sent.isNumber() || listed.isNumber()) {
    const std::optional<double> a = sent.doubleValue();
    const std::optional<double> b = listed.doubleValue();
    return a && b && std::isfinite(*a) && *a == *b;
  }
  const std::string a = sent.string();
  const std::string b = listed.string();
  const std::optional<std::string> phoneA = phoneDigits(a);
  const std::optional<std::string> phoneB = phoneDigits(b);
  if (phoneA && phoneB) return *phoneA == *phoneB;
  return loose(a) == loose(b);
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
      if (!plain(sent) || key == "password" || !listed.contains(key) || !plain(listed[key])) continue;
      ++compared;
      if (!sameValue(sent, listed[key])) {
        same = false;
        break;
      }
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
