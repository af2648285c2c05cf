/*
 * Tests the cache's sealing and sealed-file functions. seal turns a key, plain text and an
 * associated name into one string, and open reverses it. open throws a CacheError whose kind tells
 * a too-short input from one that fails authentication. readFile and writeFileAtomically are
 * checked for whole replacement, owner-only permissions and for failures that leave the earlier
 * file intact. The helpers build repeatable keys, list and clean a temporary folder, and turn
 * open's refusal into the error kind it carries.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/cache/sealed_file.h"

using namespace dorvik;
using namespace dorvik::cache;

namespace {

// Byte i is seed + 31*i, truncated to char. Seed 1 gives 1, 32, 63, …, so different seeds give
// different keys of the full kKeySize length.
std::string testKey(char seed) {
  std::string key(kKeySize, '\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(seed + 31 * i);
  return key;
}

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  // An unreadable or missing folder yields an empty list; g_dir_read_name leaves out "." and "..".
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return names;
  while (const gchar* name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  return names;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    gchar* path = g_dir_make_tmp("dorvik-sealed-XXXXXX", nullptr);
    path_ = path;
    g_free(path);
  }
  // Only plain files are unlinked, so a test that makes a subfolder removes it itself before this
  // runs, or g_rmdir fails.
  ~ScratchFolder() {
    for (const auto& name : listFolder(path_)) g_unlink((path_ + "/" + name).c_str());
    g_rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Also requires every refusal to carry a non-empty message. If open succeeds, the test is marked
// failed and FileSystem is returned, which matches none of the kinds the callers expect.
CacheError::Kind refusalOf(const std::string& key, const std::string& sealed, const std::string& associated) {
  try {
    (void)open(key, sealed, associated);
  } catch (const CacheError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
    return e.kind();
  }
  ADD_FAILURE() << "opened";
  return CacheError::Kind::FileSystem;
}

}  // namespace

TEST(Sealing, RoundTripsInTheCombinedLayout) {
  const std::string key = testKey(1);
  for (const std::string& plain :
       {std::string(), std::string("{\"a\":1}"), std::string("\0\xff\0", 3), std::string(100000, 'x')}) {
    std::string sealed = seal(key, plain, "name");
    // The layout is nonce, cipher text, tag, with no padding. An empty plain text seals to exactly
    // kNonceSize + kTagSize bytes.
    EXPECT_EQ(sealed.size(), kNonceSize + plain.size() + kTagSize);
    EXPECT_EQ(open(key, sealed, "name"), plain);
    if (plain.size() > 16) {
      // Only texts longer than 16 bytes are checked, so the 16-byte probe can't be found by chance
      // in a short output.
      EXPECT_EQ(sealed.find(plain.substr(0, 16)), std::string::npos);  // no clear text
    }
  }
}

TEST(Sealing, InPlaceFormsMatchTheCopyingOnes) {
  const std::string key = testKey(6);
  const std::string plain = "{\"orders\":[1,2,3],\"name\":\"Пётр\"}";
  std::string text = plain;
  SealedParts parts = sealInPlace(key, text.data(), text.size(), "entry.sealed");
  EXPECT_NE(text, plain);
  // The separate nonce and tag views, put around the text encrypted in place, form the same
  // combined layout that open reads.
  std::string whole = std::string(parts.nonceView()) + text + std::string(parts.tagView());
  EXPECT_EQ(open(key, whole, "entry.sealed"), plain);
  std::string buffer = seal(key, plain, "entry.sealed");
  EXPECT_EQ(openInPlace(key, buffer, "entry.sealed"), plain);
}

TEST(Sealing, EverySealHasAFreshNonce) {
  const std::string key = testKey(2);
  std::string a = seal(key, "same", "n");
  std::string b = seal(key, "same", "n");
  EXPECT_NE(a.substr(0, kNonceSize), b.substr(0, kNonceSize));
  EXPECT_NE(a, b);
  EXPECT_EQ(open(key, a, "n"), open(key, b, "n"));
}

TEST(Sealing, RefusesEveryAlteration) {
  const std::string key = testKey(3);
  const std::string sealed = seal(key, "{\"planner\":[1,2,3]}", "entry.sealed");
  // Any flipped bit in the nonce, the cipher text or the tag.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    // Byte i gets bit i % 8 flipped. Byte 0 has bit 0 flipped, byte 9 bit 1, so every byte and
    // every bit position is covered across the loop.
    changed[i] = static_cast<char>(changed[i] ^ (1 << (i % 8)));
    EXPECT_EQ(refusalOf(key, changed, "entry.sealed"), CacheError::Kind::Authentication) << "byte " << i;
  }
  // Another key, another name.
  EXPECT_EQ(refusalOf(testKey(4), sealed, "entry.sealed"), CacheError::Kind::Authentication);
  EXPECT_EQ(refusalOf(key, sealed, "other.sealed"), CacheError::Kind::Authentication);
  EXPECT_EQ(refusalOf(key, sealed, ""), CacheError::Kind::Authentication);
  // Cut short: below the nonce plus the tag it is too short; above, the tag no longer matches.
  for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(27)})
    EXPECT_EQ(refusalOf(key, sealed.substr(0, length), "entry.sealed"), CacheError::Kind::TooShort) << length;
  // The test fixes the boundary at 28 bytes: from there on the length is accepted, and the cut-off
  // tag is what fails.
  for (std::size_t length = 28; length < sealed.size(); ++length)
    EXPECT_EQ(refusalOf(key, sealed.substr(0, length), "entry.sealed"), CacheError::Kind::Authentication) << length;
  EXPECT_EQ(refusalOf(key, sealed + "x", "entry.sealed"), CacheError::Kind::Authentication);
}

TEST(Sealing, RefusesAKeyOfTheWrongLength) {
  EXPECT_THROW(seal(std::string(16, 'k'), "x", "n"), DorvikError);
  const std::string sealed = seal(testKey(5), "x", "n");
  // A wrong-length key is a DorvikError when sealing but only an authentication refusal when
  // opening.
  EXPECT_EQ(refusalOf(std::string(16, 'k'), sealed, "n"), CacheError::Kind::Authentication);
}

TEST(Sealing, RandomBytesDiffer) {
  auto a = randomBytes(32);
  auto b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

TEST(SealedFiles, AtomicWriteReplacesWholeWithOwnerOnlyPermissions) {
  ScratchFolder folder;
  const std::string path = folder.path() + "/entry.sealed";
  EXPECT_EQ(readFile(path), std::nullopt);

  // umask(0) is restored right after, so it can't affect later tests; the 0600 check below shows
  // the mode doesn't depend on it.
  const mode_t old = umask(0);  // even a permissive umask gives an owner-only file
  writeFileAtomically(folder.path(), "entry.sealed", std::string("first\0value", 11));
  umask(old);
  EXPECT_EQ(readFile(path), std::optional<std::string>(std::string("first\0value", 11)));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The pieces are written in order as one file; the empty piece adds nothing.
  writeFileAtomically(folder.path(), "entry.sealed", {"one ", "", "two ", "three"});
  EXPECT_EQ(readFile(path), std::optional<std::string>("one two three"));
  writeFileAtomically(folder.path(), "entry.sealed", "second");
  EXPECT_EQ(readFile(path), std::optional<std::string>("second"));
  writeFileAtomically(folder.path(), "entry.sealed", "");
  EXPECT_EQ(readFile(path), std::optional<std::string>(""));
  // No temporary file is left behind.
  EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"entry.sealed"});
}

TEST(SealedFiles, FailuresAreReportedAndLeaveTheOldFile) {
  ScratchFolder folder;
  writeFileAtomically(folder.path(), "entry.sealed", "old");
  // The target name is a folder: the rename fails, the temporary file goes, nothing else changes.
  g_mkdir((folder.path() + "/taken").c_str(), 0700);
  try {
    writeFileAtomically(folder.path(), "taken", "new");
    ADD_FAILURE() << "written over a folder";
  } catch (const CacheError& e) {
    EXPECT_EQ(e.kind(), CacheError::Kind::FileSystem);
    EXPECT_NE(e.code(), 0);
    EXPECT_EQ(std::string(e.what()).find("Не удалось записать локальные данные: на месте файла"), 0u) << e.what();
  }
  // A missing parent folder throws too. readFile on a folder throws rather than returning nullopt,
  // which it does only for a missing file.
  EXPECT_THROW(writeFileAtomically(folder.path() + "/missing", "entry.sealed", "x"), CacheError);
  EXPECT_THROW(readFile(folder.path() + "/taken"), CacheError);
  auto names = listFolder(folder.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"entry.sealed", "taken"}));
  EXPECT_EQ(readFile(folder.path() + "/entry.sealed"), std::optional<std::string>("old"));
  // Removed here because ScratchFolder's destructor unlinks files only.
  g_rmdir((folder.path() + "/taken").c_str());
}
