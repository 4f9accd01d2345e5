// The service's stop and its next start: shutdown leaves running jobs paused at a checkpoint
// in the journal and refuses new work; resume_interrupted starts exactly the jobs a shutdown
// or a crash interrupted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

class JobInterruptionTest : public TransferSandbox {
 protected:
  void SetUp() override {
    TransferSandbox::SetUp();
    journal_dir_ = root() / "journal";
  }

  // A 12 MiB copy slowed to 8 MiB/s (about 1.5 s), so that it is still running when stopped.
  core::CreateTransferRequest slow_copy(const std::string& name) {
    fs::path source = root() / "src" / name;
    write_pattern_file(source, 12 * kMiB, name.size());
    core::CreateTransferRequest request{
        .sources = {source.string()},
        .dest_dir = (root() / "dst").string(),
        .verify_after_copy = true,
    };
    request.options.bandwidth_limit_mbps = 8;
    return request;
  }

  core::TransferJob start(Runtime& runtime, TransferManager& manager,
                          const core::CreateTransferRequest& request) {
    auto job = runtime.block_on(
        manager.start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(job) << job.error();
    return job ? *job : core::TransferJob{};
  }

  fs::path journal_dir_;
};

// The bytes_written of the resume sidecar for `target`, if there is one.
std::optional<std::uint64_t> checkpoint_for(const fs::path& target) {
  for (const std::string& name : leftover_part_files(target.parent_path())) {
    if (!name.ends_with(".part.meta")) continue;
    auto meta = base::json::read_json<ResumePartMeta>(read_text(name));
    if (meta && meta->target_path == target.string()) return meta->bytes_written;
  }
  return std::nullopt;
}

TEST_F(JobInterruptionTest, ShutdownPausesAtACheckpointAndTheNextStartResumesOnlyThatJob) {
  std::string running_id;
  std::string user_paused_id;
  {
    Runtime runtime;
    auto manager = TransferManager::open(journal_dir_);
    ASSERT_TRUE(manager);
    core::TransferJob running = start(runtime, *manager, slow_copy("running.bin"));
    core::TransferJob user_paused = start(runtime, *manager, slow_copy("paused-by-user.bin"));
    running_id = running.id;
    user_paused_id = user_paused.id;
    ASSERT_TRUE(runtime.block_on(manager->pause(user_paused_id)));
    wait_for_job(runtime, *manager, running_id, [](const core::TransferJob& job) {
      return job.status == TransferJobStatus::running && job.bytes_done > 2 * kMiB;
    });

    runtime.block_on(manager->shutdown());

    // The runs have ended: no control left, nothing copies any more.
    EXPECT_EQ(manager->state().live_runs.load(), 0u);
    EXPECT_FALSE(has_control(runtime, *manager, running_id));
    core::TransferJob halted = *runtime.block_on(manager->get_job(running_id));
    EXPECT_EQ(halted.status, TransferJobStatus::paused);
    EXPECT_TRUE(halted.resumable);
    EXPECT_EQ(halted.pause_reason, std::optional<std::string>(kShutdownPauseReason));
    EXPECT_EQ(halted.items[0].status, TransferItemStatus::pending);
    auto row = read_journal_row(journal_dir_, running_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, "paused");
    // The partial file stays, with a checkpoint the next run starts from.
    std::optional<std::uint64_t> checkpoint = checkpoint_for(root() / "dst" / "running.bin");
    ASSERT_TRUE(checkpoint);
    EXPECT_GT(*checkpoint, 0u);
    EXPECT_FALSE(fs::exists(root() / "dst" / "running.bin"));

    // New work is refused; a second shutdown returns at once.
    auto refused = runtime.block_on(manager->start_job_with_context(
        slow_copy("late.bin"), std::nullopt, std::nullopt, std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kShuttingDown);
    auto resumed = runtime.block_on(manager->resume(user_paused_id));
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().message(), kShuttingDown);
    EXPECT_FALSE(runtime.block_on(manager->restart_job(running_id)));
    EXPECT_FALSE(runtime.block_on(manager->continue_job(running_id, {})));
    runtime.block_on(manager->shutdown());
    EXPECT_EQ(runtime.block_on(manager->get_job(user_paused_id))->pause_reason, std::nullopt);
  }

  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  runtime.block_on(manager->resume_interrupted());
  core::TransferJob done = wait_for_run_end(runtime, *manager, running_id);
  EXPECT_EQ(done.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(root() / "dst" / "running.bin"), file_hash(root() / "src" / "running.bin"));
  // The job the user paused waits for the user.
  core::TransferJob still_paused = *runtime.block_on(manager->get_job(user_paused_id));
  EXPECT_EQ(still_paused.status, TransferJobStatus::paused);
  EXPECT_FALSE(has_control(runtime, *manager, user_paused_id));
  // Called once: a second call starts nothing.
  runtime.block_on(manager->resume_interrupted());
  EXPECT_FALSE(has_control(runtime, *manager, user_paused_id));
  EXPECT_EQ(runtime.block_on(manager->get_job(user_paused_id))->status, TransferJobStatus::paused);
}

// Journal rows as a crash, a shutdown, the user or a full disk left them: only the first
// two kinds resume at the next start.
TEST_F(JobInterruptionTest, ResumeInterruptedTakesTheJobsACrashOrAShutdownLeft) {
  struct Case {
    std::string name;
    TransferJobStatus status;
    std::optional<std::string> pause_reason;
    bool resumes;
  };
  const std::vector<Case> cases = {
      {"running", TransferJobStatus::running, std::nullopt, true},
      {"queued", TransferJobStatus::queued, std::nullopt, true},
      {"shutdown", TransferJobStatus::paused, std::string(kShutdownPauseReason), true},
      {"user", TransferJobStatus::paused, std::nullopt, false},
      {"disk-full", TransferJobStatus::paused, std::string("A c\u00e9lmeghajt\u00f3 megtelt"),
       false},
      {"with-errors", TransferJobStatus::completed_with_errors, std::nullopt, false},
  };
  {
    auto journal = JournalDb::open(journal_dir_);
    ASSERT_TRUE(journal) << journal.error();
    std::uint64_t created = 1;
    for (const Case& c : cases) {
      fs::path source = write_text("src/" + c.name + ".txt", "contents of " + c.name);
      core::TransferJob job{.id = "job-" + c.name, .status = c.status};
      job.created_at_ms = created++;
      job.pause_reason = c.pause_reason;
      job.dest_dir = (root() / "dst").string();
      job.items.push_back(core::TransferItem{
          .id = "item-" + c.name,
          .source_path = source.string(),
          .dest_path = (root() / "dst" / (c.name + ".txt")).string(),
          .total_bytes = fs::file_size(source),
          .status = c.status == TransferJobStatus::running ? TransferItemStatus::running
                                                           : TransferItemStatus::pending,
      });
      if (c.status == TransferJobStatus::completed_with_errors) {
        job.items[0].status = TransferItemStatus::failed;
        job.items[0].error = "Cannot read source file";
      }
      ASSERT_TRUE((*journal)->upsert_job(job, JobMetaContext{}));
    }
  }
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  runtime.block_on(manager->resume_interrupted());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "job-" + c.name;
    fs::path dest = root() / "dst" / (c.name + ".txt");
    if (c.resumes) {
      core::TransferJob done = wait_for_run_end(runtime, *manager, id);
      EXPECT_EQ(done.status, TransferJobStatus::completed);
      EXPECT_EQ(read_text(dest), "contents of " + c.name);
      EXPECT_EQ(done.pause_reason, std::nullopt);
    } else {
      EXPECT_FALSE(has_control(runtime, *manager, id));
      EXPECT_EQ(runtime.block_on(manager->get_job(id))->status,
                c.status == TransferJobStatus::completed_with_errors ? c.status
                                                                     : TransferJobStatus::paused);
      EXPECT_FALSE(fs::exists(dest));
    }
  }
}

// The files a killed run leaves, and what the next run makes of them.
TEST_F(JobInterruptionTest, TheRunAfterAKillRecognisesWhatTheKilledRunFinished) {
  const std::string large = pattern_bytes(5 * kMiB, 9);
  struct Item {
    std::string name;
    core::TransferMode mode;
    std::optional<std::string> source;                            // none: gone (moved away)
    std::vector<std::pair<std::string, std::string>> dest_files;  // left at the destination
    std::uint64_t planned_size;
    TransferItemStatus expected;
    std::vector<std::string> expected_dest;  // the item's files at the destination after
  };
  const std::vector<Item> items = {
      // Copied and renamed into place, but the journal never heard of it.
      {"same.txt",
       core::TransferMode::copy,
       "alpha",
       {{"same.txt", "alpha"}},
       5,
       TransferItemStatus::done,
       {"same.txt"}},
      // The user's file, and beside it the copy the killed run made.
      {"users.txt",
       core::TransferMode::copy,
       "beta",
       {{"users.txt", "mine"}, {"users (1).txt", "beta"}},
       4,
       TransferItemStatus::done,
       {"users.txt", "users (1).txt"}},
      // Only the user's file: the rename policy still makes its renamed copy.
      {"other.txt",
       core::TransferMode::copy,
       "gamma",
       {{"other.txt", "theirs"}},
       5,
       TransferItemStatus::done,
       {"other.txt", "other (1).txt"}},
      // Moved: the source is gone, the copy is there.
      {"moved.txt",
       core::TransferMode::move,
       std::nullopt,
       {{"moved.txt", "delta"}},
       5,
       TransferItemStatus::done,
       {"moved.txt"}},
      // Killed between the rename into place and the removal of the source.
      {"half.txt",
       core::TransferMode::move,
       "epsilon",
       {{"half.txt", "epsilon"}},
       7,
       TransferItemStatus::done,
       {"half.txt"}},
      // A large move whose sidecar outlived the rename of its partial file into place.
      {"large.bin",
       core::TransferMode::move,
       std::nullopt,
       {{"large.bin", large}},
       large.size(),
       TransferItemStatus::done,
       {"large.bin"}},
      // Neither source nor copy: truly lost before this run, and reported so.
      {"lost.txt", core::TransferMode::move, std::nullopt, {}, 4, TransferItemStatus::failed, {}},
  };
  fs::path dest_dir = root() / "dst";
  fs::create_directories(dest_dir);
  std::map<core::TransferMode, core::TransferJob> jobs;
  for (const Item& item : items) {
    fs::path source = root() / "src" / item.name;
    if (item.source) write_text("src/" + item.name, *item.source);
    for (const auto& [name, content] : item.dest_files) write_text("dst/" + name, content);
    core::TransferJob& job = jobs[item.mode];
    job.id = item.mode == core::TransferMode::copy ? "copy-job" : "move-job";
    job.mode = item.mode;
    job.status = TransferJobStatus::running;
    job.conflict_policy = core::ConflictPolicy::rename;
    job.verify_after_copy = true;
    job.dest_dir = dest_dir.string();
    job.items.push_back(core::TransferItem{
        .id = item.name,
        .source_path = source.string(),
        .dest_path = (dest_dir / item.name).string(),
        .total_bytes = item.planned_size,
    });
  }
  // The large move's sidecar, and two temporary copies: one a killed run left, one a live
  // writer (this test) still holds.
  ResumePaths large_resume =
      resume_part_paths("move-job", root() / "src" / "large.bin", dest_dir / "large.bin");
  write_text(fs::relative(large_resume.meta, root()).string(), "{}");
  fs::path orphan = write_text("dst/.varmello-copy-0123456789abcdef0123456789abcdef.part", "x");
  fs::path held = write_text("dst/.varmello-copy-fedcba9876543210fedcba9876543210.part", "y");
  int held_fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
  {
    auto journal = JournalDb::open(journal_dir_);
    ASSERT_TRUE(journal);
    for (auto& [mode, job] : jobs) ASSERT_TRUE((*journal)->upsert_job(job, JobMetaContext{}));
  }

  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  runtime.block_on(manager->resume_interrupted());
  std::map<std::string, core::TransferItem> outcome;
  for (auto& [mode, job] : jobs) {
    core::TransferJob ended = wait_for_run_end(runtime, *manager, job.id);
    for (const core::TransferItem& item : ended.items) outcome[item.id] = item;
  }
  std::set<std::string> expected_files = {"held"};
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(outcome[item.name].status, item.expected) << outcome[item.name].error.value_or("");
    for (const std::string& name : item.expected_dest) expected_files.insert(name);
    if (item.mode == core::TransferMode::move) {
      EXPECT_FALSE(fs::exists(root() / "src" / item.name));
    }
  }
  EXPECT_EQ(read_text(dest_dir / "other (1).txt"), "gamma");
  EXPECT_EQ(read_text(dest_dir / "half.txt"), "epsilon");
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dest_dir)) {
    std::string name = entry.path().filename().string();
    found.insert(entry.path() == held ? "held" : name);
  }
  EXPECT_EQ(found, expected_files);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(large_resume.meta));
  ::close(held_fd);
}

// A job's first run keeps the rename policy as it is: a file already at the destination, even
// an identical one, gets its renamed copy.
TEST_F(JobInterruptionTest, AFirstRunStillRenamesBesideAnIdenticalFile) {
  fs::path source = write_text("src/same.txt", "alpha");
  write_text("dst/same.txt", "alpha");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  core::CreateTransferRequest request{
      .sources = {source.string()},
      .dest_dir = (root() / "dst").string(),
      .conflict_policy = core::ConflictPolicy::rename,
  };
  core::TransferJob job = start(runtime, manager, request);
  EXPECT_EQ(wait_for_run_end(runtime, manager, job.id).status, TransferJobStatus::completed);
  EXPECT_EQ(read_text(root() / "dst" / "same (1).txt"), "alpha");
}

}  // namespace
}  // namespace varmello::transfer
