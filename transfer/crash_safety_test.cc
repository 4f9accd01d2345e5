// Child processes running a transfer are killed with SIGKILL at random points. A move of a
// 1 GiB file goes on from its checkpoint after every restart and never loses the file; copies
// and moves of a tree of small files end, after restarts, with every file in place once,
// byte-identical, without failed items and without temporary files.

#include <gtest/gtest.h>

#include <signal.h>

#include <sqlite3.h>

#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "base/file_io.h"
#include "base/process.h"
#include "transfer/item_copy.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using namespace test_support;

constexpr std::uint64_t kFileSize = 1024ull * 1024 * 1024;

base::ProcessOutput run_child(const fs::path& journal, const fs::path& source, const fs::path& dest,
                              std::chrono::milliseconds timeout) {
  base::ProcessRequest request{
      .program = TRANSFER_CRASH_CHILD,
      .args = {journal.string(), source.string(), dest.string()},
      .timeout = timeout,
  };
  auto output = base::run_process(request);
  EXPECT_TRUE(output) << output.error();
  return output ? *output : base::ProcessOutput{};
}

// The sidecar's bytes_written, when the partial file and its sidecar are there.
std::optional<std::uint64_t> checkpoint_of(const fs::path& dest_dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dest_dir, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(".varmello-resume-") || !name.ends_with(".part.meta")) continue;
    auto text = base::read_file(entry.path());
    if (!text) return std::nullopt;
    auto meta = base::json::read_json<ResumePartMeta>(*text);
    if (!meta) return std::nullopt;
    return meta->bytes_written;
  }
  return std::nullopt;
}

class CrashSafetyTest : public TransferSandbox {};

TEST_F(CrashSafetyTest, KilledMoveResumesFromItsCheckpointAndNeverLosesTheFile) {
  fs::path source = root() / "src" / "huge.bin";
  fs::path dest_dir = root() / "dst";
  fs::path dest = dest_dir / "huge.bin";
  fs::path journal = root() / "journal";
  write_pattern_file(source, kFileSize, 77);
  const std::string original = file_hash(source);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> kill_after_ms(100, 450);
  std::optional<std::uint64_t> last_checkpoint;
  int kills = 0;
  bool resumed_past_zero = false;
  // Whether some kill came after a checkpoint past zero was seen and left a checkpoint to compare
  // with: only then can a later start be seen going on from it (a start that got through the
  // copy, or ran to the end, shows no checkpoint, whatever it started from).
  bool killed_after_progress = false;
  std::string seen;  // the checkpoints after each kill, for the failure message
  for (int round = 0; round < 5; ++round) {
    int after = kill_after_ms(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(after) +
                 " ms");
    base::ProcessOutput output =
        run_child(journal, source, dest_dir, std::chrono::milliseconds(after));
    if (!output.timed_out) {
      // The job got to its end before this kill: nothing more to interrupt.
      EXPECT_EQ(output.exit_code, 0) << output.stdout_text << output.stderr_text;
      break;
    }
    EXPECT_EQ(output.signal, SIGKILL);
    ++kills;
    // A move never leaves the file nowhere: the source is there until a verified copy is.
    bool source_there = fs::exists(source);
    if (!source_there) {
      ASSERT_TRUE(fs::exists(dest));
      EXPECT_EQ(file_hash(dest), original);
    }
    // Each restart goes on from the previous checkpoint: the checkpoint never goes back.
    std::optional<std::uint64_t> checkpoint = checkpoint_of(dest_dir);
    if (checkpoint && last_checkpoint && *last_checkpoint > 0) killed_after_progress = true;
    seen += checkpoint ? std::to_string(*checkpoint) + " " : std::string("none ");
    if (checkpoint) {
      if (last_checkpoint) {
        EXPECT_GE(*checkpoint, *last_checkpoint);
      }
      if (last_checkpoint && *last_checkpoint > 0 && *checkpoint >= *last_checkpoint) {
        resumed_past_zero = true;
      }
      last_checkpoint = checkpoint;
    }
  }
  // A kill may have come just after the move finished (source removed, job completed);
  // otherwise one more start, left alone, finishes it.
  if (fs::exists(source)) {
    base::ProcessOutput last = run_child(journal, source, dest_dir, std::chrono::minutes(3));
    EXPECT_FALSE(last.timed_out);
    EXPECT_EQ(last.exit_code, 0) << last.stdout_text << last.stderr_text;
  }
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(file_hash(dest), original);
  EXPECT_TRUE(leftover_part_files(root()).empty());
  EXPECT_GE(kills, 1);
  if (killed_after_progress) {
    EXPECT_TRUE(resumed_past_zero) << "checkpoints after each kill: " << seen;
  }
}

// The one job row of the journal, read with a connection of its own.
std::optional<core::TransferJob> only_journal_job(const fs::path& journal_dir) {
  sqlite3* db = nullptr;
  std::optional<core::TransferJob> job;
  if (sqlite3_open_v2((journal_dir / "transfers.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT job_json FROM transfer_jobs", -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      if (auto read = base::json::read_json<core::TransferJob>(text ? text : "")) job = *read;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return job;
}

// Every regular file below `folder`, by its path relative to it.
std::map<std::string, std::string> hashes_below(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (it->is_regular_file()) {
      found[fs::relative(it->path(), folder).string()] = file_hash(it->path());
    }
  }
  return found;
}

struct TreeCase {
  const char* name;
  core::TransferMode mode;
};
// gtest would otherwise print the case as raw bytes, padding included.
void PrintTo(const TreeCase& tree, std::ostream* out) { *out << tree.name; }

class CrashRecoveryTest : public TransferSandbox, public ::testing::WithParamInterface<TreeCase> {};

// 3,000 small files in 30 folders, two files large enough for the partial-file pipeline, and
// a file of the user's already at the destination under the name of the first one, which the
// rename policy must copy beside it as "f0 (1).txt" exactly once.
TEST_P(CrashRecoveryTest, KilledTreeTransferResumesWithoutDuplicatesFailuresOrLeftovers) {
  const TreeCase& tree = GetParam();
  fs::path source = root() / "src" / "tree";
  fs::path dest_dir = root() / "dst";
  fs::path journal = root() / "journal";
  std::map<std::string, std::string> expected;  // destination path below dest_dir -> hash
  for (int i = 0; i < 3000; ++i) {
    std::string relative = "d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt";
    fs::path path = source / relative;
    write_text(fs::relative(path, root()).string(), pattern_bytes(512 + (i * 37) % 4096, i));
    expected["tree/" + (i == 0 ? "d0/f0 (1).txt" : relative)] = file_hash(path);
  }
  for (int i = 0; i < 2; ++i) {
    std::string relative = "large/l" + std::to_string(i) + ".bin";
    write_pattern_file(source / relative, 6 * 1024 * 1024, 100 + i);
    expected["tree/" + relative] = file_hash(source / relative);
  }
  fs::path users = write_text("dst/tree/d0/f0.txt", "the user's own file");
  expected["tree/d0/f0.txt"] = file_hash(users);

  auto run = [&](const char* start, std::optional<std::uint64_t> kill_at) {
    base::ProcessRequest request{
        .program = TRANSFER_CRASH_CHILD,
        .args = {journal.string(), source.string(), dest_dir.string(),
                 std::string(core::transfer_text(tree.mode)), "rename", start},
        .timeout = std::chrono::minutes(3),
    };
    if (kill_at) request.args.push_back(std::to_string(*kill_at));
    auto output = base::run_process(request);
    EXPECT_TRUE(output) << output.error();
    return output ? *output : base::ProcessOutput{};
  };

  // Each run is killed after a random number of further finished files; the restarts resume
  // the job as the service's start does.
  std::mt19937 random(std::random_device{}());
  std::uint64_t finished = 0;
  int kills = 0;
  for (int round = 0; round < 4 && finished < 3000; ++round) {
    std::uniform_int_distribution<std::uint64_t> kill_at(finished + 1, 3000);
    std::uint64_t at = kill_at(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed at " + std::to_string(at) + " files");
    std::optional<core::TransferJob> recorded = only_journal_job(journal);
    base::ProcessOutput output = run(recorded ? "resume" : "start", at);
    EXPECT_FALSE(output.timed_out);
    if (!output.signal) {
      // The job ended before its kill point was seen: nothing more to interrupt.
      EXPECT_EQ(output.exit_code, 0) << output.stdout_text.substr(0, 4000) << output.stderr_text;
      break;
    }
    EXPECT_EQ(*output.signal, SIGKILL);
    ++kills;
    finished = at;
  }
  base::ProcessOutput last = run("resume", std::nullopt);
  EXPECT_TRUE(last.success()) << last.stdout_text.substr(0, 4000) << last.stderr_text;

  std::optional<core::TransferJob> job = only_journal_job(journal);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, core::TransferJobStatus::completed);
  EXPECT_EQ(job->failed_files, 0u);
  EXPECT_EQ(job->completed_files, 3002u);
  // Every file once, byte-identical; no "f0 (2).txt", no second copy of anything.
  std::map<std::string, std::string> found = hashes_below(dest_dir);
  EXPECT_EQ(found.size(), expected.size());
  std::vector<std::string> wrong;
  for (const auto& [path, hash] : found) {
    auto it = expected.find(path);
    if (it == expected.end() || it->second != hash) wrong.push_back(path);
  }
  for (const auto& [path, hash] : expected) {
    if (!found.contains(path)) wrong.push_back("missing " + path);
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong.front();
  EXPECT_TRUE(leftover_part_files(root()).empty()) << leftover_part_files(root()).front();
  if (tree.mode == core::TransferMode::move) {
    EXPECT_TRUE(hashes_below(root() / "src").empty());
  } else {
    EXPECT_EQ(hashes_below(source).size(), 3002u);
  }
  EXPECT_GE(kills, 1);
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, CrashRecoveryTest,
                         ::testing::Values(TreeCase{"copy", core::TransferMode::copy},
                                           TreeCase{"move", core::TransferMode::move}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varmello::transfer
