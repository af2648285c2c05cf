// No closure that copies what it captures is written inside a co_await, co_return or co_yield: g++ 12 destroys such
// a closure twice, so a pointer it holds is released once too often. Reference captures copy nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// "<file>:<line>" of each such closure in `text`.
std::vector<std::string> closuresInAwaits(std::string text, const std::string& file) {
  // Comments and literals blanked, so that nothing in them counts.
  static const std::regex literal(
      R"re(R"\((?:[^)]|\)(?!"))*\)"|"(?:[^"\\\n]|\\.)*"|'(?:\\[^'\n]+|[^'\\\n])'|//[^\n]*|/\*.*?\*/)re");
  text = std::regex_replace(text, literal, "\"\"");
  static const std::regex await(R"(\bco_(await|return|yield)\b)"), closure(R"([(,={]\s*\[([^\[\]]*)\]\s*[({])"),
      copying(R"((^|,)\s*(=|[A-Za-z_]))"), thisOnly(R"(^\s*this\s*$)");
  std::vector<std::string> found;
  std::size_t scanned = 0;  // `co_return co_await` is one statement
  for (std::sregex_iterator it(text.begin(), text.end(), await), end; it != end; ++it) {
    std::size_t at = static_cast<std::size_t>(it->position()), stop = at;
    if (at < scanned) continue;
    for (int depth = 0; stop < text.size(); ++stop) {  // to its ";" outside brackets
      const char c = text[stop];
      if (c == '(' || c == '[' || c == '{') ++depth;
      if (((c == ')' || c == ']' || c == '}') && --depth < 0) || (c == ';' && depth == 0)) break;
    }
    scanned = stop;
    const std::string statement = text.substr(at, stop - at);
    for (std::sregex_iterator c(statement.begin(), statement.end(), closure); c != end; ++c) {
      const std::string captures = (*c)[1];
      if (!std::regex_search(captures, copying) || std::regex_match(captures, thisOnly)) continue;
      const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at + c->position()), '\n');
      found.push_back(file + ":" + std::to_string(line));
    }
  }
  return found;
}

}  // namespace

TEST(CoroutineSources, NoClosureThatCopiesIsWrittenInsideAnAwait) {
  const std::string sample =
      "co_await f(a, [p]() -> Task<bool> { co_return true; });\nauto g = [p] {};\n"
      "co_await f(rows[i], \"[x]\", [&] {}, g);  // co_await f([q] {});\n";
  EXPECT_EQ(closuresInAwaits(sample, "s"), std::vector<std::string>{"s:1"}) << "the check finds what it looks for";

  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DORVIK_SOURCE_DIR "/src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    const auto places = closuresInAwaits(std::string(std::istreambuf_iterator<char>(in), {}),
                                         std::filesystem::relative(entry.path(), DORVIK_SOURCE_DIR).string());
    found.insert(found.end(), places.begin(), places.end());
  }
  EXPECT_EQ(found, std::vector<std::string>{}) << "name these closures before the co_await";
}
