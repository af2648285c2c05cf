// The document details and the courier files without a display: encoded paths, lenient counts, the load order,
// the attachment's save, the courier file body's limits, the attach guards and the controls' enabled states.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>

#include "admin/logic/courier_files.h"
#include "admin/logic/document_details.h"
#include "admin/logic/fake_gateway.h"
#include "model/workbook_files.h"

using namespace dorvik;
using namespace dorvik::admin;
using namespace dorvik::admin::testing;

namespace {

// Builds a one-member record holding only the id; the request paths checked below carry this id.
Record row(const std::string& id) { return Record(JSONValue::object({{"id", id}}), "0"); }

// Concatenates unit times times, giving an empty string for zero; used to build notes with an
// exact number of user-perceived characters.
std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class Files : public GatewayTest {
 protected:
  void SetUp() override {
    // g_mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be a writable array; a
    // null result stops the test in SetUp.
    char folder[] = "/tmp/dorvik-files-XXXXXX";
    ASSERT_NE(g_mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  // Removes the folder together with every file a test made, including the large sparse ones.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A file of `size` bytes (sparse: big files cost nothing).
  std::string file(const std::string& name, std::uintmax_t size, const std::string& content = "") {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    // Only an empty content is resized, so a file with content keeps its own length and ignores
    // size; file("README", 0, "x") yields one byte.
    if (content.empty()) std::filesystem::resize_file(path, size);
    return path;
  }
  // The message a body is refused with ("" when accepted).
  static std::string refusal(const std::string& path, const std::string& note) {
    try {
      // The returned body is discarded; only whether a DorvikError is thrown matters, and any
      // other exception fails the test.
      courierFileBody(path, note);
      return "";
    } catch (const DorvikError& e) {
      return e.message();
    }
  }

  std::string folder_;
};

}  // namespace

// As the cases show, '-', '.' and '_' are percent-encoded too, not only the space, slash and
// question mark.
TEST(DocumentTexts, IdentifiersAreEncodedAndCountsReadLeniently) {
  EXPECT_EQ(documentAcksPath("doc 1/2"), "/admin/documents/doc%201%2F2/acks");
  EXPECT_EQ(documentFilePath("d-1.v2"), "/documents/d%2D1%2Ev2/file");
  EXPECT_EQ(courierFilePath("f_1?x"), "/admin/courier-files/f%5F1%3Fx");

  // Counts are read leniently: "3,0" counts as 3, a word counts as 0, 2.9 is cut to 2, 1e300 is
  // clamped to the largest 64-bit value, "nan" gives 0, and a null document gives 0 of 0.
  const std::pair<JSONValue, std::string> counts[] = {
      {JSONValue::object({{"acked", "3"}, {"total", "3,0"}}), "3 из 3"},
      {JSONValue::object({{"acked", "три"}, {"total", 2.9}}), "0 из 2"},
      {JSONValue::object({{"acked", 1e300}, {"total", "nan"}}), "9223372036854775807 из 0"},  // no overflow
      {JSONValue(), "0 из 0"},
  };
  for (const auto& [acks, text] : counts) EXPECT_EQ(ackCountText(acks), text) << acks.json();
  // 1536 bytes round down to 1 КБ, one byte gives the "меньше 1 КБ" text and zero gives 0 КБ; each
  // caption ends with the separator.
  for (const auto& [bytes, caption] : {std::pair{1536, "1 КБ · "}, {1, "меньше 1 КБ · "}, {0, "0 КБ · "}})
    EXPECT_EQ(courierFileCaption(JSONValue::object({{"bytes", bytes}})), caption) << bytes;
}

TEST_F(Files, TheAcknowledgementsFollowTheDocumentWhateverItsOutcome) {
  DocumentDetailsController details(row("d1"), fake.gateway());
  details.load();
  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() == 1; }));
  // The pause checks that the acknowledgements request is not sent while the document request is
  // still pending.
  spinFor(20ms);
  EXPECT_EQ(fake.calls.size(), 1u) << "the acknowledgements wait for the document";
  // A 404 on the document still lets the acknowledgements request go out, and its message becomes
  // the content's issue.
  FakeGateway::fail(fake.calls[0], "Документ не найден.", 404);
  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() == 2; }));
  EXPECT_EQ(fake.log(), (std::vector<std::string>{"GET /admin/documents/d1", "GET /admin/documents/d1/acks"}));
  EXPECT_EQ(details.content()->issue(), "Документ не найден.");
}

TEST_F(Files, TheAttachmentIsSavedUnderTheLatestNameAfterTheSheetClosesButNotForAnOlderWorkspace) {
  // Held in a shared_ptr so that it can be released while the download is still in flight.
  auto details = std::make_shared<DocumentDetailsController>(row("d1"), fake.gateway());
  details->saveAttachment();
  ASSERT_TRUE(spinUntil([&] { return fake.of("download").size() == 1; }));
  // The file name set after the download started is the one the save uses.
  details->content()->setValue(JSONValue::object({{"hasFile", true}, {"isActive", true}, {"fileName", "new.pdf"}}));
  details.reset();
  // The body holds a NUL byte, so its length 6 is given explicitly and the saved body must match
  // byte for byte.
  FakeGateway::finish(fake.of("download")[0], JSONValue(std::string("%PDF\0x", 6)));
  ASSERT_TRUE(spinUntil([&] { return fake.of("saveFile").size() == 1; }));
  EXPECT_EQ(fake.of("saveFile")[0]->path, "new.pdf");
  EXPECT_EQ(fake.of("saveFile")[0]->body, JSONValue(std::string("%PDF\0x", 6)));

  DocumentDetailsController other(row("d2"), fake.gateway());
  other.saveAttachment();
  ASSERT_TRUE(spinUntil([&] { return fake.of("download").size() == 2; }));
  // Changing the generation before the answer arrives makes that download belong to an older
  // workspace, so no saveFile follows it.
  fake.generation = "g2";
  FakeGateway::finish(fake.of("download")[1], JSONValue("bytes"));
  fake.signedIn = false;
  other.saveAttachment();  // without a client nothing is asked
  spinFor(20ms);
  EXPECT_EQ(fake.of("download").size(), 2u);
  EXPECT_EQ(fake.of("saveFile").size(), 1u);
}

TEST_F(Files, TheCourierFileBodyKeepsToItsLimits) {
  const std::string note2000 = repeated("и\xCC\x86", 2000);  // each a letter with a combining breve
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ
  struct Case {
    std::string name;
    std::uintmax_t size;
    std::string note;
    std::string refused;
  };
  // 8388608 bytes is accepted and one byte more refused, as is an empty file; notes are counted in
  // characters, 2000 passing and 2001 failing, whether each is a letter with a combining mark or a
  // joined family emoji.
  const Case cases[] = {
      {"limit.bin", 8388608, "", ""},
      {"over.bin", 8388609, "", kCourierFileLimits},
      {"empty.bin", 0, "", kCourierFileLimits},
      {"note.txt", 1, note2000, ""},
      {"long-note.txt", 1, note2000 + "x", kCourierFileLimits},
      {"emoji.txt", 1, repeated(family, 2000), ""},
      {"emoji-over.txt", 1, repeated(family, 2001), kCourierFileLimits},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(file(c.name, c.size), c.note), c.refused) << c.name;
  // The read failure names only the base name; rfind at position 0 checks just this prefix,
  // leaving the system's reason unchecked.
  EXPECT_EQ(refusal(folder_ + "/missing.pdf", "").rfind("Не удалось прочитать файл «missing.pdf»: ", 0), 0u);
  EXPECT_EQ(refusal(folder_, ""), kCourierFileLimits) << "a folder reports no file size";
  // A name without an extension falls back to application/octet-stream.
  EXPECT_EQ(courierFileBody(file("README", 0, "x"), "")["mimeType"], JSONValue("application/octet-stream"));
}

TEST_F(Files, AttachIsRefusedForAnOlderWorkspaceASecondWriteOrAFileOverTheLimits) {
  auto files = CourierFilesController::create(row("c1"), fake.gateway());
  const std::string path = file("act.pdf", 0, "abc");
  files->attach(path, "g0");  // chosen in a chooser of an older workspace
  spinFor(10ms);
  EXPECT_TRUE(fake.calls.empty());
  // The value from chooserOpened is what attach compares against, so this call is sent, unlike the
  // one with "g0".
  files->attach(path, files->chooserOpened());
  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() == 1; }));
  EXPECT_FALSE(files->canAttach()) << "one write at a time";
  // While the first write is pending, a second attach sends nothing.
  files->attach(path, files->chooserOpened());
  spinFor(10ms);
  ASSERT_EQ(fake.calls.size(), 1u);
  FakeGateway::fail(fake.calls[0], "Файл не принят.");
  // Waiting for saving to clear keeps the pending write from being the reason the next attach is
  // refused.
  ASSERT_TRUE(spinUntil([&] { return !files->state()->saving(); }));

  // An empty file is refused locally with kCourierFileLimits in the state's issue, before any
  // request.
  files->attach(file("empty.pdf", 0), files->chooserOpened());
  EXPECT_EQ(files->state()->issue(), kCourierFileLimits);
  spinFor(10ms);
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(Files, ControlsFollowTheDocumentAndTheWorkspace) {
  struct Case {
    bool preview, canWrite, attach, download;
  };
  // Demo: nothing; offline: saving only; online: everything.
  for (const Case c :
       {Case{true, false, false, false}, Case{false, false, false, true}, Case{false, true, true, true}}) {
    // Preview turns every control off; without canWrite only downloading and saving stay; with
    // both, attach, delete and download are all on.
    fake.preview = c.preview;
    fake.canWrite = c.canWrite;
    auto files = CourierFilesController::create(row("c1"), fake.gateway());
    EXPECT_EQ(files->canAttach(), c.attach);
    EXPECT_EQ(files->canDelete(), c.attach);
    EXPECT_EQ(files->canDownload(), c.download);
    DocumentDetailsController details(row("d1"), fake.gateway());
    // "1" and 1 read as true, so the attachment shows in each mode while saving follows whether
    // downloads are allowed.
    details.content()->setValue(JSONValue::object({{"hasFile", "1"}, {"isActive", 1}}));
    EXPECT_TRUE(details.showsAttachment());
    EXPECT_EQ(details.canSaveAttachment(), c.download);
  }
  // An unpublished document shows its attachment disabled; none without a file.
  DocumentDetailsController details(row("d1"), fake.gateway());
  // An inactive document with a file shows it but cannot save it; without hasFile it is not shown
  // at all.
  details.content()->setValue(JSONValue::object({{"hasFile", true}, {"isActive", false}}));
  EXPECT_FALSE(details.canSaveAttachment());
  details.content()->setValue(JSONValue::object({{"isActive", true}}));
  EXPECT_FALSE(details.showsAttachment());
}
