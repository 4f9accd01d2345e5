// Packing into a zip: what unzip reads back, the archive being written never packed into itself,
// a failed pack leaving the existing archive, and names flagged as UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/disk_full.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/small_disk_test_support.h"
#include "vfs/archive_fixture_test_support.h"
#include "vfs/provider_archive.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::names;
using test_support::SandboxedTest;
using test_support::tree;

class ArchivePackTest : public SandboxedTest {
 protected:
  // The member names of a zip, in stored order, as `unzip -Z1` prints them.
  std::vector<std::string> zip_names(const fs::path& zip) {
    auto listed = base::run_process({.program = "unzip", .args = {"-Z1", zip.string()}});
    EXPECT_TRUE(listed && listed->success());
    std::vector<std::string> out;
    std::string line;
    std::istringstream lines(listed->stdout_text);
    while (std::getline(lines, line)) out.push_back(line);
    return out;
  }
};

TEST_F(ArchivePackTest, FilesAndFoldersIntoAZipThatUnzipAccepts) {
  auto notes = write("home/notes.txt", "my notes");
  write("home/pics/a.png", "png-a");
  write("home/pics/sub/b.png", "png-b");
  make_fifo("home/pics/pipe");  // special files are skipped, and never read
  fs::path zip = root() / "out" / "packed.zip";

  auto packed = std::async(std::launch::async, [&] {
    return ArchiveVfsProvider::pack_zip({notes, root() / "home" / "pics"}, zip);
  });
  ASSERT_EQ(packed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto files = packed.get();
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 3u);

  auto tested = base::run_process({.program = "unzip", .args = {"-t", zip.string()}});
  ASSERT_TRUE(tested);
  EXPECT_TRUE(tested->success()) << tested->stdout_text << tested->stderr_text;

  std::vector<std::string> entries = zip_names(zip);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], "notes.txt");
  EXPECT_EQ(entries[1], "pics/");
  EXPECT_EQ(std::set<std::string>(entries.begin() + 2, entries.end()),
            (std::set<std::string>{"pics/a.png", "pics/sub/", "pics/sub/b.png"}));
  auto sub = std::find(entries.begin(), entries.end(), "pics/sub/");
  EXPECT_LT(sub, std::find(entries.begin(), entries.end(), "pics/sub/b.png"));

  // Every member carries 1980-01-01 00:00 ("unzip -Z -T" prints yyyymmdd.hhmmss).
  auto verbose = base::run_process({.program = "unzip", .args = {"-Z", "-T", zip.string()}});
  ASSERT_TRUE(verbose && verbose->success());
  std::istringstream lines(verbose->stdout_text);
  std::string line;
  int dated = 0;
  while (std::getline(lines, line)) {
    if (line.find("notes.txt") != std::string::npos || line.find("pics/") != std::string::npos) {
      EXPECT_NE(line.find("19800101.000000"), std::string::npos) << line;
      ++dated;
    }
  }
  EXPECT_EQ(dated, 5);

  // Our own reader lists and reads it back.
  auto listed = ArchiveVfsProvider::list_dir(zip, "pics/sub", HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"b.png"}));
  EXPECT_EQ(ArchiveVfsProvider::read_raw(zip, "notes.txt", 100)->bytes, "my notes");
}

TEST_F(ArchivePackTest, NeverPacksTheArchiveBeingWritten) {
  write("project/a.txt", "a");
  write("project/deep/b.txt", "b");
  fs::path zip = root() / "project" / "deep" / "self.zip";
  auto files = ArchiveVfsProvider::pack_zip({root() / "project"}, zip);
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(*files, 2u);
  std::vector<std::string> entries = zip_names(zip);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "project/deep/self.zip"), 0);

  // Packed again, with its earlier version in place and named as a source itself.
  auto again = ArchiveVfsProvider::pack_zip({root() / "project", zip}, zip);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 2u);
  auto tested = base::run_process({.program = "unzip", .args = {"-t", zip.string()}});
  EXPECT_TRUE(tested && tested->success());
}

// A pack that fails leaves the archive it was to replace as it was, and no temporary file.
TEST_F(ArchivePackTest, AFailedPackLeavesTheExistingArchiveUnchanged) {
  auto notes = write("home/notes.txt", "my notes");
  fs::path zip = root() / "out" / "kept.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({notes}, zip));
  const std::string before = *base::read_file(zip);

  write("home/other.txt", "other");
  auto failed =
      ArchiveVfsProvider::pack_zip({root() / "home" / "other.txt", root() / "home" / "gone"}, zip);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Source does not exist: " + (root() / "home/gone").string());
  EXPECT_EQ(*base::read_file(zip), before);
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "out"), fs::directory_iterator()), 1);

  // A pack that succeeds replaces it.
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({root() / "home" / "other.txt"}, zip));
  EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"other.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "out"), fs::directory_iterator()), 1);
}

// A pack that runs out of room on the destination's disk says the disk is full (the system's
// ENOSPC, not the zip writer's bare "Write error"), and leaves the archive it was to replace.
TEST_F(ArchivePackTest, APackThatFillsTheDiskSaysSoAndLeavesTheExistingArchive) {
  auto disk = base::testing::SmallDisk::mount(root() / "disk", 1 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  auto notes = write("home/notes.txt", "my notes");
  const fs::path zip = disk->folder() / "kept.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({notes}, zip));
  const std::string before = *base::read_file(zip);

  // Three megabytes that deflate cannot shrink, for a disk of one.
  std::mt19937 random(7);
  std::string noise(3 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  auto large = write("home/large.bin", noise);
  auto failed = ArchiveVfsProvider::pack_zip({large}, zip);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::is_disk_full(failed.error())) << failed.error();
  EXPECT_NE(failed.error().to_string().find("(os error 28)"), std::string::npos) << failed.error();
  EXPECT_EQ(*base::read_file(zip), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk->folder()), fs::directory_iterator()), 1);
}

// Names are stored as UTF-8 with the flag that says so: other tools show and extract them as
// they were, and the provider reads them back unchanged.
TEST_F(ArchivePackTest, NamesCarryTheUtf8Flag) {
  const std::string name = "árvíztűrő tükörfúrógép.txt";
  fs::path source = write("src/" + name, "x");
  write("src/mappa ő/é.txt", "y");
  fs::path zip = root() / "names.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({source, root() / "src" / "mappa ő"}, zip));

  // Bit 11 of every central directory record's flags.
  std::string bytes = *base::read_file(zip);
  int records = 0;
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    ++records;
    EXPECT_TRUE(static_cast<unsigned char>(bytes[at + 9]) & 0x08) << "record " << records;
  }
  EXPECT_EQ(records, 3);

  auto listed = base::run_process({.program = "unzip",
                                   .args = {"-Z1", zip.string()},
                                   .env_overrides = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(listed && listed->success());
  EXPECT_EQ(listed->stdout_text, name + "\nmappa ő/\nmappa ő/é.txt\n");
  fs::path extracted = root() / "extracted";
  auto unzipped = base::run_process({.program = "unzip",
                                     .args = {"-q", zip.string(), "-d", extracted.string()},
                                     .env_overrides = {{"LC_ALL", "C.UTF-8"}}});
  ASSERT_TRUE(unzipped && unzipped->success()) << unzipped->stderr_text;
  EXPECT_EQ(tree(extracted), (std::set<std::string>{name, "mappa ő/", "mappa ő/é.txt"}));

  auto read_back = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(names(*read_back), (std::vector<std::string>{"mappa ő/", name}));
}

// A file of the system's own may report 0 bytes and stream without end: the pack reads a file
// only as far as the size its member declares, directly or through a link.
TEST_F(ArchivePackTest, AFileThatStreamsPastItsSizeIsReadOnlyToItsSize) {
  const fs::path pagemap = "/proc/self/pagemap";
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  const fs::path link = root() / "map.bin";
  fs::create_symlink(pagemap, link);
  for (const fs::path& source : {pagemap, link}) {
    SCOPED_TRACE(source.string());
    const fs::path zip = root() / ("packed-" + source.filename().string() + ".zip");
    auto pending =
        std::async(std::launch::async, [&] { return ArchiveVfsProvider::pack_zip({source}, zip); });
    // Reading the whole map would take hours.
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    auto files = pending.get();
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, 1u);
    auto listing = ArchiveVfsProvider::list_dir(zip, "", HiddenEntries::show);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_EQ(names(*listing), std::vector<std::string>{source.filename().string()});
  }
}

// A FIFO at the destination (or a link to one) would hold the pack until a program read it:
// only a file is replaced by the archive.
TEST_F(ArchivePackTest, ADestinationThatIsNoFileIsRefusedAtOnce) {
  auto notes = write("home/notes.txt", "my notes");
  fs::path pipe = make_fifo("out/pipe.zip");
  fs::path link = root() / "out" / "link.zip";
  fs::create_symlink(pipe, link);
  for (const fs::path& dest : {pipe, link}) {
    SCOPED_TRACE(dest.string());
    auto pending =
        std::async(std::launch::async, [&] { return ArchiveVfsProvider::pack_zip({notes}, dest); });
    ASSERT_EQ(pending.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    auto packed = pending.get();
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().to_string(),
              "Failed to create zip " + dest.string() + ": not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(link));
  // No temporary archive is left beside them.
  EXPECT_EQ(tree(root() / "out"), (std::set<std::string>{"link.zip", "pipe.zip"}));
}

TEST_F(ArchivePackTest, EdgeCases) {
  // No sources: an empty, valid archive.
  fs::path empty = root() / "empty.zip";
  auto none = ArchiveVfsProvider::pack_zip({}, empty);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);
  auto listed = ArchiveVfsProvider::list_dir(empty, "", HiddenEntries::hide);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->entries.empty());

  // A source without a last name packs under "archive".
  write("home/u/x.txt", "x");
  fs::path unnamed = root() / "unnamed.zip";
  ASSERT_TRUE(ArchiveVfsProvider::pack_zip({root() / "home" / "u" / ".."}, unnamed));
  std::vector<std::string> entries = zip_names(unnamed);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"archive/", "archive/u/", "archive/u/x.txt"}));

  // A missing source fails; the destination has been created by then.
  fs::path gone = root() / "gone.zip";
  auto missing = ArchiveVfsProvider::pack_zip({root() / "home" / "gone"}, gone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Source does not exist: " + (root() / "home/gone").string());
  EXPECT_TRUE(fs::exists(gone));

  // Two sources with the same base name would give the same member name twice.
  write("one/same.txt", "1");
  write("two/same.txt", "2");
  auto twice = ArchiveVfsProvider::pack_zip({root() / "one/same.txt", root() / "two/same.txt"},
                                            root() / "twice.zip");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "Duplicate filename in zip: same.txt");
}

}  // namespace
}  // namespace varmello::vfs
