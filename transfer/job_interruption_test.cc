// The service's stop and its next start: shutdown leaves running jobs paused at a checkpoint
// in the journal and refuses new work; resume_interrupted starts exactly the jobs a shutdown
// or a crash interrupted.

#include <gtest/gtest.h>

#include "base/json.h"
#include "transfer/item_copy.h"
#include "transfer/journal.h"
#include "transfer/test_util_for_test.h"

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

// The bytes_written of the one resume sidecar below `folder`, if there is one.
std::optional<std::uint64_t> checkpoint_below(const fs::path& folder) {
  for (const std::string& name : leftover_part_files(folder)) {
    if (!name.ends_with(".part.meta")) continue;
    auto meta = base::json::read_json<ResumePartMeta>(read_text(name));
    if (meta) return meta->bytes_written;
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
    std::optional<std::uint64_t> checkpoint = checkpoint_below(root() / "dst");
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

}  // namespace
}  // namespace varmello::transfer
