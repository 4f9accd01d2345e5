/*
 * Runs real copy and move jobs on files in a sandbox folder, then compares the job record, the
 * files on disk, the announced events and the journal with what should be there. Most tests build
 * an in-memory manager, start a job and wait for its run to end; those about the journal open one
 * on disk. They steer a run through ManagerState: write_fault gets the destination path and an
 * offset for a write, and either lets it pass (nullopt) or fails it with an errno. Tests also use
 * that hook to change files in the middle of a copy. It has to be set before the job starts, and
 * what it shares with the test is atomic because copying happens on other threads.
 */
#include "transfer/transfer_manager.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>

#include "base/json.h"
#include "transfer/item_copy.h"
#include "transfer/journal.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using core::TransferJobStatus;
using namespace test_support;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The helpers work as a set: make_tree records each file's hash before a job runs, and
// expect_all_verified compares the job and the destination with those hashes afterwards. A move
// can therefore still be checked once its sources are gone.
class TransferManagerTest : public TransferSandbox {
 protected:
  // A tree with small files, a file of exactly 4 MiB, one just above it and one above 64 MiB.
  // Returns source path → content hash.
  std::map<fs::path, std::string> make_tree(const fs::path& top) {
    std::map<fs::path, std::string> files;
    auto add = [&](const std::string& relative, std::uint64_t size, std::uint64_t seed) {
      fs::path path = top / relative;
      write_pattern_file(path, size, seed);
      files[path] = file_hash(path);
    };
    // Twelve sizes from 100 to 10847 bytes (100 + 11 * 977). With the five files below, the tree
    // has 17 files, the number the copy test expects.
    for (int i = 0; i < 12; ++i) add("small/f" + std::to_string(i) + ".txt", 100 + i * 977, i);
    add("small/empty.bin", 0, 99);
    add("deep/a/b/c/leaf.txt", 5, 7);
    // This file and the next differ by one byte, so that both sides of the 4 MiB mark are covered.
    add("exact_4mib.bin", 4 * kMiB, 41);
    add("just_above.bin", 4 * kMiB + 1, 42);
    add("big/above_64mib.bin", 64 * kMiB + 12345, 43);
    // Has no entry in the returned map, as there is nothing to hash; a test that cares about empty
    // folders must look for it separately.
    fs::create_directories(top / "empty_dir");
    return files;
  }

  core::CreateTransferRequest request(const fs::path& source, const fs::path& dest,
                                      core::TransferMode mode, bool verify) {
    return core::CreateTransferRequest{
        .sources = {source.string()},
        .dest_dir = "local://" + dest.string(),
        .mode = mode,
        .verify_after_copy = verify,
    };
  }

  // Every item done with both hashes equal to the source's content hash, and every destination
  // holding that content.
  void expect_all_verified(const core::TransferJob& job,
                           const std::map<fs::path, std::string>& hashes, const fs::path& from,
                           const fs::path& to) {
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    EXPECT_EQ(job.completed_files, hashes.size());
    // Together with the lookup of each source below, this notices an item that is missing as well
    // as one too many.
    EXPECT_EQ(job.items.size(), hashes.size());
    for (const core::TransferItem& item : job.items) {
      SCOPED_TRACE(item.source_path);
      EXPECT_EQ(item.status, TransferItemStatus::done);
      fs::path source(item.source_path);
      // An unknown source must end the check here, because at() would throw on it.
      ASSERT_TRUE(hashes.contains(source));
      const std::string& expected = hashes.at(source);
      EXPECT_EQ(item.source_blake3, expected);
      EXPECT_EQ(item.dest_blake3, expected);
      EXPECT_EQ(item.bytes_done, item.total_bytes);
      // Taken relative to the parent of the source folder, so that the folder's own name is kept:
      // with from = src/tree, the file src/tree/deep/leaf.txt belongs at to/tree/deep/leaf.txt.
      fs::path dest = to / fs::relative(source, from.parent_path());
      EXPECT_EQ(fs::path(item.dest_path), dest);
      EXPECT_EQ(file_hash(dest), expected);
    }
  }
};

// Follows one verified copy through everything that records it: the files, the events, the audit
// list, the journal row and a second open of the same journal.
TEST_F(TransferManagerTest, CopyJobOfATreeEndsVerifiedAndEveryItemIsInTheJournal) {
  fs::path source = root() / "src" / "tree";
  fs::path dest = root() / "dst";
  std::map<fs::path, std::string> hashes = make_tree(source);
  std::string journal_dir = (root() / "journal").string();
  std::string job_id;
  {
    // The inner block ends the runtime, the subscription and the manager before the journal is
    // read and opened again, so what is found afterwards comes from disk and not from memory.
    Runtime runtime;
    auto manager = TransferManager::open(journal_dir);
    ASSERT_TRUE(manager) << manager.error();
    // Subscribed before the job starts; the first event, with the job still queued, is checked
    // below and would otherwise be gone.
    auto events = manager->subscribe();
    core::TransferJob job =
        run_to_end(runtime, *manager, request(source, dest, core::TransferMode::copy, true));
    job_id = job.id;
    expect_all_verified(job, hashes, source, dest);
    EXPECT_TRUE(fs::is_directory(dest / "tree" / "empty_dir"));
    EXPECT_TRUE(leftover_part_files(root()).empty());
    EXPECT_EQ(hashes.size(), 17u);
    for (const auto& [path, hash] : hashes) EXPECT_TRUE(fs::exists(path));  // a copy keeps them

    // Events: the job's first event is queued with every file pending, the last completed.
    std::vector<core::TransferJob> seen;
    // Drains what has been queued without waiting. A result that is neither a value nor empty is
    // passed over and the loop goes on, so it must not be taken for the end of the events.
    for (auto received = events.try_recv(); received.status() != base::RecvStatus::empty;
         received = events.try_recv()) {
      if (received.has_value()) {
        if (auto* updated = std::get_if<core::JobUpdated>(&received.value())) {
          seen.push_back(updated->job);
        }
      }
    }
    // The first and the last state are fixed by the checks below; how many updates come in between
    // is left open.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().status, TransferJobStatus::queued);
    EXPECT_EQ(seen.front().pending_files, seen.front().total_files);
    EXPECT_EQ(seen.back().status, TransferJobStatus::completed);

    auto audit = runtime.block_on(manager->list_audit_log(10));
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].status, "completed");
    EXPECT_EQ(audit[0].actor_sub, "local");
    EXPECT_EQ(audit[0].device_name, "local-node");
    EXPECT_TRUE(audit[0].verified_blake3);
    EXPECT_EQ(audit[0].completed_files, hashes.size());
  }
  // The journal row holds the whole job, every item done and hashed.
  std::optional<JournalRow> row = read_journal_row(fs::path(journal_dir), job_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "completed");
  // The stored JSON is parsed back and put through the same check as the job in memory, so a row
  // that is marked completed but holds stale items would fail.
  auto stored = base::json::read_json<core::TransferJob>(row->job_json);
  ASSERT_TRUE(stored);
  expect_all_verified(*stored, hashes, source, dest);
  // A completed job is not reloaded as unfinished, but its audit row stays listed.
  auto reopened = TransferManager::open(journal_dir);
  ASSERT_TRUE(reopened);
  Runtime runtime;
  EXPECT_TRUE(runtime.block_on(reopened->list_jobs()).empty());
  EXPECT_EQ(runtime.block_on(reopened->list_audit_log(5)).size(), 1u);
}

// Runs the same tree through a verified move and an unverified one. The two may take different
// ways to get there, but must end alike: content at the destination, sources and their folders
// gone, no partial files left.
TEST_F(TransferManagerTest, MoveJobsDeleteSourcesOnlyAfterVerifiedCopies) {
  for (bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verified copy, then removal" : "rename");
    fs::path source = root() / (verify ? "src_v" : "src_r") / "tree";
    fs::path dest = root() / (verify ? "dst_v" : "dst_r");
    std::map<fs::path, std::string> hashes = make_tree(source);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    // Counted in the hook and checked after the run, so that the expectation itself is evaluated
    // on the test's own thread.
    std::atomic<int> source_missing_at_write{0};
    // Before every byte written, the source of the file must still exist.
    manager.state().write_fault = [&](const fs::path& target, std::uint64_t) -> std::optional<int> {
      // Leads from a destination back to its source: dst_v/tree/deep/a becomes tree/deep/a, and
      // that same relative path is looked up beside the source folder.
      fs::path relative = fs::relative(target, dest);
      if (!fs::exists(source.parent_path() / relative)) ++source_missing_at_write;
      return std::nullopt;
    };
    core::TransferJob job =
        run_to_end(runtime, manager, request(source, dest, core::TransferMode::move, verify));
    // Holds for the unverified move as well: its items must carry both hashes, even though no
    // verification was asked for.
    expect_all_verified(job, hashes, source, dest);
    EXPECT_EQ(source_missing_at_write, 0);
    for (const auto& [path, hash] : hashes) EXPECT_FALSE(fs::exists(path)) << path;
    // The emptied source folders are tidied away.
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(leftover_part_files(root()).empty());
  }
}

// A folder moved to where it already is (into its own parent, or into a folder that holds a
// link to it) is left as it is: its files are the same files and are skipped, and its folders,
// empty ones included, are no emptied sources to tidy away.
TEST_F(TransferManagerTest, AFolderMovedWhereItAlreadyIsKeepsEverything) {
  struct Case {
    const char* name;
    bool with_file;
    bool through_link;
  };
  // The second case gives the job no file at all, so folders are the only thing that could go
  // wrong there, and the job must still complete.
  const Case cases[] = {{"into its parent", true, false},
                        {"holding only an empty folder", false, false},
                        {"into a folder with a link to it", true, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path parent = root() / test.name;
    const fs::path folder = parent / "album";
    fs::create_directories(folder / "empty" / "deeper");
    if (test.with_file) write_text(std::string(test.name) + "/album/photo.jpg", "photo");
    fs::path dest = parent;
    if (test.through_link) {
      // Here the destination is another path, but its album entry is a link back to the folder
      // being moved. Comparing path texts would not show that source and destination are the same
      // files.
      dest = root() / (std::string(test.name) + " elsewhere");
      fs::create_directories(dest);
      fs::create_directory_symlink(folder, dest / "album");
    }
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    core::TransferJob job =
        run_to_end(runtime, manager, request(folder, dest, core::TransferMode::move, false));
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    // Checks the innermost folder, so that tidying away from the bottom up would be noticed at its
    // first step.
    EXPECT_TRUE(fs::is_directory(folder / "empty" / "deeper"));
    if (test.with_file) {
      EXPECT_EQ(read_text(folder / "photo.jpg"), "photo");
    }
  }
}

// Both items head for the same dst/x.bin. Once the first has moved in, its source is gone and the
// destination is the only copy left, so the second must be skipped even though the policy says to
// overwrite.
TEST_F(TransferManagerTest, AMoveOfTwoSourcesWithOneNameLosesNeither) {
  struct Case {
    const char* name;
    core::ConflictPolicy policy;
    std::uint64_t size;
    bool verify;
  };
  const Case cases[] = {
      {"overwrite, rename", core::ConflictPolicy::overwrite, 100, false},
      {"overwrite, verified", core::ConflictPolicy::overwrite, 100, true},
      {"overwrite_newer, large", core::ConflictPolicy::overwrite_newer, 5 * kMiB, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path first = root() / test.name / "a" / "x.bin";
    fs::path second = root() / test.name / "b" / "x.bin";
    write_pattern_file(first, test.size, 1);
    write_pattern_file(second, test.size + 1, 2);  // newer, and of another size
    std::string first_hash = file_hash(first);
    std::string second_hash = file_hash(second);
    fs::path dest = root() / test.name / "dst";
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    core::CreateTransferRequest create =
        request(first, dest, core::TransferMode::move, test.verify);
    create.sources.push_back(second.string());
    create.conflict_policy = test.policy;
    core::TransferJob job = run_to_end(runtime, manager, create);
    ASSERT_EQ(job.items.size(), 2u);
    // Confirms that the two items really collide; with different destinations the rest of the test
    // would prove nothing.
    EXPECT_EQ(job.items[0].dest_path, job.items[1].dest_path);
    // One source moved in; the other is still where it was, and nothing else exists.
    std::multiset<std::string> contents;
    // Gathers the hashes from the three places a file can be. A multiset is needed because a set
    // would hide a duplicate: the move of one source must leave exactly one file of each content,
    // no fewer and no more.
    for (const fs::path& path : {first, second, dest / "x.bin"}) {
      if (fs::exists(path)) contents.insert(file_hash(path));
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{first_hash, second_hash}));
    EXPECT_EQ(job.completed_files, 1u);
    EXPECT_EQ(job.skipped_files, 1u);
    EXPECT_TRUE(leftover_part_files(root() / test.name).empty());
  }
}

TEST_F(TransferManagerTest, AMovedLinkArrivesAsTheContentItStandsFor) {
  fs::path outside = write_text("elsewhere/data.txt", "the linked content");
  // A relative link, one level deeper than its destination will be.
  fs::path source = root() / "src" / "deep" / "tree";
  fs::create_directories(source);
  // From src/deep/tree the three steps up reach the sandbox root. From dst/tree the same text
  // would lead one level above the root, so a link that was merely renamed would no longer find
  // its file.
  fs::create_symlink("../../../elsewhere/data.txt", source / "link.txt");
  fs::path dest = root() / "dst";
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  core::TransferJob job =
      run_to_end(runtime, manager, request(source, dest, core::TransferMode::move, false));
  EXPECT_EQ(job.status, TransferJobStatus::completed);
  fs::path arrived = dest / "tree" / "link.txt";
  // Checked before the content, since reading through a link would return the same text and could
  // not tell a file from a link.
  EXPECT_FALSE(fs::is_symlink(arrived));
  EXPECT_EQ(read_text(arrived), "the linked content");
  EXPECT_EQ(read_text(outside), "the linked content");
  // symlink_status looks at the link itself. The file it pointed to still exists, as it was never
  // part of the move.
  EXPECT_FALSE(fs::exists(fs::symlink_status(source / "link.txt")));
}

// A source rewritten while it is copied (here once, as the first block reaches the copy) would
// leave a copy of old and new bytes that matches its own hash: such an attempt fails, and the
// copy that completes holds the source as it is, under the source's hash.
TEST_F(TransferManagerTest, ASourceRewrittenDuringTheCopyIsNeverDoneWithAMixedCopy) {
  // Size and copy method are varied together, because a change of the source has to be noticed
  // whichever way the bytes travel.
  struct Case {
    const char* name;
    std::uint64_t size;
    bool in_kernel;
  };
  for (const Case& c : {Case{"small file", 1 * kMiB, true}, Case{"large file", 24 * kMiB, false},
                        Case{"large file, kernel copy", 24 * kMiB, true}}) {
    SCOPED_TRACE(c.name);
    fs::path source = root() / c.name / "src" / "file.bin";
    fs::path dest = root() / c.name / "dst" / "file.bin";
    write_pattern_file(source, c.size, 1);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = c.in_kernel;
    std::atomic<bool> rewritten{false};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      // exchange returns the old value, so the rewrite happens once even when writes arrive on
      // several threads, and a retry then finds a source that stays still.
      if (offset > 0 && !rewritten.exchange(true)) {
        const auto written_at = fs::last_write_time(source);
        // The same length with another seed: a comparison of sizes alone would not notice the
        // change.
        write_pattern_file(source, c.size, 2);
        // Dated later: the file system's clock may not have ticked since the first write.
        fs::last_write_time(source, written_at + std::chrono::seconds(1));
      }
      return std::nullopt;
    };
    // A pair names the exact file to create, so the destination here includes file.bin and not
    // just its folder.
    auto job = runtime.block_on(manager.start_pair_job(
        {{source.string(), dest.string()}}, core::TransferMode::copy, true,
        core::ConflictPolicy::overwrite, std::nullopt, "src", "dst", std::nullopt, std::nullopt));
    ASSERT_TRUE(job) << job.error();
    core::TransferJob ended = wait_for_run_end(runtime, manager, job->id);
    // Without this the test would pass when the hook never fired, since an undisturbed copy
    // satisfies the checks below.
    ASSERT_TRUE(rewritten.load());
    ASSERT_EQ(ended.items.size(), 1u);
    const core::TransferItem& item = ended.items[0];
    // Two endings are allowed: done, with the rewritten content under its own hash, or failed with
    // exactly this message. Hashes are compared with the source as it is now, so a copy of the
    // first version does not pass either.
    if (item.status == TransferItemStatus::done) {
      EXPECT_EQ(file_hash(dest), file_hash(source));
      EXPECT_EQ(item.source_blake3, file_hash(source));
      EXPECT_EQ(item.dest_blake3, file_hash(source));
    } else {
      EXPECT_EQ(item.error, "Cannot read source file " + source.string() +
                                ": the source changed while it "
                                "was copied");
    }
  }
}

// One job holds a pipe, a device and an ordinary file. The first two must fail with a clear
// message and must not keep the third from being copied.
TEST_F(TransferManagerTest, OnlyFilesAreCopiedAPipeOrADeviceFailsItsItem) {
  fs::path pipe = root() / "src" / "pipe";
  fs::create_directories(pipe.parent_path());
  // Nobody ever writes to this pipe. Opening it for reading in the usual way would block, so a
  // copy that did not look at the file type first would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::path file = write_text("src/file.txt", "bytes");
  fs::path dest = root() / "dst";
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  // The copy has to go first, because the move takes file.txt away. In the second round that file
  // already lies at the destination, and the overwrite policy lets the move replace it.
  for (core::TransferMode mode : {core::TransferMode::copy, core::TransferMode::move}) {
    SCOPED_TRACE(mode == core::TransferMode::copy ? "copy" : "move");
    std::vector<TransferPair> pairs = {{pipe.string(), (dest / "pipe").string()},
                                       {"/dev/zero", (dest / "zero").string()},
                                       {file.string(), (dest / "file.txt").string()}};
    auto job = runtime.block_on(
        manager.start_pair_job(std::move(pairs), mode, false, core::ConflictPolicy::overwrite,
                               std::nullopt, "src", "dst", std::nullopt, std::nullopt));
    ASSERT_TRUE(job) << job.error();
    core::TransferJob ended = wait_for_run_end(runtime, manager, job->id);
    EXPECT_EQ(ended.status, TransferJobStatus::completed_with_errors);
    ASSERT_EQ(ended.items.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(ended.items[i].status, TransferItemStatus::failed);
      EXPECT_EQ(ended.items[i].error,
                "Cannot read source file " + ended.items[i].source_path + ": not a regular file");
    }
    EXPECT_EQ(ended.items[2].status, TransferItemStatus::done);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "pipe")));
    EXPECT_FALSE(fs::exists(dest / "zero"));
    // A failed move must leave its source as it was, so the pipe is still a pipe in both rounds.
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
  EXPECT_EQ(read_text(dest / "file.txt"), "bytes");
  EXPECT_FALSE(fs::exists(file));
}

// A file of the system's own may report 0 bytes and stream without end: its copy fails once it
// yields far more than it reported, instead of filling the destination drive.
TEST_F(TransferManagerTest, ASourceThatStreamsPastItsSizeFailsItsItem) {
  // The kernel reports a size of 0 for this file, while reading it yields an entry for each page
  // of a huge address space.
  const fs::path pagemap = "/proc/self/pagemap";
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  // The same file is also given through a link, so the limit has to apply to what the link leads
  // to.
  const fs::path link = root() / "src" / "map.bin";
  fs::create_directories(link.parent_path());
  fs::create_symlink(pagemap, link);
  fs::path file = write_text("src/file.txt", "bytes");
  fs::path dest = root() / "dst";
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::vector<TransferPair> pairs = {{pagemap.string(), (dest / "pagemap").string()},
                                     {link.string(), (dest / "map.bin").string()},
                                     {file.string(), (dest / "file.txt").string()}};
  auto job = runtime.block_on(manager.start_pair_job(
      std::move(pairs), core::TransferMode::copy, false, core::ConflictPolicy::overwrite,
      std::nullopt, "src", "dst", std::nullopt, std::nullopt));
  ASSERT_TRUE(job) << job.error();
  core::TransferJob ended = wait_for_run_end(runtime, manager, job->id);
  EXPECT_EQ(ended.status, TransferJobStatus::completed_with_errors);
  ASSERT_EQ(ended.items.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ended.items[i].status, TransferItemStatus::failed);
    EXPECT_EQ(ended.items[i].error, "Cannot read source file " + ended.items[i].source_path +
                                        ": the source changed while it was copied");
  }
  // The ordinary file comes last in the list and still arrives, so the two endless sources neither
  // stop the job nor use up the drive.
  EXPECT_EQ(ended.items[2].status, TransferItemStatus::done);
  EXPECT_FALSE(fs::exists(dest / "pagemap"));
  EXPECT_FALSE(fs::exists(dest / "map.bin"));
  EXPECT_EQ(read_text(dest / "file.txt"), "bytes");
  // No partial copy stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
}

// With the rename policy and x.bin already present, the copy chooses x (1).bin. That name is free
// when chosen but taken before the copy is in place, so the copy must go on to x (2).bin and leave
// both other files alone.
TEST_F(TransferManagerTest, AFreeDestinationTakenWhileCopyingIsNeverReplaced) {
  struct Case {
    const char* name;
    std::uint64_t size;
    core::TransferMode mode;
  };
  const Case cases[] = {{"small copy", 100, core::TransferMode::copy},
                        {"large copy", 5 * kMiB, core::TransferMode::copy},
                        {"verified move", 100, core::TransferMode::move}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path source = root() / test.name / "src" / "x.bin";
    write_pattern_file(source, test.size, 3);
    std::string source_hash = file_hash(source);
    fs::path dest_dir = root() / test.name / "dst";
    write_text(std::string(test.name) + "/dst/x.bin", "the first one");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    // While the copy heads for the free name "x (1).bin", another writer puts a file there.
    std::atomic<bool> taken{false};
    manager.state().write_fault = [&](const fs::path& target, std::uint64_t) -> std::optional<int> {
      // The path given is the name the copy is heading for, so the test can tell when x (1).bin
      // has been chosen. The exchange limits the intrusion to one, leaving x (2).bin free.
      if (target.filename() == "x (1).bin" && !taken.exchange(true)) {
        std::ofstream(target, std::ios::binary) << "another writer";
      }
      return std::nullopt;
    };
    auto create = request(source, dest_dir, test.mode, true);
    create.conflict_policy = core::ConflictPolicy::rename;
    core::TransferJob job = run_to_end(runtime, manager, create);
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    EXPECT_TRUE(taken);
    EXPECT_EQ(read_text(dest_dir / "x.bin"), "the first one");
    EXPECT_EQ(read_text(dest_dir / "x (1).bin"), "another writer");
    EXPECT_EQ(file_hash(dest_dir / "x (2).bin"), source_hash);
    // A copy keeps its source and a move removes it, also when the destination name had to change
    // on the way.
    EXPECT_EQ(fs::exists(source), test.mode == core::TransferMode::copy);
    EXPECT_TRUE(leftover_part_files(root() / test.name).empty());
  }
}

// A move's source written to while it is copied (after the copy read that part) is not removed
// with the write: the attempt keeps it, and the next one copies it again.
TEST_F(TransferManagerTest, AMoveKeepsASourceWrittenToWhileItWasCopied) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t edit_at;  // the writer's offset at which the source's first bytes change
    std::uint8_t retries;
  };
  // The small file is edited at its first write. The large one is edited once the writer has
  // reached 1 MiB of its 5 MiB, when the beginning of the source has long been read.
  const Case cases[] = {{"small", 100 * 1024, 0, 1},
                        {"large", 5 * kMiB, kMiB, 1},
                        {"small without retry", 100 * 1024, 0, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::path source = root() / test.name / "src" / "x.bin";
    write_pattern_file(source, test.size, 9);
    // Written an hour ago, so that the write below shows in its modification time.
    fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::path dest_dir = root() / test.name / "dst";
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = false;  // the reader feeds the hash and the copy alike
    std::atomic<bool> edited{false};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      // At or past the offset, not exactly at it, because writes need not begin at that very byte.
      if (offset >= test.edit_at && !edited.exchange(true)) {
        // Opened for reading and writing, which neither empties nor lengthens the file: four bytes
        // at the start change in place and the size stays the same.
        std::fstream(source, std::ios::binary | std::ios::in | std::ios::out) << "EDIT";
      }
      return std::nullopt;
    };
    auto create = request(source, dest_dir, core::TransferMode::move, true);
    create.options.max_retries = test.retries;
    core::TransferJob job = run_to_end(runtime, manager, create);
    ASSERT_TRUE(edited);
    ASSERT_EQ(job.items.size(), 1u);
    // With no retry left, the copy has reached the destination but the job may not call it a move.
    // The item fails, the message names both paths, and the source still holds the edit that the
    // copy lacks.
    if (test.retries == 0) {
      EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
      EXPECT_EQ(job.items[0].error, "Copied to " + (dest_dir / "x.bin").string() +
                                        ", but failed to remove source " + source.string() +
                                        ": the source changed while it was copied");
      EXPECT_EQ(read_text(source).substr(0, 4), "EDIT");
    } else {
      // The second attempt copied the source as it was written.
      EXPECT_EQ(job.status, TransferJobStatus::completed);
      // The first attempt kept the source, and the second copied it with the edit. Only then may
      // it be removed, so the edit is found at the destination.
      EXPECT_FALSE(fs::exists(source));
      EXPECT_EQ(read_text(dest_dir / "x.bin").substr(0, 4), "EDIT");
    }
  }
}

TEST_F(TransferManagerTest, OverwrittenDestinationStaysWholeUntilTheNewCopyReplacesIt) {
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, 6 * kMiB, 5);
  fs::path dest_dir = root() / "dst";
  fs::path dest = write_text("dst/big.bin", "the previous version");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::atomic<int> destination_changed{0};
  manager.state().write_fault = [&](const fs::path& target, std::uint64_t) -> std::optional<int> {
    // Reads the destination at each write. Its old content has to be complete every time, which
    // means that the new bytes are collected elsewhere and take the place of the old file in one
    // step.
    if (read_text(target) != "the previous version") ++destination_changed;
    return std::nullopt;
  };
  // Verification is on, so the old file also has to outlast the check of the new copy.
  auto create = request(source, dest_dir, core::TransferMode::copy, true);
  create.conflict_policy = core::ConflictPolicy::overwrite;
  core::TransferJob job = run_to_end(runtime, manager, create);
  EXPECT_EQ(job.status, TransferJobStatus::completed);
  EXPECT_EQ(destination_changed, 0);
  EXPECT_EQ(file_hash(dest), file_hash(source));
}

TEST_F(TransferManagerTest, FullDestinationPausesTheJobAndLosesNothing) {
  fs::path source = root() / "src" / "data";
  // On a 16 MiB disk the 24 MiB file cannot fit while this 3 MiB file could. The small one must
  // wait all the same, since the whole job is paused.
  write_pattern_file(source / "a.bin", 3 * kMiB, 1);
  write_pattern_file(source / "big.bin", 24 * kMiB, 2);
  std::string big_hash = file_hash(source / "big.bin");
  fs::path dest = root() / "small_disk";
  fs::create_directories(dest);
  // A 16 MiB tmpfs as the destination when the test may mount one; else the same failure
  // through the write seam.
  bool mounted = ::geteuid() == 0 && ::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=16m") == 0;
  std::atomic<bool> full{true};
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  // Also taken when mounting was tried as root and refused, as it can be in a container.
  if (!mounted) {
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      // The 24 MiB file runs into this halfway, at 12 MiB, as on a disk that fills up. The 3 MiB
      // file never gets that far.
      if (full && offset >= 12 * kMiB) return ENOSPC;
      return std::nullopt;
    };
  }
  // The large file first: after it fails, the small one must wait for the user.
  core::CreateTransferRequest create{
      .sources = {(source / "big.bin").string(), (source / "a.bin").string()},
      .dest_dir = dest.string(),
      .mode = core::TransferMode::move,
      .verify_after_copy = true,
  };
  // One item at a time makes the order certain: the large file fails before the small one is
  // begun.
  create.options.concurrency = 1;
  auto started = runtime.block_on(
      manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  // Waits for a state and not for the end of the run, because a paused job is not finished. The
  // failed count is part of the condition, so that a snapshot taken before the failure was counted
  // is not accepted.
  core::TransferJob paused = wait_for_job(runtime, manager, started->id, [](const auto& job) {
    return job.status == TransferJobStatus::paused && job.failed_files == 1;
  });
  EXPECT_EQ(paused.items[1].status, TransferItemStatus::pending);
  EXPECT_TRUE(fs::exists(source / "a.bin"));
  ASSERT_TRUE(paused.pause_reason);
  const std::string expected =
      "A c\u00e9l meghajt\u00f3 (default-volume) megtelt \u2014 nincs el\u00e9g szabad hely "
      "(ENOSPC / os error 28). Szabad\u00edts fel helyet vagy v\u00e1lassz m\u00e1sik "
      "c\u00e9lmapp\u00e1t a Folytat\u00e1shoz!";
  EXPECT_EQ(*paused.pause_reason, expected);
  EXPECT_EQ(paused.failed_files, 1u);
  // Nothing lost: the source of the failed move is still there, untouched.
  EXPECT_EQ(file_hash(source / "big.bin"), big_hash);
  ASSERT_EQ(paused.error_groups.size(), 1u);
  EXPECT_EQ(paused.error_groups[0].message,
            "Nincs el\u00e9g szabad hely a c\u00e9l meghajt\u00f3n (No space left on device, os "
            "error 28)");

  // Room is made; continuing finishes the move, verified.
  if (mounted) {
    // A remount enlarges the tmpfs in place and keeps what is on it. 64 MiB leave ample room for
    // the 27 MiB of both files.
    ASSERT_EQ(::mount("tmpfs", dest.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
  }
  // Ends the simulated shortage. It has to come before continue_job, or the new attempt would hit
  // it again.
  full = false;
  // The empty request names no new destination, so the job goes on to the same folder.
  auto continued = runtime.block_on(manager.continue_job(started->id, {}));
  ASSERT_TRUE(continued) << continued.error();
  core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
  EXPECT_EQ(done.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(dest / "big.bin"), big_hash);
  EXPECT_FALSE(fs::exists(source / "big.bin"));
  EXPECT_FALSE(fs::exists(source / "a.bin"));
  EXPECT_TRUE(leftover_part_files(dest).empty());
  // Detached even if something still uses it, so that the sandbox folder can be cleared away.
  if (mounted) ::umount2(dest.c_str(), MNT_DETACH);
}

// The second of three files fails, and stop_on_error turns that into a pause with a readable
// reason, before the third file is begun.
TEST_F(TransferManagerTest, StopOnErrorPausesWithTheGroupedMessage) {
  std::vector<std::string> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(write_text("src/f" + std::to_string(i) + ".txt", "data").string());
  }
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  manager.state().write_fault = [](const fs::path& target, std::uint64_t) -> std::optional<int> {
    // Only this one file is refused, so the first succeeds and the failed count stays at exactly
    // 1.
    if (target.filename() == "f1.txt") return EACCES;
    return std::nullopt;
  };
  core::CreateTransferRequest create{.sources = sources, .dest_dir = (root() / "dst").string()};
  create.options.stop_on_error = true;
  // Without retries the first refusal is final, and with one item at a time the third file cannot
  // have started beside the second.
  create.options.max_retries = 0;
  create.options.concurrency = 1;
  auto started = runtime.block_on(
      manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(started);
  core::TransferJob job = wait_for_job(runtime, manager, started->id, [](const auto& job) {
    return job.status == TransferJobStatus::paused && job.failed_files == 1;
  });
  EXPECT_EQ(job.pause_reason,
            "Meg\u00e1ll\u00edtva hiba miatt: Hozz\u00e1f\u00e9r\u00e9s megtagadva (Permission "
            "denied, os error 13)");
  // The scheduling waits: the third file is not started while paused.
  EXPECT_EQ(job.items[2].status, TransferItemStatus::pending);
  // The paused job still has pending work, so the test cancels it to bring its run to an end.
  ASSERT_TRUE(runtime.block_on(manager.cancel(started->id)));
  EXPECT_EQ(wait_for_run_end(runtime, manager, started->id).status, TransferJobStatus::cancelled);
}

// A folder whose files cannot be removed: bound again read-only over itself as root (who
// ignores modes), owner read and execute only otherwise. Undone when it goes out of scope.
class UnremovableFolder {
 public:
  explicit UnremovableFolder(fs::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
      // Two calls are needed: Linux ignores the read-only flag when a bind mount is first made, so
      // it is set by remounting the bind.
      mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                 ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr) == 0;
      ready_ = mounted_;
    } else {
      // Removing a file takes write permission on its folder, not on the file. Taking that away
      // blocks the removal, while read and execute keep the file readable for the copy.
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
      ready_ = true;
    }
  }
  // Undoes whichever of the two ways was used. The folder must be writable again before the
  // sandbox can be emptied.
  ~UnremovableFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (::geteuid() != 0) fs::permissions(folder_, fs::perms::owner_all);
  }
  // False when the mount was refused. The folder is then an ordinary one and a test relying on it
  // has to be skipped.
  bool ready() const { return ready_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  bool ready_ = false;
};

// A move whose source cannot be removed (a read-only disk, a folder the user may not write) is
// no move, on the first attempt or on a retry: the retry finds the copy the first attempt put in
// place and tries the removal again, instead of skipping the file as "not newer" and reporting
// the job completed with the source still there.
TEST_F(TransferManagerTest, AMoveWhoseSourceCannotBeRemovedFailsOnEveryAttempt) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint8_t retries;
  };
  const Case cases[] = {
      {"small", 100 * 1024, 0}, {"small retried", 100 * 1024, 1}, {"large retried", 5 * kMiB, 1}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path folder = root() / test.name / "src";
    const fs::path source = folder / "x.bin";
    write_pattern_file(source, test.size, 5);
    const std::string hash = file_hash(source);
    // Made after the source has been written and hashed, since the folder accepts no new files
    // from here on. It is undone at the end of each round.
    UnremovableFolder unremovable(folder);
    if (!unremovable.ready()) GTEST_SKIP() << "cannot bind a folder read-only here";
    const fs::path dest_dir = root() / test.name / "dst";
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    auto create = request(source, dest_dir, core::TransferMode::move, false);
    create.options.max_retries = test.retries;
    core::TransferJob job = run_to_end(runtime, manager, create);
    EXPECT_EQ(job.status, TransferJobStatus::completed_with_errors);
    EXPECT_EQ(job.failed_files, 1u);
    // The retry finds the first attempt's copy at the destination, equal to the source. Taking it
    // for a file that needs no copying would show up here as 1.
    EXPECT_EQ(job.skipped_files, 0u);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
    // Only the beginning is compared, because the system's reason depends on how the folder was
    // locked: a read-only mount for root, missing permission otherwise.
    EXPECT_TRUE(job.items[0].error &&
                job.items[0].error->starts_with("Copied to " + (dest_dir / "x.bin").string() +
                                                ", but failed to remove source " + source.string() +
                                                ": "))
        << job.items[0].error.value_or("(no error)");
    // The failed move leaves the content in both places; neither the source nor the finished copy
    // is lost.
    EXPECT_EQ(file_hash(source), hash);
    EXPECT_EQ(file_hash(dest_dir / "x.bin"), hash);
  }
}

// The number of attempts is max_retries plus one. The hook fails the first write of each attempt,
// so the count of its calls is the count of attempts: 0 retries give 1 call, 1 retry gives 2.
TEST_F(TransferManagerTest, AttemptsFollowMaxRetries) {
  for (auto [retries, attempts] : {std::pair{0, 1}, std::pair{1, 2}}) {
    SCOPED_TRACE(retries);
    write_text("src/only.txt", "data");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    std::atomic<int> calls{0};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t) -> std::optional<int> {
      ++calls;
      return EIO;
    };
    auto create =
        request(root() / "src" / "only.txt", root() / "dst", core::TransferMode::copy, false);
    create.options.max_retries = static_cast<std::uint8_t>(retries);
    core::TransferJob job = run_to_end(runtime, manager, create);
    EXPECT_EQ(job.status, TransferJobStatus::completed_with_errors);
    EXPECT_EQ(calls, attempts);
    ASSERT_EQ(job.items.size(), 1u);
    // The recorded text names the failed step, then the system's message and error number.
    EXPECT_EQ(job.items[0].error, "write: Input/output error (os error 5)");
  }
}

TEST_F(TransferManagerTest, ListJobItemsFiltersAndPages) {
  for (int i = 0; i < 5; ++i) write_text("src/file" + std::to_string(i) + ".txt", "x");
  write_text("src/Special.txt", "x");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  core::TransferJob job = run_to_end(
      runtime, manager, request(root() / "src", root() / "dst", core::TransferMode::copy, false));
  struct Case {
    std::optional<std::string> status;
    std::optional<std::string> search;
    std::uint64_t offset, limit, total, page;
  };
  // With six finished files, the cases show that the status word is trimmed and ignores case, that
  // the search ignores case, and that a limit of 0 counts as 1 (one item of six). The last one
  // asks past the end: "verifying" does not narrow the list, so the total stays 6 while the page
  // is empty.
  for (const Case& c : std::vector<Case>{{" Done ", std::nullopt, 0, 50, 6, 6},
                                         {"failed", std::nullopt, 0, 50, 0, 0},
                                         {std::nullopt, "SPECIAL", 0, 50, 1, 1},
                                         {"all", std::nullopt, 4, 0, 6, 1},
                                         {"verifying", std::nullopt, 10, 10000, 6, 0}}) {
    SCOPED_TRACE(c.status.value_or("-") + "/" + c.search.value_or("-"));
    auto page =
        runtime.block_on(manager.list_job_items(job.id, c.status, c.search, c.offset, c.limit));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(page->items.size(), c.page);
    // The page reports the limit in effect and not the one asked for: 0 comes back as 1 and 10000
    // as 500.
    EXPECT_EQ(page->limit, std::clamp<std::uint64_t>(c.limit, 1, 500));
  }
  EXPECT_EQ(runtime.block_on(manager.list_job_items("nope", {}, {}, 0, 50)).error().message(),
            "Transfer job not found");
}

TEST_F(TransferManagerTest, LaunchRefusesBadLocationsAndCreatesNothing) {
  write_text("src/a.txt", "x");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  struct Case {
    std::vector<std::string> sources;
    std::string dest;
    std::string message;
  };
  std::string good = (root() / "src" / "a.txt").string();
  // The second case mixes a good source with a bad one: a single bad location refuses the whole
  // request. The last case would copy a folder into its own subfolder, which could go on without
  // end.
  for (const Case& c : std::vector<Case>{
           {{good}, "sftp://host/x", "Destination must currently be a local:// directory"},
           {{good, "s3://bucket/key"}, root().string(), "Source must currently be a local:// path"},
           {{good}, "  ", "Empty VFS URI"},
           {{(root() / "src").string()},
            (root() / "src" / "inner").string(),
            "Cannot copy/move directory '" + (root() / "src").string() +
                "' into itself or a subdirectory"}}) {
    SCOPED_TRACE(c.message);
    core::CreateTransferRequest create{.sources = c.sources, .dest_dir = c.dest};
    auto job = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().message(), c.message);
  }
  // Checked once after all the cases, so a job left behind by any of the refusals would be found
  // here.
  EXPECT_TRUE(runtime.block_on(manager.list_jobs()).empty());
  // An empty list of pairs is an error and not a job that completes at once with nothing done.
  EXPECT_EQ(
      runtime
          .block_on(manager.start_pair_job({}, core::TransferMode::copy, false,
                                           core::ConflictPolicy::overwrite, {}, "", "", {}, {}))
          .error()
          .message(),
      "No transfer pairs supplied");
}

// Every status the journal's job row was committed with, in order (logged by a trigger).
std::vector<std::string> committed_job_statuses(const fs::path& journal_dir) {
  std::vector<std::string> statuses;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open((journal_dir / "transfers.db").c_str(), &db), SQLITE_OK);
  // Has no captures, so it converts to the plain function pointer SQLite expects; the vector comes
  // in through the untyped argument instead. A column that is NULL arrives as a null pointer, and
  // returning 0 asks for the next row.
  auto collect = [](void* out, int, char** values, char**) {
    static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
    return 0;
  };
  // Row ids grow with each insert into this table, so they give the order in which the states were
  // written.
  EXPECT_EQ(sqlite3_exec(db, "SELECT status FROM job_row_writes ORDER BY rowid", collect, &statuses,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  return statuses;
}

// A kill between two commits of a finishing job would leave it completed in the journal and
// missing from the history. The final state and the history row commit together: when the
// history row cannot be written, the completed state is not committed either.
TEST_F(TransferManagerTest, AFinishedJobIsNeverCommittedWithoutItsHistoryRow) {
  fs::path source = root() / "src" / "one.txt";
  write_pattern_file(source, 1000, 5);
  fs::path journal_dir = root() / "journal";
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir);
  ASSERT_TRUE(manager) << manager.error();
  // Installed after the open, when the journal's tables exist. Both inserts and updates are
  // logged, so it does not matter how the job row is written. A log row belongs to the transaction
  // that fired the trigger and vanishes if that is rolled back, so only committed states remain.
  // The last trigger makes every new history row fail.
  execute_on_journal(journal_dir,
                     "CREATE TABLE job_row_writes (status TEXT);"
                     "CREATE TRIGGER log_insert AFTER INSERT ON transfer_jobs BEGIN "
                     "INSERT INTO job_row_writes VALUES (NEW.status); END;"
                     "CREATE TRIGGER log_update AFTER UPDATE ON transfer_jobs BEGIN "
                     "INSERT INTO job_row_writes VALUES (NEW.status); END;"
                     "CREATE TRIGGER refuse_history BEFORE INSERT ON transfer_audit_log BEGIN "
                     "SELECT RAISE(ABORT, 'history refused'); END;");

  auto job = runtime.block_on(manager->start_job_with_context(
      request(source, root() / "dst", core::TransferMode::copy, true), std::nullopt, std::nullopt,
      std::nullopt));
  ASSERT_TRUE(job) << job.error();
  // The refused write pauses the job, and the paused state is written.
  ASSERT_TRUE(eventually([&] {
    // Waits for the row on disk and the job in memory together, as the two need not change at the
    // same moment.
    auto row = read_journal_row(journal_dir, job->id);
    auto current = runtime.block_on(manager->get_job(job->id));
    return row && row->status == "paused" && current && current->pause_reason;
  }));
  std::vector<std::string> statuses = committed_job_statuses(journal_dir);
  ASSERT_FALSE(statuses.empty());
  // Looks at the whole sequence and not just the final state, so that a completed state that was
  // committed and then replaced by paused is noticed too.
  for (const std::string& status : statuses) EXPECT_NE(status, "completed");
  // The copy itself went through: the refused history row affects the job's record, not the file
  // that was already in place.
  EXPECT_TRUE(fs::exists(root() / "dst" / "one.txt"));
}

}  // namespace
}  // namespace varmello::transfer
