/*
 * Runs the diff and the inspection on real files in a sandbox folder and checks the filled
 * responses. The diff tests go from equal files through line, binary and hex cases to limits and
 * refusals; the inspection tests follow with folders, photos and special files. Calls that could
 * block or stream without end run on a second thread with a deadline. The suite counts on a few
 * things outside it: the b3sum program for one digest, and /proc for files that hold more than
 * they report.
 */
#include "ops/file_diff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/syscall.h"
#include "ops/jpeg_fixture_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;

class FileDiffTest : public vfs::test_support::SandboxedTest {
 protected:
  base::Result<FileDiffResponse> diff(const std::string& left, const std::string& right,
                                      const std::string& left_name = "left.txt",
                                      const std::string& right_name = "right.txt",
                                      DiffView view = DiffView::automatic) {
    auto l = write(left_name, left);
    auto r = write(right_name, right);
    return diff_files("local://" + l.string(), r.string(), view);
  }
  // Puts a diff line into one string, as kind, left number, right number and text, with "-" for a
  // side that has no such line: "add - 2 b".
  std::vector<std::string> rendered(const FileDiffResponse& response) {
    std::vector<std::string> out;
    for (const auto& line : response.text_lines) {
      out.push_back(line.kind + " " + (line.left_line ? std::to_string(*line.left_line) : "-") +
                    " " + (line.right_line ? std::to_string(*line.right_line) : "-") + " " +
                    line.text);
    }
    return out;
  }
};

TEST_F(FileDiffTest, IdenticalTextFiles) {
  auto response = diff("one\ntwo\n", "one\ntwo\n");
  ASSERT_TRUE(response) << response.error();
  EXPECT_TRUE(response->identical);
  EXPECT_FALSE(response->is_binary);
  EXPECT_EQ(rendered(*response), (std::vector<std::string>{"same 1 1 one", "same 2 2 two"}));
  // Eight bytes fit in one 16-byte row. The line feeds show as 0A in the hex column and as dots in
  // the text column.
  ASSERT_EQ(response->hex_rows.size(), 1u);
  EXPECT_FALSE(response->hex_rows[0].differs);
  EXPECT_EQ(response->hex_rows[0].left_hex, "6F 6E 65 0A 74 77 6F 0A");
  EXPECT_EQ(response->hex_rows[0].left_ascii, "one.two.");
  EXPECT_EQ(response->left_name, "left.txt");
  EXPECT_EQ(response->left_size, 8u);
  // b3sum of the same bytes.
  auto oracle = base::run_process(
      {.program = "b3sum", .args = {"--no-names", (root() / "left.txt").string()}});
  // The test fails, and is not skipped, where b3sum cannot be run.
  ASSERT_TRUE(oracle && oracle->success());
  // The tool ends its output with a line feed, which the digest in the response lacks.
  EXPECT_EQ(response->left_blake3 + "\n", oracle->stdout_text);
  EXPECT_EQ(response->left_blake3, response->right_blake3);
  EXPECT_FALSE(response->truncated);
}

TEST_F(FileDiffTest, LineDiffCases) {
  struct Case {
    std::string label;
    std::string left;
    std::string right;
    std::vector<std::string> expected;
  };
  // In the changed line both ways on keep one common line, "c", and a tie goes to the deletion, so
  // "del" comes before "add". In the inserted line only skipping the right side keeps "c", so the
  // addition comes at once.
  const std::vector<Case> cases = {
      {"empty files", "", "", {}},
      {"left only", "a\nb", "", {"del 1 - a", "del 2 - b"}},
      {"right only", "", "a\n", {"add - 1 a"}},
      {"changed middle line",
       "a\nb\nc\n",
       "a\nB\nc\n",
       {"same 1 1 a", "del 2 - b", "add - 2 B", "same 3 3 c"}},
      {"CRLF equals LF", "a\r\nb\r\n", "a\nb\n", {"same 1 1 a", "same 2 2 b"}},
      {"inserted line", "a\nc", "a\nb\nc", {"same 1 1 a", "add - 2 b", "same 2 3 c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Whether the files are identical is not checked in this loop: the digests cover the raw
    // bytes, so the CRLF pair has equal lines but different digests.
    auto response = diff(c.left, c.right);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(rendered(*response), c.expected);
    EXPECT_FALSE(response->is_binary);
  }
  auto empty = diff("", "");
  // The row loop runs up to the longer side's length, which is 0 here.
  EXPECT_TRUE(empty->hex_rows.empty());
  EXPECT_TRUE(empty->identical);
}

TEST_F(FileDiffTest, BinaryAndForcedHex) {
  // The explicit length keeps the NUL and the "b" after it. A NUL is valid UTF-8, so it takes the
  // separate search for one to make this file binary.
  auto zero = diff(std::string("a\0b", 3), "abc");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->is_binary);
  EXPECT_TRUE(zero->text_lines.empty());
  EXPECT_EQ(zero->hex_rows.size(), 1u);
  EXPECT_TRUE(zero->hex_rows[0].differs);
  EXPECT_EQ(zero->hex_rows[0].left_ascii, "a.b");
  // There is no NUL here: a lead byte without its continuation makes the text invalid UTF-8, and
  // one such side is enough to drop the line diff.
  auto invalid = diff("caf\xc3", "cafe");
  EXPECT_TRUE(invalid->is_binary);
  // Both sides are plain text, so the requested view alone makes the response binary.
  auto forced = diff("same\n", "same\n", "l", "r", DiffView::force_hex);
  EXPECT_TRUE(forced->is_binary);
  EXPECT_TRUE(forced->text_lines.empty());
}

TEST_F(FileDiffTest, HexRowsOfUnequalLengthsAndTheViewLimit) {
  auto response = diff(std::string(100, 'a'), std::string(120, 'a'));
  ASSERT_TRUE(response);
  // The longer side sets the count: 120 bytes take seven full rows and one of 8 bytes.
  ASSERT_EQ(response->hex_rows.size(), 8u);
  // Row 6 starts at 6 * 16 = 96, where the left side has 4 bytes left and the right side a full
  // 16. Unequal lengths count as a difference even though the shared bytes match.
  const HexDiffRow& row6 = response->hex_rows[6];
  EXPECT_EQ(row6.offset, 96u);
  EXPECT_EQ(row6.left_ascii, "aaaa");
  EXPECT_EQ(row6.right_ascii.size(), 16u);
  EXPECT_TRUE(row6.differs);
  // Row 7 starts at 112, past the left file's end, so that side is empty.
  EXPECT_EQ(response->hex_rows[7].left_hex, "");
  EXPECT_FALSE(response->hex_rows[5].differs);

  std::string base(20'000, 'x');
  std::string late = base;
  // The changed byte lies past the 16384 bytes of the hex view.
  late[17'000] = 'y';
  auto beyond = diff(base, late);
  ASSERT_TRUE(beyond);
  // 16384 / 16 = 1024 rows.
  EXPECT_EQ(beyond->hex_rows.size(), 1024u);
  // The digests cover the whole file, so the response can say "not identical" while no row shows a
  // difference, as the loop below confirms.
  EXPECT_FALSE(beyond->identical);
  for (const auto& row : beyond->hex_rows) EXPECT_FALSE(row.differs);
}

TEST_F(FileDiffTest, TruncationByLinesAndSize) {
  std::string lines;
  // These 2000 lines come to less than 19 KB, so only the limit of 1500 lines can set the
  // truncated flag.
  for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i) + "\n";
  auto many = diff(lines, lines);
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->truncated);
  EXPECT_EQ(many->text_lines.size(), 1500u);

  // One line without an ending, so here the flag comes from the 524288-byte prefix. The reported
  // size is still that of the whole file.
  std::string big(600'000, 'a');
  auto large = diff(big, big);
  ASSERT_TRUE(large);
  EXPECT_TRUE(large->truncated);
  EXPECT_EQ(large->left_size, 600'000u);
}

TEST_F(FileDiffTest, Refusals) {
  auto file = write("f.txt", "x");
  auto folder = make_dir("d");
  // The left URI is resolved first, and each side has its own message; the other side is a valid
  // path here, so the message can come only from the side under test.
  EXPECT_EQ(diff_files("sftp://h/x", file.string(), DiffView::automatic).error().message(),
            "Left file must be local://");
  EXPECT_EQ(diff_files(file.string(), "catalog://v/x", DiffView::automatic).error().message(),
            "Right file must be local://");
  const std::string both_files =
      "Mindkét kijelölt elemnek létező fájlnak kell lennie az összehasonlításhoz.";
  // A folder, a missing path and a pipe share one message, because a single check asks whether
  // both sides are existing regular files.
  EXPECT_EQ(diff_files(file.string(), folder.string(), DiffView::automatic).error().message(),
            both_files);
  EXPECT_EQ(
      diff_files((root() / "gone").string(), file.string(), DiffView::automatic).error().message(),
      both_files);
  // The pipe is turned down by its file type before it is opened, so this call needs no second
  // thread.
  auto fifo = make_fifo("pipe");
  EXPECT_EQ(diff_files(file.string(), fifo.string(), DiffView::automatic).error().message(),
            both_files);
}

// A file that reports less than it yields is hashed only a little past what it reported: a
// short file of the system's own still compares, one that streams on is refused at once.
TEST_F(FileDiffTest, AFileThatStreamsPastItsSizeIsRefused) {
  const std::filesystem::path pagemap = "/proc/self/pagemap";
  // Some systems do not let the process read this map; the test is then skipped, not failed.
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  auto file = write("f.txt", "x");
  auto link = root() / "map.bin";
  // The file type and the size are both taken through the link, so it must be refused just like
  // its target.
  std::filesystem::create_symlink(pagemap, link);
  for (const auto& path : {pagemap, link}) {
    SCOPED_TRACE(path.string());
    auto pending = std::async(std::launch::async, [&] {
      return diff_files(path.string(), file.string(), DiffView::automatic);
    });
    // Hashing the whole map would take hours; the refusal comes after half a megabyte.
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    auto diff = pending.get();
    ASSERT_FALSE(diff);
    // diff_files passes the hash error on to the caller, whereas inspect_file leaves the digest
    // out.
    EXPECT_TRUE(diff.error().message().starts_with("File content exceeds")) << diff.error();
  }
  // This file reports 0 bytes too, but its content is far shorter than the 0 + 524288 bytes the
  // hash may read, so it gets a digest.
  auto status = diff_files("/proc/self/status", file.string(), DiffView::automatic);
  ASSERT_TRUE(status) << status.error();
  // A 32-byte digest written as hex digits.
  EXPECT_EQ(status->left_blake3.size(), 64u);
  EXPECT_FALSE(status->identical);
}

class InspectTest : public vfs::test_support::SandboxedTest {};

TEST_F(InspectTest, FilesFoldersAndLimits) {
  // A folder returns before its size, digest, EXIF data and line count are looked at, so those
  // keep their empty values.
  auto folder = inspect_file("local://" + make_dir("d").string(), InspectHash::when_small);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_dir);
  EXPECT_EQ(folder->size, 0u);
  EXPECT_EQ(folder->blake3, std::nullopt);
  EXPECT_EQ(folder->exif, std::nullopt);
  EXPECT_EQ(folder->line_count, std::nullopt);

  // The count is the number of line feeds plus one for a last line without an ending: "a\nb" gives
  // 1 + 1. A file of exactly 524288 bytes is still counted; one byte more gives no count, as does
  // a NUL.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> lines = {
      {"a\nb", 2},
      {"a\nb\n", 2},
      {"\n", 1},
      {"", 0},
      {std::string("a\0", 2), std::nullopt},
      {std::string(524'288, 'a'), 1},
      {std::string(524'289, 'a'), std::nullopt},
  };
  for (const auto& [content, expected] : lines) {
    SCOPED_TRACE(content.size());
    auto path = write("t.txt", content);
    // Set after the write, which would itself change the time. The 250 at the end shows that
    // milliseconds are kept.
    set_mtime_ms(path, 1'600'000'000'250);
    auto inspected = inspect_file(path.string(), InspectHash::when_small);
    ASSERT_TRUE(inspected) << inspected.error();
    EXPECT_EQ(inspected->line_count, expected);
    EXPECT_EQ(inspected->size, content.size());
    EXPECT_EQ(inspected->modified_ms, 1'600'000'000'250u);
    EXPECT_EQ(inspected->name, "t.txt");
    // The URI comes back as it was given, with no prefix added.
    EXPECT_EQ(inspected->uri, path.string());
    ASSERT_TRUE(inspected->blake3);
    EXPECT_EQ(inspected->blake3->size(), 64u);
  }

  // A sparse 20 MiB file is hashed only when asked.
  auto big = root() / "big.bin";
  {
    auto fd = base::sys::open(big, O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(fd);
    // Growing the empty file gives it 20971520 bytes, above the hash limit of 16777216, without
    // writing any data.
    ASSERT_EQ(::ftruncate(fd->get(), 20 * 1'048'576), 0);
  }
  EXPECT_EQ(inspect_file(big.string(), InspectHash::when_small)->blake3, std::nullopt);
  EXPECT_EQ(inspect_file(big.string(), InspectHash::always)->blake3->size(), 64u);
  // Asking for the hash at any size does not lift the separate limit on counting lines.
  EXPECT_EQ(inspect_file(big.string(), InspectHash::always)->line_count, std::nullopt);

  EXPECT_EQ(inspect_file("s3://b/k", InspectHash::always).error().message(),
            "Inspect requires local:// path");
  // The file's state is the first thing read, and without it there is no response to fill, so a
  // missing path is an error.
  EXPECT_FALSE(inspect_file((root() / "gone").string(), InspectHash::always));
}

TEST_F(InspectTest, PhotosAndSpecialFiles) {
  test_support::TiffBuilder tiff(true);
  auto photo = write("p.jpeg", test_support::jpeg_file({test_support::exif_segment(
                                   tiff.build({test_support::ascii_tag(0x010F, "Canon")}))}));
  auto inspected = inspect_file(photo.string(), InspectHash::when_small);
  ASSERT_TRUE(inspected);
  ASSERT_TRUE(inspected->exif);
  EXPECT_EQ(inspected->exif->camera_make, "Canon");
  // A JPEG starts with 0xFF, which cannot occur in UTF-8, so the photo does not count as text.
  EXPECT_EQ(inspected->line_count, std::nullopt);

  // The name passes the extension check and the pipe's size of 0 is within the limits, so the
  // EXIF, hash and line readers are all tried on it.
  auto fifo = make_fifo("pipe.jpg");
  auto pending = std::async(std::launch::async,
                            [&] { return inspect_file(fifo.string(), InspectHash::always); });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto special = pending.get();
  // Being unreadable is not an error here: the type and the name are known without opening the
  // pipe.
  ASSERT_TRUE(special) << special.error();
  EXPECT_FALSE(special->is_dir);
  EXPECT_EQ(special->blake3, std::nullopt);
  EXPECT_EQ(special->exif, std::nullopt);
  EXPECT_EQ(special->line_count, std::nullopt);
}

// A file of the system's own may report a size of 0 and stream without end: the inspection
// hashes no more of it than of any file, directly or through a link.
TEST_F(InspectTest, AFileThatReportsLessThanItHoldsIsHashedOnlyUpToTheLimit) {
  const std::filesystem::path pagemap = "/proc/self/pagemap";
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  const auto link = root() / "map.bin";
  // A link reports its own short length, so inspect_file has to ask for the target's size before
  // it applies the limits.
  std::filesystem::create_symlink(pagemap, link);
  // Also when the hash is asked for at any size (the security scan): the content that streams
  // far past the size the file reports is not the file's.
  for (const auto& [path, mode] :
       {std::pair{pagemap, InspectHash::when_small}, std::pair{link, InspectHash::when_small},
        std::pair{pagemap, InspectHash::always}, std::pair{link, InspectHash::always}}) {
    SCOPED_TRACE(path.string() + (mode == InspectHash::always ? " always" : " when small"));
    // The path is captured by reference, which holds because the result is collected within the
    // same pass of the loop.
    auto pending = std::async(std::launch::async, [&path, mode] {
      return inspect_file("local://" + path.string(), mode);
    });
    // Hashing the whole map would take hours; the limit is read in well under a second.
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    auto inspected = pending.get();
    ASSERT_TRUE(inspected) << inspected.error();
    // In both modes the hash may read 16777216 bytes, since max(0 + 524288, 16777216) is the same
    // number. Running past that leaves the digest empty and the inspection still succeeds.
    EXPECT_EQ(inspected->blake3, std::nullopt);
    // The reported size of 0 lets the line count start, but it reads at most 524289 bytes and
    // gives up on content longer than its limit.
    EXPECT_EQ(inspected->line_count, std::nullopt);
  }
}

}  // namespace
}  // namespace varmello::ops
