#include "sync/engine/reconcile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/listing_failure_test_support.h"
#include "crypto/sha256.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/ignore_rules.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDay = 86'400'000;

std::string sha256_hex(std::string_view text) {
  auto digest = crypto::sha256(text);
  return base::hex_encode(std::span<const std::uint8_t>(digest));
}

void set_modified_ms(const fs::path& path, std::uint64_t ms) {
  struct timeval times[2];
  for (auto& t : times) {
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  }
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class ReconcileTest : public test_support::EngineSandboxTest {
 protected:
  fs::path dir() const { return root() / "sync"; }
  base::Result<bool> scan() { return reconcile_local_dir(dir(), state_, clock_); }
  const EntryPresent& file(const std::string& rel) {
    return std::get<EntryPresent>(state_.entries.at(rel));
  }

  SyncState state_;
  base::ManualClock clock_{100 * kDay};
};

TEST_F(ReconcileTest, RecordsFilesAndFoldersButNeverReservedOnes) {
  auto first = scan();
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(*first);  // created, empty
  EXPECT_TRUE(fs::is_directory(dir()));

  write(dir() / "a.txt", "alpha");
  set_modified_ms(dir() / "a.txt", 5000);
  fs::create_directories(dir() / "empty");
  write(dir() / ".varmelloignore", "*.tmp\n");
  write(dir() / "x.tmp", "ignored");
  write(dir() / "sub" / ".git" / "HEAD", "ref");
  write(dir() / ".git" / "config", "top-level repository");
  write(dir() / ".varmello-trash" / "old.txt", "t");
  write(dir() / ".varmello-partial" / "abc.part", "p");
  ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/etc/hostname", dir() / "link");

  ASSERT_TRUE(*scan());
  std::uint64_t stamp = 100 * kDay;
  EXPECT_EQ(file("a.txt"), (EntryPresent{5, 5000, sha256_hex("alpha"), stamp}));
  std::vector<std::string> files, folders;
  for (const auto& [path, record] : state_.entries) files.push_back(path);
  for (const auto& [path, record] : state_.dirs) folders.push_back(path);
  // A repository below the top is the user's: it is synchronised like any folder.
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "sub/.git/HEAD"}));
  EXPECT_EQ(folders, (std::vector<std::string>{"empty", "sub", "sub/.git"}));
  EXPECT_EQ(state_.logical_clock_ms, stamp);

  // Nothing changed: nothing hashed, no change reported.
  ASSERT_FALSE(*scan());
}

// What the ignore rules and the top-level ".git" keep out is reported, folders with a trailing
// "/", in path order and at most the first hundred; the engine's own files are not counted.
TEST_F(ReconcileTest, WhatIsLeftOutIsReported) {
  write(dir() / ".varmelloignore", "*.log\nbuild/\n");
  write(dir() / "keep.txt", "k");
  write(dir() / "a.log", "ignored");
  write(dir() / "build" / "out.o", "o");
  write(dir() / "sub" / "b.log", "ignored");
  write(dir() / "sub" / ".git" / "HEAD", "nested repository: synchronised");
  write(dir() / ".git" / "config", "top-level repository");
  write(dir() / ".varmello-trash" / "old.txt", "t");
  write(dir() / ("x." + std::string(16, 'a') + ".varmello_tmp"), "held sibling");
  ScanReport report;
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, {}, &report));
  // An ignored folder's files are judged one by one, so they are listed with it.
  EXPECT_EQ(report.left_out, (std::vector<std::string>{".git/", ".varmelloignore", "a.log",
                                                       "build/", "build/out.o", "sub/b.log"}));
  EXPECT_EQ(report.left_out_count, 6u);
  EXPECT_TRUE(state_.entries.contains("sub/.git/HEAD"));

  for (int i = 0; i < 150; ++i) write(dir() / "logs" / (std::to_string(1000 + i) + ".log"), "l");
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, {}, &report));
  EXPECT_EQ(report.left_out_count, 156u);
  ASSERT_EQ(report.left_out.size(), kLeftOutShown);
  EXPECT_TRUE(std::is_sorted(report.left_out.begin(), report.left_out.end()));
  EXPECT_EQ(report.left_out.front(), ".git/");
}

// A name that is not UTF-8 text, or holds a backslash, is never recorded under another name (two
// files once became one record of a name neither had): it is left out and shown with its reason,
// its bytes that are not text as "\\xHH". A folder so named is left out with all it holds.
TEST_F(ReconcileTest, NamesThatCannotBeRecordsAreLeftOutWithTheirReason) {
  write(dir() / "bad\xff.txt", "one");
  write(dir() / "bad\xfe.txt", "two");
  write(dir() / "lat\xe9.txt", "latin-1");
  write(dir() / "back\\slash.txt", "backslash");
  write(dir() / "dir\xc3" / "inside.txt", "in a folder whose name is cut short");
  write(dir() / "caf\xc3\xa9.txt", "valid UTF-8");
  ScanReport report;
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, {}, &report));
  std::vector<std::string> files;
  for (const auto& [path, record] : state_.entries) files.push_back(path);
  EXPECT_EQ(files, (std::vector<std::string>{"caf\xc3\xa9.txt"}));
  EXPECT_TRUE(state_.dirs.empty());
  EXPECT_EQ(report.left_out,
            (std::vector<std::string>{"back\\slash.txt", "bad\\xFE.txt", "bad\\xFF.txt",
                                      "dir\\xC3/", "lat\\xE9.txt"}));
  EXPECT_EQ(report.left_out_count, 5u);
  EXPECT_EQ(report.reasons,
            (std::map<std::string, std::string>{{"back\\slash.txt", "name_with_backslash"},
                                                {"bad\\xFE.txt", "name_not_utf8"},
                                                {"bad\\xFF.txt", "name_not_utf8"},
                                                {"dir\\xC3/", "name_not_utf8"},
                                                {"lat\\xE9.txt", "name_not_utf8"}}));
}

TEST(ShownFileName, EscapesOnlyTheBytesThatAreNotText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"lat\xe9.txt", "lat\\xE9.txt"},
      {"\xe2\x82", "\\xE2\\x82"},           // a sequence cut short
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shown_file_name(name), shown);
  }
}

// A symbolic link is neither followed nor recorded, and is reported. When it takes the place of
// a folder or a file, the records there stay as they were: the peers must not take the link for
// a deletion of what lay there (and still lies behind it).
TEST_F(ReconcileTest, ALinkIsReportedAndKeepsTheRecordsOfWhatItReplaced) {
  write(dir() / "docs" / "a.txt", "a");
  write(dir() / "docs" / "sub" / "b.txt", "b");
  write(dir() / "notes.txt", "n");
  write(dir() / "docsville.txt", "beside the folder, not in it");
  ASSERT_TRUE(*scan());
  const SyncState before = state_;

  fs::rename(dir() / "docs", root() / "docs-elsewhere");
  fs::create_directory_symlink(root() / "docs-elsewhere", dir() / "docs");
  fs::rename(dir() / "notes.txt", root() / "notes-elsewhere.txt");
  fs::create_symlink(root() / "notes-elsewhere.txt", dir() / "notes.txt");
  fs::remove(dir() / "docsville.txt");
  clock_.advance(std::chrono::minutes(1));
  ScanReport report;
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, {}, &report));
  for (const char* kept : {"docs/a.txt", "docs/sub/b.txt", "notes.txt"}) {
    SCOPED_TRACE(kept);
    EXPECT_EQ(state_.entries.at(kept), before.entries.at(kept));
  }
  EXPECT_EQ(state_.dirs.at("docs"), before.dirs.at("docs"));
  EXPECT_EQ(state_.dirs.at("docs/sub"), before.dirs.at("docs/sub"));
  EXPECT_FALSE(is_present(state_.entries.at("docsville.txt")));  // a real deletion still counts
  EXPECT_EQ(report.left_out, (std::vector<std::string>{"docs", "notes.txt"}));
  EXPECT_EQ(report.reasons, (std::map<std::string, std::string>{{"docs", "symbolic_link"},
                                                                {"notes.txt", "symbolic_link"}}));
}

// A copy or move job writing into the sync folder keeps each file under a temporary name until
// it is whole, and a paused, failed or killed job leaves it there until it runs again: a small
// file's temporary copy, a large file's partial file and its sidecar. They are no files of the
// user's and reach no peer; the copy does, once it has its name.
TEST_F(ReconcileTest, ACopyUnderWayIsSynchronisedOnlyOnceItHasItsName) {
  write(dir() / "photos" / (".varmello-copy-" + std::string(32, 'a') + ".part"), "half a photo");
  write(dir() / "films" / ".varmello-resume-0123456789ab.part", "half a film");
  write(dir() / "films" / ".varmello-resume-0123456789ab.part.meta", R"({"bytes_written":11})");
  // The user's own files of like names are theirs.
  write(dir() / ".varmello-copy-notes.txt", "n");
  write(dir() / "films" / "trailer.part", "t");
  ASSERT_TRUE(scan());
  std::vector<std::string> files;
  for (const auto& [path, record] : state_.entries) files.push_back(path);
  EXPECT_EQ(files, (std::vector<std::string>{".varmello-copy-notes.txt", "films/trailer.part"}));

  fs::rename(dir() / "films" / ".varmello-resume-0123456789ab.part", dir() / "films" / "a.mkv");
  fs::remove(dir() / "films" / ".varmello-resume-0123456789ab.part.meta");
  ASSERT_TRUE(*scan());
  EXPECT_EQ(file("films/a.mkv").size, 11u);
}

TEST_F(ReconcileTest, TouchChangeDeleteAndReturn) {
  write(dir() / "f.txt", "one");
  set_modified_ms(dir() / "f.txt", 1000);
  ASSERT_TRUE(*scan());
  std::uint64_t first_stamp = file("f.txt").updated_at_ms;

  // Touched, same content: new metadata, old stamp, no change.
  clock_.advance(std::chrono::milliseconds(10));
  set_modified_ms(dir() / "f.txt", 2000);
  ASSERT_FALSE(*scan());
  EXPECT_EQ(file("f.txt").modified_ms, 2000u);
  EXPECT_EQ(file("f.txt").updated_at_ms, first_stamp);

  // Changed with the same size and time: not noticed (metadata only).
  write(dir() / "f.txt", "two");
  set_modified_ms(dir() / "f.txt", 2000);
  ASSERT_FALSE(*scan());

  // A modification time in the future (a file dated 2099) is no stamp: the record and the
  // clock stay at the present, so later changes elsewhere still win over it.
  std::uint64_t now = clock_.now_ms();
  std::uint64_t future = 4'070'908'800'000;  // 2099-01-01
  write(dir() / "f.txt", "three");
  set_modified_ms(dir() / "f.txt", future);
  ASSERT_TRUE(*scan());
  EXPECT_EQ(file("f.txt").modified_ms, future);
  EXPECT_EQ(file("f.txt").updated_at_ms, now);
  EXPECT_EQ(state_.logical_clock_ms, now);

  // The tombstone names the content it removed.
  fs::remove(dir() / "f.txt");
  ASSERT_TRUE(*scan());
  EXPECT_EQ(state_.entries.at("f.txt"), EntryState(EntryDeleted{now + 1, sha256_hex("three")}));

  write(dir() / "f.txt", "three");
  set_modified_ms(dir() / "f.txt", 3000);
  ASSERT_TRUE(*scan());
  EXPECT_EQ(file("f.txt").updated_at_ms, now + 2);
}

TEST_F(ReconcileTest, NewIgnorePatternTombstonesAndOldTombstonesArePurged) {
  write(dir() / "keep.txt", "k");
  write(dir() / "secret.txt", "s");
  ASSERT_TRUE(*scan());
  state_.last_synced_hashes["secret.txt"] = "h";
  write(dir() / ".varmelloignore", "secret.txt\n");
  ASSERT_TRUE(*scan());
  std::uint64_t deleted_at = record_stamp(state_.entries.at("secret.txt"));
  EXPECT_FALSE(is_present(state_.entries.at("secret.txt")));

  clock_.set_ms(deleted_at + kTombstoneLifetimeMs - 1);
  ASSERT_FALSE(*scan());
  EXPECT_TRUE(state_.entries.contains("secret.txt"));
  EXPECT_TRUE(state_.last_synced_hashes.contains("secret.txt"));
  clock_.set_ms(deleted_at + kTombstoneLifetimeMs);
  // Agreed hashes of paths without a record go too, wherever they sort among the records.
  for (const char* path : {"a-none", "keep.txt", "m-none", "zz-none"}) {
    state_.last_synced_hashes[path] = "h";
  }
  ASSERT_FALSE(*scan());  // a purge alone is not a change
  EXPECT_FALSE(state_.entries.contains("secret.txt"));
  EXPECT_EQ(state_.last_synced_hashes, (std::map<std::string, std::string>{{"keep.txt", "h"}}));
}

TEST_F(ReconcileTest, AFolderThatCannotBeListedKeepsItsRecords) {
  write(dir() / "box" / "inner.txt", "i");
  write(dir() / "free.txt", "f");
  ASSERT_TRUE(*scan());
  fs::remove(dir() / "free.txt");
  fs::permissions(dir() / "box", fs::perms::none);
  // The folder's content is unknown, not gone: peers must not be told to delete it.
  EXPECT_TRUE(test_support::where_permissions_apply([&] {
    auto scanned = scan();
    return scanned && *scanned && is_present(state_.entries.at("box/inner.txt")) &&
           !is_present(state_.entries.at("free.txt"));
  }));
  fs::permissions(dir() / "box", fs::perms::owner_all);
}

// A listing that breaks off part-way (a failing disk, a network share gone) has not seen the
// rest of the folder: what it did not reach is unknown, not deleted, in the folder itself and
// below it. The sync folder's own listing breaking off keeps every record.
TEST_F(ReconcileTest, AListingThatBreaksOffPartWayDeletesNothingItDidNotReach) {
  for (const auto& [folder, reached] : {std::pair{dir() / "box", 2}, std::pair{dir(), 1}}) {
    SCOPED_TRACE(folder.native());
    state_ = SyncState{};
    fs::remove_all(dir());
    for (int i = 0; i < 12; ++i) write(dir() / "box" / ("f" + std::to_string(i)), "x");
    write(dir() / "box" / "deep" / "inner.txt", "i");
    write(dir() / "free.txt", "f");
    ASSERT_TRUE(*scan());
    const SyncState before = state_;
    base::testing::ListingFailure failing(folder, reached);
    auto scanned = scan();
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_GT(failing.failures(), 0u);
    EXPECT_EQ(state_.entries, before.entries);
    EXPECT_EQ(state_.dirs, before.dirs);
  }
  // A file deleted beside a folder whose listing broke off is still seen as deleted.
  fs::remove(dir() / "free.txt");
  base::testing::ListingFailure failing(dir() / "box", 2);
  ASSERT_TRUE(*scan());
  EXPECT_FALSE(is_present(state_.entries.at("free.txt")));
  EXPECT_TRUE(is_present(state_.entries.at("box/deep/inner.txt")));
}

// A sync folder that is gone (a drive not mounted, the folder moved away) holds files nobody
// deleted: the scan does not make an empty folder in its place and take them all for deleted,
// which every peer would carry out. With nothing recorded it is made as before.
TEST_F(ReconcileTest, AMissingSyncFolderWithRecordsIsNeitherMadeNorScanned) {
  write(dir() / "docs" / "a.txt", "a");
  ASSERT_TRUE(*scan());
  SyncState before = state_;
  fs::remove_all(dir());
  auto scanned = scan();
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), std::string(kMissingSyncFolderPrefix) + dir().native());
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_EQ(state_, before);

  // Recorded as deleted, the folder is no content of its own: made again and scanned.
  state_ = SyncState{};
  state_.entries["gone.txt"] = EntryDeleted{5, ""};
  auto empty = scan();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(fs::is_directory(dir()));
}

TEST_F(ReconcileTest, AFileThatCannotBeHashedEndsTheScan) {
  write(dir() / "a.txt", "a");
  write(dir() / "b.txt", "b");
  fs::permissions(dir() / "b.txt", fs::perms::none);
  std::string expected = "Failed to open " + (dir() / "b.txt").native() + " for hashing";
  EXPECT_TRUE(test_support::where_permissions_apply([&] {
    auto scanned = scan();
    // a.txt, hashed before the failure, stays recorded.
    return !scanned && scanned.error().message() == expected && state_.entries.contains("a.txt");
  }));
}

TEST_F(ReconcileTest, ARecoveringScanStampsFilesByTheirOwnTimeAndTrustsNone) {
  write(dir() / "old.txt", "o");
  set_modified_ms(dir() / "old.txt", 7000);
  ASSERT_TRUE(*reconcile_local_dir(dir(), state_, clock_, ScanTrust::recovering));
  EXPECT_EQ(file("old.txt").updated_at_ms, 7000u);
  EXPECT_EQ(state_.last_synced_hashes.at("old.txt"), "");

  // Later scans are ordinary again: a change gets a fresh stamp.
  write(dir() / "old.txt", "changed");
  ASSERT_TRUE(*scan());
  EXPECT_GE(file("old.txt").updated_at_ms, clock_.now_ms());
}

TEST_F(ReconcileTest, StalePartialsAreDeletedAtSevenDays) {
  fs::path partials = dir() / ".varmello-partial";
  write(partials / "old.part", "o");
  write(partials / "young.part", "y");
  write(partials / "sub" / "deep.part", "d");
  std::uint64_t now = clock_.now_ms();
  set_modified_ms(partials / "old.part", now - kStalePartialAgeMs);
  set_modified_ms(partials / "young.part", now - kStalePartialAgeMs + 1000);
  set_modified_ms(partials / "sub" / "deep.part", 0);
  ASSERT_TRUE(scan());
  EXPECT_FALSE(fs::exists(partials / "old.part"));
  EXPECT_TRUE(fs::exists(partials / "young.part"));
  EXPECT_TRUE(fs::exists(partials / "sub" / "deep.part"));
}

// A ".varmello-partial" that is a link (an archive unpacked into the folder, a link made by
// hand) leads outside the engine's own files: the scan deletes nothing through it.
TEST_F(ReconcileTest, StalePartialsAreNeverDeletedThroughALink) {
  fs::path outside = dir().parent_path() / "outside-partials";
  write(outside / "old.part", "the user's file");
  set_modified_ms(outside / "old.part", 0);
  fs::create_directories(dir());
  fs::create_directory_symlink(outside, dir() / ".varmello-partial");
  ASSERT_TRUE(scan());
  EXPECT_TRUE(fs::exists(outside / "old.part"));
}

// A received file's temporary sibling left by a crash is removed once an hour old; a young one
// (a placement under way) and a user's own names of a similar form are kept.
TEST_F(ReconcileTest, StaleHeldSiblingsAreDeletedAfterAnHour) {
  const std::string digits = "0123456789abcdef";
  const fs::path stale = dir() / "docs" / ("report.pdf." + digits + ".varmello_tmp");
  const fs::path young = dir() / ("notes.txt." + digits + ".varmello_tmp");
  const fs::path users[] = {dir() / "mine.varmello_tmp",
                            dir() / ("x." + digits.substr(1) + ".varmello_tmp"),
                            dir() / ("x-" + digits + ".varmello_tmp")};
  write(dir() / "docs" / "report.pdf", "r");
  write(stale, "s");
  write(young, "y");
  std::uint64_t now = clock_.now_ms();
  set_modified_ms(stale, now - kStaleHeldSiblingAgeMs);
  set_modified_ms(young, now - kStaleHeldSiblingAgeMs + 1000);
  for (const fs::path& user : users) {
    write(user, "u");
    set_modified_ms(user, 0);
  }
  ASSERT_TRUE(scan());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(young));
  for (const fs::path& user : users) EXPECT_TRUE(fs::exists(user)) << user;
  EXPECT_TRUE(fs::exists(dir() / "docs" / "report.pdf"));
  EXPECT_EQ(state_.entries.count("docs/report.pdf." + digits + ".varmello_tmp"), 0u);
}

// The records a scan must give for a tree scanned from an empty state, found here another way
// (the standard walker, each file read whole and hashed in one piece): every regular file not
// ignored, with its size, time, hash and the scan's stamp; every folder not ignored.
struct ExpectedTree {
  std::map<std::string, EntryState> entries;
  std::map<std::string, DirState> dirs;
  std::map<std::string, std::string> last_synced_hashes;
};

// A recovering scan stamps each record with its own modification time (never one beyond the
// present, here the stamp) and agrees with no one.
ExpectedTree expected_first_scan(const fs::path& dir, const IgnoreRules& rules, std::uint64_t stamp,
                                 ScanTrust trust) {
  const bool recovering = trust == ScanTrust::recovering;
  ExpectedTree expected;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), dir).generic_string();
    std::string name = it->path().filename().native();
    if ((name == ".git" && it.depth() == 0) || name == ".varmello-partial" ||
        name == ".varmello-trash") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || rules.matches(rel)) continue;
    struct ::stat status {};
    EXPECT_EQ(::stat(it->path().c_str(), &status), 0);
    std::uint64_t modified = modified_ms_of(status);
    if (it->is_directory()) {
      expected.dirs[rel] = DirPresent{recovering ? std::min(modified, stamp) : stamp};
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      expected.entries[rel] = EntryPresent{content.size(), modified, sha256_hex(content),
                                           recovering ? std::min(modified, stamp) : stamp};
      if (recovering) expected.last_synced_hashes[rel] = "";
    }
  }
  return expected;
}

// Many small files in nested folders and large ones (read ahead by a second thread) in the
// middle and at the bottom of the tree, with ignored, reserved and non-regular entries: the
// scan, spread over threads, records exactly what a file-by-file scan records.
TEST_F(ReconcileTest, ManyFilesAndLargeOnesGiveExactlyTheRecordsOfAFileByFileScan) {
  std::string block(20'000, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 7);
  for (int i = 0; i < 1200; ++i) {
    fs::path folder = dir() / ("d" + std::to_string(i % 12)) / ("e" + std::to_string(i % 5));
    // Sizes from 0 to 20,000 bytes, each content distinct.
    write(folder / ("f" + std::to_string(i)),
          std::to_string(i) + block.substr(0, static_cast<std::size_t>(i * 16 % 20'000)));
  }
  // Files under 1 MiB go to the threads in batches bounded by count and by bytes.
  for (int i = 0; i < 8; ++i) {
    write(dir() / "mid" / ("m" + std::to_string(i)),
          std::string(700'000, static_cast<char>('a' + i)));
  }
  // Above 16 MiB a file is hashed before the folders still to list; at 9 MiB after them.
  std::string large(17 << 20, 'L');
  large[12345] = 'x';
  write(dir() / "d3" / "big.bin", large);
  large.resize(9 << 20);
  large[54321] = 'y';
  write(dir() / "z" / "y" / "x" / "w" / "deep.bin", large);
  write(dir() / ".varmelloignore", "*.tmp\nskipped/\n");
  write(dir() / "d1" / "scratch.tmp", "ignored");
  write(dir() / "skipped" / "kept-folder-ignored.txt", "s");
  write(dir() / "d2" / ".git" / "HEAD", "ref");
  write(dir() / ".varmello-trash" / "old.txt", "t");
  fs::create_directories(dir() / "empty" / "deeper");
  ASSERT_EQ(::mkfifo((dir() / "d4" / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir() / "d5", dir() / "d6" / "link-to-folder");
  fs::create_symlink(dir() / "d3" / "big.bin", dir() / "link-to-file");
  set_modified_ms(dir() / "d0" / "e0" / "f0", 4'000'000'000'000);  // in the future

  for (ScanTrust trust : {ScanTrust::recovering, ScanTrust::trusted}) {
    SCOPED_TRACE(trust == ScanTrust::trusted ? "trusted" : "recovering");
    state_ = SyncState{};
    auto scanned = reconcile_local_dir(dir(), state_, clock_, trust);
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_TRUE(*scanned);
    ExpectedTree expected = expected_first_scan(dir(), IgnoreRules::load(dir()), 100 * kDay, trust);
    // Small, middling and large files, and the nested repository's one file.
    EXPECT_EQ(state_.entries.size(), 1200u + 8 + 2 + 1);
    EXPECT_TRUE(state_.entries == expected.entries);
    EXPECT_TRUE(state_.dirs == expected.dirs);
    EXPECT_TRUE(state_.last_synced_hashes == expected.last_synced_hashes);
    // The file dated in the future does not drag the clock along.
    EXPECT_EQ(state_.logical_clock_ms, 100 * kDay);
  }

  // The unchanged tree again: nothing is a change, nothing moves.
  SyncState before = state_;
  clock_.advance(std::chrono::milliseconds(5));
  ASSERT_FALSE(*scan());
  EXPECT_TRUE(state_.entries == before.entries);
  EXPECT_TRUE(state_.dirs == before.dirs);
}

// A file the walk found that is gone when its turn to be hashed comes (deleted or renamed away
// meanwhile) is simply not there: the scan goes on, the file gets no record or a tombstone.
TEST_F(ReconcileTest, AFileGoneBeforeItsHashCountsAsNotFound) {
  write(dir() / "kept.txt", "k");
  write(dir() / "sub" / "recorded.txt", "old");
  for (const char* name : {"kept.txt", "sub/recorded.txt"}) set_modified_ms(dir() / name, 1000);
  ASSERT_TRUE(*scan());
  const std::uint64_t first_stamp = file("kept.txt").updated_at_ms;

  clock_.advance(std::chrono::milliseconds(10));
  write(dir() / "sub" / "recorded.txt", "changed, so hashed again");
  write(dir() / "sub" / "new.txt", "new");
  write(dir() / "other.txt", "other");
  for (const char* name : {"sub/recorded.txt", "sub/new.txt", "other.txt"}) {
    set_modified_ms(dir() / name, 2000);
  }
  ScanHooks hooks;
  hooks.before_hash = [&](std::string_view rel) {
    if (rel == "sub/recorded.txt") fs::rename(dir() / rel, root() / "moved-away.txt");
    if (rel == "sub/new.txt") fs::remove(dir() / rel);
  };
  auto scanned = reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, hooks);
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_TRUE(*scanned);
  const std::uint64_t stamp = 100 * kDay + 10;
  EXPECT_EQ(std::get<EntryDeleted>(state_.entries.at("sub/recorded.txt")).deleted_at_ms, stamp);
  EXPECT_FALSE(state_.entries.contains("sub/new.txt"));
  EXPECT_EQ(file("other.txt").sha256, sha256_hex("other"));
  EXPECT_EQ(file("kept.txt").updated_at_ms, first_stamp);
}

// A file written to between the scan's look at it and its hash is recorded with the size and
// time of what was hashed, by a walk as by a look at reported paths: a record of its old size
// with the digest of its new content would match the file at no moment, and the serving side,
// which sends a file only while it is as recorded, would refuse it at every request.
TEST_F(ReconcileTest, AFileWrittenBeforeItsHashIsRecordedAsItWasHashed) {
  for (bool walk : {true, false}) {
    SCOPED_TRACE(walk ? "walk" : "reported path");
    fs::remove_all(dir());
    state_ = SyncState{};
    write(dir() / "other.txt", "other");
    ASSERT_TRUE(*scan());
    write(dir() / "grown.log", "first line\n");
    ScanHooks hooks;
    hooks.before_hash = [&](std::string_view rel) {
      if (rel != "grown.log") return;
      std::ofstream out(dir() / "grown.log", std::ios::binary | std::ios::app);
      out << "second line\n";
    };
    if (walk) {
      auto scanned = reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, hooks);
      ASSERT_TRUE(scanned) << scanned.error();
    } else {
      auto looked = reconcile_changed_paths(dir(), state_, {"grown.log"}, clock_, hooks);
      ASSERT_TRUE(looked) << looked.error();
      ASSERT_FALSE(looked->walk_needed);
    }
    struct ::stat status {};
    ASSERT_EQ(::stat((dir() / "grown.log").c_str(), &status), 0);
    EXPECT_EQ(file("grown.log").sha256, sha256_hex("first line\nsecond line\n"));
    EXPECT_EQ(file("grown.log").size, static_cast<std::uint64_t>(status.st_size));
    EXPECT_EQ(file("grown.log").modified_ms, modified_ms_of(status));
  }
}

// A stop during a scan: the files not hashed yet are left, the scan ends with the stop's error,
// and the state keeps its records as they were (none of the files the walk found is recorded).
TEST_F(ReconcileTest, AStopEndsTheScanAndLeavesTheStateAsItWas) {
  write(dir() / "kept.txt", "kept");
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_));
  const SyncState before = state_;
  for (int i = 0; i < 200; ++i)
    write(dir() / ("g" + std::to_string(i % 4)) / std::to_string(i), "x");
  fs::remove(dir() / "kept.txt");
  std::atomic<bool> stop{false};
  std::atomic<int> hashed{0};
  ScanHooks hooks;
  hooks.before_hash = [&](std::string_view) {
    if (++hashed == 10) stop.store(true);
  };
  hooks.stopped = [&] { return stop.load(); };
  auto scanned = reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, hooks);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), kScanStoppedText);
  EXPECT_LT(hashed.load(), 10 + 8) << "files went on being hashed after the stop";
  EXPECT_EQ(state_, before);
}

// A stop while one large file is hashed (a disk image, a video): the hash ends part-way rather
// than running to the file's end, and the file's record stays as it was. A sparse file of 4 GiB
// stands for it: its zeros are hashed without being read, which takes seconds without a disk.
TEST_F(ReconcileTest, AStopEndsTheHashOfOneLargeFilePartWay) {
  const fs::path image = write(dir() / "disk.img", "small");
  ASSERT_TRUE(reconcile_local_dir(dir(), state_, clock_));
  const SyncState before = state_;
  ASSERT_EQ(::truncate(image.c_str(), off_t{4} << 30), 0);
  set_modified_ms(image, 7000);
  // What the whole hash takes here, as the measure of a stop that waited for it.
  const auto hash_began = std::chrono::steady_clock::now();
  ASSERT_TRUE(hash_file(image));
  const auto whole_hash = std::chrono::steady_clock::now() - hash_began;

  std::atomic<bool> hashing{false}, stop{false};
  ScanHooks hooks;
  hooks.before_hash = [&](std::string_view relative_path) {
    if (relative_path != "disk.img") return;
    hashing.store(true);
    hashing.notify_all();
  };
  hooks.stopped = [&] { return stop.load(); };
  std::chrono::steady_clock::time_point stopped_at;
  std::jthread stopper([&] {
    hashing.wait(false);
    stopped_at = std::chrono::steady_clock::now();
    stop.store(true);
  });
  auto scanned = reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, hooks);
  const auto ended = std::chrono::steady_clock::now();
  hashing.store(true);  // releases the stopper should the scan never have reached the file
  hashing.notify_all();
  stopper.join();
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(), kScanStoppedText);
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  EXPECT_LT(ended - stopped_at, whole_hash / 2)
      << "the stop took " << ms(ended - stopped_at) << " ms; the whole hash " << ms(whole_hash)
      << " ms";
  EXPECT_EQ(state_, before);
}

// A file that cannot be hashed ends the scan whichever thread met it first: the records
// changed are those before it in path order, as when files are hashed one after the other.
TEST_F(ReconcileTest, AHashFailureAmongManyFilesKeepsTheRecordsBeforeItInPathOrder) {
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    write(dir() / ("g" + std::to_string(i % 3)) / name, name);
  }
  write(dir() / "a-large.bin", std::string(9 << 20, 'a'));
  write(dir() / "z-large.bin", std::string(9 << 20, 'z'));
  // The file is replaced by a pipe once the walk has found it: it must not be read.
  const std::string failing = "g1/f151";
  ScanHooks hooks;
  hooks.before_hash = [&](std::string_view rel) {
    if (rel != failing) return;
    fs::remove(dir() / rel);
    EXPECT_EQ(::mkfifo((dir() / rel).c_str(), 0600), 0);
  };
  auto scanned = reconcile_local_dir(dir(), state_, clock_, ScanTrust::trusted, hooks);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().message(),
            "Failed to open " + (dir() / failing).native() + " for hashing");
  std::vector<std::string> recorded;
  for (const auto& [path, record] : state_.entries) recorded.push_back(path);
  std::vector<std::string> expected{"a-large.bin"};
  auto expect_files = [&](int folder, int first, int end) {
    for (int i = first; i < end; i += 3) {
      char name[16];
      std::snprintf(name, sizeof name, "g%d/f%03d", folder, i);
      expected.push_back(name);
    }
  };
  expect_files(0, 0, 300);  // all of g0
  expect_files(1, 1, 151);  // g1 up to the failing file
  EXPECT_EQ(recorded, expected);
  EXPECT_EQ(recorded.size(), 1u + 100 + 50);
  for (std::string folder : {"g0", "g1", "g2"}) EXPECT_TRUE(state_.dirs.contains(folder));
}

class FolderToolsTest : public test_support::EngineSandboxTest {};

TEST_F(FolderToolsTest, SafeJoin) {
  struct Case {
    const char* path;
    const char* joined;  // nullptr: refused with `message`
    const char* message;
  };
  const Case cases[] = {
      {"a/./b", "a/b", nullptr},
      {"a//b/c.txt", "a/b/c.txt", nullptr},
      {"a/../b", nullptr, "Unsafe relative path rejected: a/../b"},
      {"/etc/passwd", nullptr, "Unsafe relative path rejected: /etc/passwd"},
      {"./a", nullptr, "Unsafe relative path rejected: ./a"},
      {"..", nullptr, "Unsafe relative path rejected: .."},
      {"", nullptr, "Ignored or reserved relative path: "},
      {".varmello-trash/x", nullptr, "Ignored or reserved relative path: .varmello-trash/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto joined = safe_join(root(), c.path);
    if (c.joined) {
      ASSERT_TRUE(joined) << joined.error();
      EXPECT_EQ(*joined, root() / c.joined);
    } else {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error().message(), c.message);
    }
  }
  auto with_nul = safe_join(root(), std::string_view("a\0/..", 5));
  ASSERT_FALSE(with_nul);

  // A link inside the folder never leads a peer outside it, at any depth or as the last part.
  fs::create_directories(root() / "real");
  fs::create_directory_symlink("/etc", root() / "out");
  fs::create_symlink("/etc/passwd", root() / "real" / "pw");
  for (const char* path : {"out/passwd", "out", "real/pw", "out/new/file"}) {
    auto joined = safe_join(root(), path);
    ASSERT_FALSE(joined) << path;
    EXPECT_EQ(joined.error().message(),
              std::string("Relative path crosses a symbolic link: ") + path);
  }
  EXPECT_TRUE(safe_join(root(), "real/new/file"));
}

TEST_F(FolderToolsTest, HashFile) {
  write(root() / "f", "abc");
  EXPECT_EQ(*hash_file(root() / "f"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(hash_file(root() / "fifo"));  // refused, not a hang
  auto missing = hash_file(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Failed to open " + (root() / "missing").native() + " for hashing");
}

TEST_F(FolderToolsTest, RemoveEmptyDirSafely) {
  write(root() / "clutter" / ".DS_Store", "x");
  write(root() / "clutter" / "Thumbs.db", "x");
  EXPECT_TRUE(*remove_empty_dir_safely(root(), "clutter"));
  EXPECT_FALSE(fs::exists(root() / "clutter"));

  fs::create_directories(root() / "nested" / "empty");
  write(root() / "nested" / ".DS_Store", "x");
  EXPECT_FALSE(*remove_empty_dir_safely(root(), "nested"));
  EXPECT_TRUE(fs::exists(root() / "nested" / ".DS_Store"));

  EXPECT_TRUE(*remove_empty_dir_safely(root(), "missing"));
  write(root() / "file", "x");
  EXPECT_FALSE(*remove_empty_dir_safely(root(), "file"));
  EXPECT_FALSE(remove_empty_dir_safely(root(), "../x"));
}

// The paths the watcher reported, looked at alone, give the state a walk gives; what only a
// walk can judge asks for one and changes nothing.
TEST_F(ReconcileTest, ReportedPathsAloneGiveWhatAWalkGives) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    std::set<std::string> reported;
    bool walk_needed;
    bool user_content;
  };
  auto none = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"edited file",
       [this](const fs::path& d) { write(d / "docs" / "a.txt", "edited"); },
       {"docs/a.txt"},
       false,
       true},
      {"touched file",
       [this](const fs::path& d) { set_modified_ms(d / "docs" / "a.txt", 99 * kDay); },
       {"docs/a.txt"},
       false,
       false},
      {"deleted file",
       [this](const fs::path& d) { fs::remove(d / "top.txt"); },
       {"top.txt"},
       false,
       true},
      {"new file in a recorded folder",
       [this](const fs::path& d) { write(d / "docs" / "new.txt", "new"); },
       {"docs/new.txt"},
       false,
       true},
      {"renamed file",
       [this](const fs::path& d) { fs::rename(d / "docs" / "a.txt", d / "docs" / "b.txt"); },
       {"docs/a.txt", "docs/b.txt"},
       false,
       true},
      {"node marker rewritten",
       [this](const fs::path& d) {
         write(d / ".quendrial-remote-nodes" / "abc.json", "{\"later\": 1}");
       },
       {".quendrial-remote-nodes/abc.json"},
       false,
       false},
      {"reported but unchanged", none, {"top.txt"}, false, false},
      {"partial download",
       [this](const fs::path& d) { write(d / ".varmello-partial" / "x", "x"); },
       {".varmello-partial/x"},
       false,
       false},
      {"new folder",
       [this](const fs::path& d) { write(d / "fresh" / "f.txt", "f"); },
       {"fresh"},
       false,
       true},
      {"renamed folder",
       [](const fs::path& d) { fs::rename(d / "docs", d / "papers"); },
       {"docs", "papers"},
       false,
       true},
      {"file in a folder not recorded",
       [this](const fs::path& d) { write(d / "fresh" / "f.txt", "f"); },
       {"fresh/f.txt"},
       true,
       false},
      {"deleted folder",
       [this](const fs::path& d) { fs::remove_all(d / "docs"); },
       {"docs"},
       false,
       true},
      {"folder replaced by a link",
       [this](const fs::path& d) {
         fs::remove_all(d / "docs");
         fs::create_directory_symlink(d.parent_path(), d / "docs");
       },
       {"docs/a.txt"},
       true,
       false},
      {"new link",
       [this](const fs::path& d) { fs::create_symlink("/etc/passwd", d / "link"); },
       {"link"},
       true,
       false},
      {"ignore rules changed",
       [this](const fs::path& d) { write(d / ".varmelloignore", "*.txt"); },
       {".varmelloignore"},
       true,
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(dir());
    write(dir() / "top.txt", "top");
    write(dir() / "docs" / "a.txt", "a");
    write(dir() / ".quendrial-remote-nodes" / "abc.json", "{}");
    state_ = SyncState{};
    clock_.set_ms(100 * kDay);
    ASSERT_TRUE(scan());
    clock_.advance(std::chrono::seconds(5));
    test.change(dir());

    SyncState looked = state_;
    auto result = reconcile_changed_paths(dir(), looked, test.reported, clock_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->walk_needed, test.walk_needed);
    if (test.walk_needed) {
      EXPECT_EQ(looked, state_);  // nothing changed before the walk
      continue;
    }
    EXPECT_EQ(result->user_content_changed, test.user_content);
    SyncState walked = state_;
    ASSERT_TRUE(reconcile_local_dir(dir(), walked, clock_));
    // The walk keeps a touched file's new metadata without saving it as a change; the records
    // are the same.
    EXPECT_EQ(looked.entries, walked.entries);
    EXPECT_EQ(looked.dirs, walked.dirs);
    EXPECT_EQ(looked.logical_clock_ms, walked.logical_clock_ms);
  }
}

}  // namespace
}  // namespace varmello::sync
