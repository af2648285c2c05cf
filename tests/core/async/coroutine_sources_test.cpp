// The program's sources write no closure with captures inside a co_await, co_return or co_yield: g++ 12 destroys
// such a closure twice, so a pointer it holds is released once too often (a page's controller was freed while the
// page still held it). Reference captures copy nothing and are let through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text with comments, string and character literals blanked out (line breaks kept).
std::string codeOnly(const std::string& text) {
  std::string out = text;
  enum { code, line, block, quoted, character, raw } state = code;
  std::string rawEnd;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    auto blank = [&](std::size_t at) {
      if (out[at] != '\n') out[at] = ' ';
    };
    switch (state) {
      case code:
        if (c == '/' && next == '/') {
          state = line, blank(i);
        } else if (c == '/' && next == '*') {
          state = block, blank(i);
        } else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
          const std::size_t open = text.find('(', i);
          rawEnd = ")" + text.substr(i + 2, open - i - 2) + "\"";
          state = raw;
        } else if (c == '"') {
          state = quoted;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
          state = character;
        }
        break;
      case line:
        if (c == '\n') state = code;
        blank(i);
        break;
      case block:
        blank(i);
        if (c == '*' && next == '/') blank(++i), state = code;
        break;
      case quoted:
      case character:
        if (c == '\\') {
          blank(i), blank(++i);
        } else if ((state == quoted && c == '"') || (state == character && c == '\'')) {
          state = code;
        } else {
          blank(i);
        }
        break;
      case raw:
        if (text.compare(i, rawEnd.size(), rawEnd) == 0) {
          i += rawEnd.size() - 1;
          state = code;
        } else {
          blank(i);
        }
        break;
    }
  }
  return out;
}

// Whether a capture list copies something: any entry but "&", "this" and "&name".
bool copies(const std::string& captures) {
  std::stringstream entries(captures);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    entry.erase(0, entry.find_first_not_of(" \t\n"));
    entry.erase(entry.find_last_not_of(" \t\n") + 1);
    if (!entry.empty() && entry != "this" && entry[0] != '&') return true;
  }
  return false;
}

// "file:line" of each closure that copies captures inside an awaiting statement of `code`.
std::vector<std::string> closuresInAwaits(const std::string& code, const std::string& file) {
  std::set<std::size_t> found;  // where each such closure opens (`co_return co_await` finds one twice)
  for (const char* keyword : {"co_await", "co_return", "co_yield"}) {
    for (std::size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + 1)) {
      // The statement, to its ";" outside brackets.
      int depth = 0;
      std::size_t end = at;
      for (; end < code.size(); ++end) {
        const char c = code[end];
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
          if (--depth < 0) break;
        }
        if (c == ';' && depth == 0) break;
      }
      for (std::size_t open = code.find('[', at); open < end; open = code.find('[', open + 1)) {
        // A lambda's "[" follows an operator or an opening, never a name or a closing (a subscript).
        std::size_t before = code.find_last_not_of(" \t\n", open - 1);
        if (std::string("(,={").find(code[before]) == std::string::npos) continue;
        const std::size_t close = code.find(']', open);
        if (close >= end || code.find('[', open + 1) < close) continue;
        if (copies(code.substr(open + 1, close - open - 1))) found.insert(open);
      }
    }
  }
  std::vector<std::string> places;
  for (std::size_t open : found)
    places.push_back(file + ":" + std::to_string(1 + std::count(code.begin(), code.begin() + open, '\n')));
  return places;
}

}  // namespace

TEST(CoroutineSources, NoClosureThatCopiesIsWrittenInsideAnAwait) {
  // The scan itself: a closure in an await is found, a named one, a subscript and a comment are not.
  const std::string sample = codeOnly(
      "co_await rereadWhenOnline(period, source, [screen]() -> Task<bool> { co_return true; });\n"
      "Reread reread = [screen]() -> Task<bool> { co_return true; };\n"
      "co_await rereadWhenOnline(period, source, std::move(reread));\n"
      "co_await fetch(rows[i], \"[x]\", [&] { return 1; });  // co_await f([y] {});\n"
      "co_return co_await worker->run([state, options] { state->load(options); });\n");
  EXPECT_EQ(closuresInAwaits(sample, "sample"), (std::vector<std::string>{"sample:1", "sample:5"}));

  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DORVIK_SOURCE_DIR "/src")) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string relative = std::filesystem::relative(entry.path(), DORVIK_SOURCE_DIR).string();
    for (const std::string& place : closuresInAwaits(codeOnly(text), relative)) found.push_back(place);
  }
  EXPECT_EQ(found, std::vector<std::string>{}) << "name these closures before the co_await";
}
