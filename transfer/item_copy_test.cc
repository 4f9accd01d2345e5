/*
 * Runs the file-level copy helpers against real files in a sandbox folder, and checks which write
 * failures count as a full or vanished destination drive. Tests on the fixture build the files and
 * folders they need below root(), call one helper and then look at its result or at what is left
 * on disk. Table-driven tests walk their rows in one body, with SCOPED_TRACE naming the row that
 * failed. The drive test needs no files, as it works on made-up errors and paths.
 */
#include "transfer/item_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/syscall.h"
#include "transfer/fatal_dest.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using namespace test_support;

class ItemCopyTest : public TransferSandbox {
 protected:
  // The assertion returns only from this helper, so a failed call marks the test as failed but the
  // test goes on.
  void set_mtime(const fs::path& path, std::time_t seconds, long nanoseconds = 0) {
    // The first entry is the access time, which UTIME_OMIT leaves as it is; only the modification
    // time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(ItemCopyTest, RenameFindsTheFirstFreeName) {
  struct Case {
    std::vector<std::string> taken;
    std::string dest;
    std::string expected;
  };
  // Only the last extension is split off, so "archive.tar.gz" has the stem "archive.tar" and the
  // number lands before ".gz"; without an extension it goes at the end. With "a (1).txt" taken as
  // well, the search moves on to 2.
  for (const Case& c :
       std::vector<Case>{{{"report.pdf"}, "report.pdf", "report (1).pdf"},
                         {{"a.txt", "a (1).txt"}, "a.txt", "a (2).txt"},
                         {{"Makefile"}, "Makefile", "Makefile (1)"},
                         {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"}}) {
    SCOPED_TRACE(c.expected);
    // A folder of its own for each row keeps the names taken by one row from counting in another.
    fs::path folder = root() / base::random_hex(8);
    for (const auto& name : c.taken) write_text(fs::relative(folder / name, root()).string(), "x");
    // The source does not exist, and the call must still succeed: renaming depends on the
    // destination's folder alone.
    auto chosen = resolve_conflict("/unused", folder / c.dest, core::ConflictPolicy::rename);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, folder / c.expected);
  }
}

TEST_F(ItemCopyTest, PoliciesDecideOnAnExistingDestination) {
  fs::path source = write_text("s.txt", "source");
  fs::path dest = write_text("d.txt", "dest");
  fs::path missing = root() / "missing.txt";
  using core::ConflictPolicy;
  struct Case {
    const char* name;
    ConflictPolicy policy;
    std::time_t source_time, dest_time;
    std::string dest_content;
    bool writes;
  };
  // At equal times the size decides: the source holds 6 bytes, so "abcdef" (6) is skipped although
  // its contents differ, while "dest" (4) is overwritten.
  for (const Case& c : std::vector<Case>{
           {"overwrite", ConflictPolicy::overwrite, 100, 200, "dest", true},
           {"skip", ConflictPolicy::skip, 300, 200, "dest", false},
           {"newer source", ConflictPolicy::overwrite_newer, 300, 200, "dest", true},
           {"older source", ConflictPolicy::overwrite_newer, 100, 200, "dest", false},
           {"same time, same size", ConflictPolicy::overwrite_newer, 200, 200, "abcdef", false},
           {"same time, other size", ConflictPolicy::overwrite_newer, 200, 200, "dest", true}}) {
    SCOPED_TRACE(c.name);
    // Writing the file renews its modification time, so this has to come before the times are set.
    write_text("d.txt", c.dest_content);
    set_mtime(source, c.source_time);
    set_mtime(dest, c.dest_time);
    auto chosen = resolve_conflict(source, dest, c.policy);
    ASSERT_TRUE(chosen);
    // A skip is a successful result holding no path, not an error.
    EXPECT_EQ(chosen->has_value(), c.writes);
    // A destination that does not exist is written under every policy.
    EXPECT_EQ(resolve_conflict(source, missing, c.policy).value(), missing);
  }
}

TEST_F(ItemCopyTest, ResumeNamesDependOnJobSourceAndPlannedDestination) {
  ResumePaths paths = resume_part_paths("job", "/s/a.bin", "/d/a.bin");
  std::string name = paths.part.filename().string();
  EXPECT_TRUE(name.starts_with(".varmello-resume-"));
  EXPECT_EQ(name.size(),
            std::string(".varmello-resume-").size() + 12 + std::string(".part").size());
  EXPECT_EQ(paths.part.parent_path(), fs::path("/d"));
  EXPECT_EQ(paths.meta, fs::path(paths.part.string() + ".meta"));
  // The same inputs must give the same name again, or a later run could not find the partial file
  // to resume.
  EXPECT_EQ(resume_part_paths("job", "/s/a.bin", "/d/a.bin").part, paths.part);
  EXPECT_NE(resume_part_paths("job2", "/s/a.bin", "/d/a.bin").part, paths.part);
  EXPECT_NE(resume_part_paths("job", "/s/a.bin", "/d/b.bin").part, paths.part);
  // A bare file name has an empty parent path, which becomes "." here.
  EXPECT_EQ(resume_part_paths("job", "/s/a.bin", "a.bin").part.parent_path(), fs::path("."));
}

TEST_F(ItemCopyTest, SidecarReadsTheFourKeysAndTheArrayForm) {
  // The unknown key "other" is passed over, and the absent part_id reads as none.
  auto object = base::json::read_json<ResumePartMeta>(
      R"({"src_size":5,"src_mtime_ms":6,"bytes_written":7,"target_path":"/t","other":1})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->bytes_written, 7u);
  EXPECT_FALSE(object->part_id);
  // The array form goes by position, in the order of the record's fields; the two optional ones at
  // the end may be left out.
  EXPECT_TRUE(base::json::read_json<ResumePartMeta>(R"([5,6,7,"/t"])"));
  // Here bytes_written is missing, and a required key without a value fails the whole read.
  EXPECT_FALSE(base::json::read_json<ResumePartMeta>(
      R"({"src_size":5,"src_mtime_ms":6,"target_path":"/t"})"));
}

TEST_F(ItemCopyTest, RemoveEmptyDirsKeepsFilesAndTheirAncestors) {
  write_text("top/keep/deep/file.txt", "x");
  // Nested empty folders go only if the deepest is removed first: b, then a, then gone.
  fs::create_directories(root() / "top/gone/a/b");
  fs::create_directories(root() / "top/keep/empty");
  remove_empty_dirs_bottom_up(root() / "top");
  EXPECT_TRUE(fs::exists(root() / "top/keep/deep/file.txt"));
  EXPECT_FALSE(fs::exists(root() / "top/gone"));
  EXPECT_FALSE(fs::exists(root() / "top/keep/empty"));
  // The top folder stays because it still leads to file.txt.
  EXPECT_TRUE(fs::exists(root() / "top"));
  remove_empty_dirs_bottom_up(root() / "top/keep/deep/file.txt");  // not a folder: nothing
  EXPECT_TRUE(fs::exists(root() / "top/keep/deep/file.txt"));
}

TEST_F(ItemCopyTest, RemoveEmptyDirsKeepsTheFoldersNamedAndWhatHoldsThem) {
  fs::create_directories(root() / "top/kept/inner");
  fs::create_directories(root() / "top/gone/a");
  // Named through a link: the folder is known by what it is, not by the path given.
  fs::create_directory_symlink(root() / "top/kept/inner", root() / "link");
  const FolderIdentities kept = folder_identities({root() / "link", root() / "missing"});
  // The missing path is left out without failing the call, so only the link's target counts.
  EXPECT_EQ(kept.size(), 1u);
  remove_empty_dirs_bottom_up(root() / "top", nullptr, &kept);
  // The inner folder is empty and would otherwise go; its parent survives because it holds it.
  EXPECT_TRUE(fs::is_directory(root() / "top/kept/inner"));
  EXPECT_FALSE(fs::exists(root() / "top/gone"));
}

TEST_F(ItemCopyTest, HashesAreTheBlake3OfTheContents) {
  fs::path file = write_text("h.txt", "hello");
  EXPECT_EQ(hash_file_sync(file).value(),
            crypto::to_hex(crypto::blake3(std::string_view("hello"))));
  EXPECT_FALSE(hash_file_sync(root() / "absent"));
}

TEST(FatalDestination, FullAndVanishedDrives) {
  const std::string full =
      "A c\u00e9l meghajt\u00f3 (/media/u/USB) megtelt \u2014 nincs el\u00e9g szabad hely "
      "(ENOSPC / os error 28). Szabad\u00edts fel helyet vagy v\u00e1lassz m\u00e1sik "
      "c\u00e9lmapp\u00e1t a Folytat\u00e1shoz!";
  const std::string gone =
      "A c\u00e9l meghajt\u00f3 (/media/u/USB) lev\u00e1lt vagy nem el\u00e9rhet\u0151. "
      "Csatlakoztasd \u00fajra \u00e9s kattints a Folytat\u00e1sra!";
  fs::path dest = "/media/u/USB/photos/a.jpg";  // not mounted here: the drive counts as gone
  struct Case {
    base::Error failure;
    std::optional<std::string> expected;
  };
  // The full drive is recognised by the error code itself, by a code buried in the cause, or by
  // the text alone in any letter case.
  for (const Case& c : std::vector<Case>{
           {base::system_error("write", 28), full},
           {base::Error::io("copy failed").with_cause(base::system_error("write", ENOSPC)), full},
           {base::Error::io("Disk FULL while writing"), full},
           {base::Error::io("No Space Left On Device"), full},
           {base::system_error("write", 5), gone}}) {
    SCOPED_TRACE(c.failure.to_string());
    EXPECT_EQ(detect_fatal_dest_error(c.failure, dest), c.expected);
  }
  // The same code that means a vanished drive above gives nothing for this path, so the code alone
  // does not decide.
  EXPECT_EQ(detect_fatal_dest_error(base::system_error("write", 5), "/tmp/a.bin"), std::nullopt);
}

}  // namespace
}  // namespace varmello::transfer
