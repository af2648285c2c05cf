// Trimming typed text, counting its characters and folding it for searches: one rule for the sign-in, the password
// change, the forms and the searches of the lists.
#include <glib.h>
#include <gtest/gtest.h>

#include "core/base/text.h"

namespace dorvik {
namespace {

TEST(Text, TrimsAsciiAndUnicodeSpacesAndLineBreaksAtTheEndsOnly) {
  EXPECT_EQ(trimmed(" \t\r\n logist \n"), "logist");
  EXPECT_EQ(trimmed("\u00a0\u2028\u3000Тверская\u00a0улица\u2029\u0085\u202f"), "Тверская\u00a0улица");
  EXPECT_EQ(trimmed("\u00a0 \u2007"), "");
  EXPECT_EQ(trimmed(""), "");
  // Broken UTF-8 keeps its bytes and loses ASCII white space only.
  EXPECT_EQ(trimmed(" \xff\xfe "), "\xff\xfe");
}

TEST(Text, CountsCharactersAsAPersonDoes) {
  EXPECT_EQ(characterCount("пароль12"), 8u);
  EXPECT_EQ(characterCount("\u0439"), 1u);
  EXPECT_EQ(characterCount("\u0438\u0306"), 1u);                // "й" decomposed
  EXPECT_EQ(characterCount("\U0001F468\u200D\U0001F469"), 1u);  // one joined emoji
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("\xff\xfe"), 2u);
}

// What a search compares, as GLib folds it: case folded, then composed.
std::string referenceFold(const std::string& text) {
  g_autofree char* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  g_autofree char* composed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFC);
  return composed;
}

TEST(Text, FoldsEveryLetterOfTheCommonScriptsAsGLibDoes) {
  // Each character of ASCII, Latin-1, Cyrillic and the punctuation of addresses, alone and between others.
  for (gunichar c = 0x20; c <= 0x2116; ++c) {
    if (c == 0x7F || (c >= 0x80 && c < 0xA0) || (c > 0x4FF && c < 0x2000) || (c > 0x206F && c < 0x2116)) continue;
    char bytes[6];
    const std::string text = "Д" + std::string(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes))) + "z";
    EXPECT_EQ(foldedText(text), referenceFold(text)) << "U+" << std::hex << c;
  }
  // Broken UTF-8 is compared as it is, a lead byte of Cyrillic cut off at the end too.
  EXPECT_EQ(foldedText("Д\xd0"), "Д\xd0");
  EXPECT_EQ(foldedText("Д\xd0z"), "Д\xd0z");
}

}  // namespace
}  // namespace dorvik
