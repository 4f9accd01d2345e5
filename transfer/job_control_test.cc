// Pause, cancel, delete, continue, resume and restart, with their events, journal rows and
// audit entries; journal failures; resume files that are not this partial file's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "base/clock.h"
#include "base/json.h"
#include "transfer/item_copy.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using core::TransferJobStatus;
using namespace test_support;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Adds to the sandbox a journal folder that a test can open more than once, a copy slow enough to
// be interrupted, and a reader of the history rows of one job. Tests that need no journal on disk
// create their manager in memory.
class JobControlTest : public TransferSandbox {
 protected:
  void SetUp() override {
    // The base class has to set up first, because root() is used in the next line.
    TransferSandbox::SetUp();
    journal_dir_ = root() / "journal";
  }

  // A 12 MiB copy slowed to 8 MiB/s (about 1.5 s), so that it can be acted on while it runs.
  core::CreateTransferRequest slow_copy(const std::string& name = "slow.bin") {
    fs::path source = root() / "src" / name;
    // An existing source is left alone, so the helper can be called again for the same name
    // without changing the file under a job.
    if (!fs::exists(source)) write_pattern_file(source, 12 * kMiB, 3);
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
    // A failure is noted with EXPECT because ASSERT may not be used in a function that returns a
    // value. The caller then gets an empty job.
    auto job = runtime.block_on(
        manager.start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(job) << job.error();
    return job ? *job : core::TransferJob{};
  }

  std::vector<std::string> audit_statuses(Runtime& runtime, TransferManager& manager,
                                          const std::string& id) {
    std::vector<std::string> statuses;
    for (const auto& entry : runtime.block_on(manager.list_audit_log(100))) {
      // The list comes newest first, so each status goes in at the front. Rows of other jobs are
      // passed over, and no more than the 100 rows asked for are looked at.
      if (entry.job_id == id) statuses.insert(statuses.begin(), entry.status);  // oldest first
    }
    return statuses;
  }

  fs::path journal_dir_;
};

// Bytes already counted show that the copy itself has begun, so a pause or cancel after this point
// meets a partial file and not just a queued job.
bool copying(const core::TransferJob& job) {
  return job.status == TransferJobStatus::running && job.bytes_done > 0;
}

// A pause and a resume of a live run have to carry the same copy to its end, with the right bytes,
// one history row for each change and an event for the pause.
TEST_F(JobControlTest, PauseAndResumeOfARunningJob) {
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  // Subscribed before the job starts, so that no event of the job can be missed.
  auto events = manager->subscribe();
  core::TransferJob job = start(runtime, *manager, slow_copy());
  wait_for_job(runtime, *manager, job.id, copying);

  ASSERT_TRUE(runtime.block_on(manager->pause(job.id)));
  core::TransferJob paused = *runtime.block_on(manager->get_job(job.id));
  EXPECT_EQ(paused.status, TransferJobStatus::paused);
  EXPECT_TRUE(paused.resumable);
  // Read straight from the journal, to show that the pause was already recorded when the call
  // returned.
  EXPECT_EQ(read_journal_row(journal_dir_, job.id)->status, "paused");
  // A second pause changes nothing and writes nothing.
  ASSERT_TRUE(runtime.block_on(manager->pause(job.id)));

  ASSERT_TRUE(runtime.block_on(manager->resume(job.id)));
  core::TransferJob done = wait_for_run_end(runtime, *manager, job.id);
  EXPECT_EQ(done.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(root() / "dst" / "slow.bin"), file_hash(root() / "src" / "slow.bin"));
  // One paused row after two calls of pause shows that the second wrote nothing.
  EXPECT_EQ(audit_statuses(runtime, *manager, job.id),
            (std::vector<std::string>{"paused", "resumed", "completed"}));
  bool saw_paused = false;
  // Takes out everything that is waiting. A receive can also report something other than a value;
  // that is passed over and does not end the loop.
  for (auto received = events.try_recv(); received.status() != base::RecvStatus::empty;
       received = events.try_recv()) {
    if (!received.has_value()) continue;
    if (auto* updated = std::get_if<core::JobUpdated>(&received.value())) {
      saw_paused |= updated->job.status == TransferJobStatus::paused;
    }
  }
  EXPECT_TRUE(saw_paused);
}

// The run itself closes a cancelled job here, since its control is still registered. The
// interrupted item stays pending, not failed, and neither a partial file nor a finished one may
// remain.
TEST_F(JobControlTest, CancelOfARunningJobEndsItCancelledAndRemovesItsPartialFile) {
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  core::TransferJob job = start(runtime, *manager, slow_copy());
  wait_for_job(runtime, *manager, job.id, copying);
  ASSERT_TRUE(runtime.block_on(manager->cancel(job.id)));
  // The cancel only passes the request on, so the final state has to be waited for.
  core::TransferJob cancelled = wait_for_run_end(runtime, *manager, job.id);
  EXPECT_EQ(cancelled.status, TransferJobStatus::cancelled);
  EXPECT_FALSE(cancelled.resumable);
  EXPECT_EQ(cancelled.items[0].status, TransferItemStatus::pending);
  EXPECT_TRUE(leftover_part_files(root()).empty());
  EXPECT_FALSE(fs::exists(root() / "dst" / "slow.bin"));
  EXPECT_EQ(read_journal_row(journal_dir_, job.id)->status, "cancelled");
  EXPECT_EQ(audit_statuses(runtime, *manager, job.id), (std::vector<std::string>{"cancelled"}));
  // Pause and cancel of an id without a job are no failures.
  EXPECT_TRUE(runtime.block_on(manager->pause("no-such-job")));
  EXPECT_TRUE(runtime.block_on(manager->cancel("no-such-job")));
}

// A cancel while several batches of small files are in flight: each file a batch finished is
// recorded as it ended, so that the job (and its journal row) says which sources were moved
// away and where their copies are.
TEST_F(JobControlTest, CancelRecordsTheFilesMovedByTheBatchesInFlight) {
  // 240 files of 64 KiB are 15 MiB, about 15 seconds at 1 MiB/s. A cancel after the first few
  // files therefore finds most of the job still to be done.
  constexpr int kFiles = 240;
  for (int i = 0; i < kFiles; ++i) {
    // The index is the seed of the pattern, so the files differ in content.
    write_pattern_file(root() / "src" / "tree" / ("f" + std::to_string(i) + ".bin"), 64 * 1024,
                       static_cast<std::uint64_t>(i));
  }
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  core::CreateTransferRequest request{
      .sources = {(root() / "src" / "tree").string()},
      .dest_dir = (root() / "dst").string(),
      .mode = core::TransferMode::move,
      .verify_after_copy = true,  // copied, not renamed, so the throttle slows every file
  };
  request.options.concurrency = 4;
  request.options.bandwidth_limit_mbps = 1;  // about 60 ms per file
  core::TransferJob job = start(runtime, *manager, request);
  // Counts the files that stand under their final names, which begin with f. The folder may not
  // exist yet when it is first asked, so errors are collected rather than thrown and give a count
  // of 0.
  auto moved = [&] {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(root() / "dst" / "tree", error), end; !error && it != end;
         it.increment(error)) {
      count += it->path().filename().string().starts_with("f") ? 1 : 0;
    }
    return count;
  };
  // Eight arrived files show that the moves are well under way before the cancel is sent.
  ASSERT_TRUE(eventually([&] { return moved() >= 8; }));
  ASSERT_TRUE(runtime.block_on(manager->cancel(job.id)));
  core::TransferJob cancelled = wait_for_run_end(runtime, *manager, job.id);
  EXPECT_EQ(cancelled.status, TransferJobStatus::cancelled);
  auto journal = read_journal_row(journal_dir_, job.id);
  ASSERT_TRUE(journal);
  // The journal row is parsed back into a job so that it can be held to the same checks as the one
  // in memory.
  auto journaled = base::json::read_json<core::TransferJob>(journal->job_json);
  ASSERT_TRUE(journaled) << journaled.error();
  for (const core::TransferJob& seen : {cancelled, *journaled}) {
    std::size_t done = 0;
    for (const core::TransferItem& item : seen.items) {
      bool source_gone = !fs::exists(item.source_path);
      // Checked in both directions: a file moved away has to be recorded as done, and a file
      // recorded as done must have left its source.
      EXPECT_EQ(item.status == TransferItemStatus::done, source_gone) << item.source_path;
      if (source_gone) {
        EXPECT_TRUE(fs::exists(item.dest_path)) << item.dest_path;
      }
      done += item.status == TransferItemStatus::done ? 1 : 0;
    }
    // The job's own counter has to agree with its items, also after an end in the middle of a
    // batch.
    EXPECT_EQ(seen.completed_files, done);
  }
}

// A job loaded from the journal has no run and no control, so its cancel takes the other way
// through the manager: it marks the job and removes the partial files itself.
TEST_F(JobControlTest, ReloadedJobIsPausedAndCancelRemovesItsPartialFiles) {
  std::string id;
  {
    // The block ends the first manager and its runtime before the same journal is opened again.
    Runtime runtime;
    auto manager = TransferManager::open(journal_dir_);
    ASSERT_TRUE(manager);
    core::TransferJob job = start(runtime, *manager, slow_copy());
    id = job.id;
    wait_for_job(runtime, *manager, id, copying);
    // A pause, unlike a cancel, leaves the partial file in place; the next line makes sure there
    // is one for the later cancel to remove.
    ASSERT_TRUE(runtime.block_on(manager->pause(id)));
    EXPECT_FALSE(leftover_part_files(root() / "dst").empty());
    // The program stops here: a superseding control ends the run without a final write,
    // as a restart of the program would leave it.
    auto supersede = [](TransferManager& manager, std::string id) -> boost::asio::awaitable<void> {
      base::RwLockGuard guard = co_await manager.state().controls_lock.write();
      // The control is looked up with at(), which throws if the run has already ended, so a copy
      // that was too quick does not go unnoticed.
      manager.state().controls.at(id)->supersede();
    };
    runtime.block_on(supersede(*manager, id));
  }
  Runtime runtime;
  auto reopened = TransferManager::open(journal_dir_);
  ASSERT_TRUE(reopened);
  auto jobs = runtime.block_on(reopened->list_jobs());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, TransferJobStatus::paused);
  EXPECT_TRUE(jobs[0].resumable);
  EXPECT_EQ(jobs[0].items[0].status, TransferItemStatus::pending);
  ASSERT_TRUE(runtime.block_on(reopened->cancel(id)));
  // Read without waiting: with no run in place, the job is already cancelled when the call
  // returns.
  EXPECT_EQ(runtime.block_on(reopened->get_job(id))->status, TransferJobStatus::cancelled);
  EXPECT_TRUE(leftover_part_files(root()).empty());
}

// The job has to vanish from the list, the journal and the disk and send its event, while its
// history rows stay, the one of the deletion among them.
TEST_F(JobControlTest, DeleteOfARunningJobRemovesItEverywhereButTheAudit) {
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  auto events = manager->subscribe();
  core::TransferJob job = start(runtime, *manager, slow_copy());
  wait_for_job(runtime, *manager, job.id, copying);
  ASSERT_TRUE(runtime.block_on(manager->pause(job.id)));
  auto entry = runtime.block_on(manager->delete_job(job.id));
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->status, "deleted");
  EXPECT_EQ(entry->actor_sub, "local");
  EXPECT_FALSE(runtime.block_on(manager->get_job(job.id)));
  EXPECT_EQ(runtime.block_on(manager->list_job_items(job.id, {}, {}, 0, 50)).error().message(),
            "Transfer job not found");
  EXPECT_FALSE(read_journal_row(journal_dir_, job.id));
  // Waited for, because the deletion tells the run to stop but does not wait until it has.
  EXPECT_TRUE(eventually([&] { return leftover_part_files(root()).empty(); }));
  EXPECT_TRUE(eventually([&] { return !has_control(runtime, *manager, job.id); }));
  EXPECT_EQ(audit_statuses(runtime, *manager, job.id),
            (std::vector<std::string>{"paused", "deleted"}));
  // The second deletion fails as for an unknown id, since the first took the job out of the map.
  EXPECT_EQ(runtime.block_on(manager->delete_job(job.id)).error().message(),
            "Transfer job not found");
  bool saw_deleted = false;
  for (auto received = events.try_recv(); received.status() != base::RecvStatus::empty;
       received = events.try_recv()) {
    if (!received.has_value()) continue;
    if (auto* deleted = std::get_if<core::JobDeleted>(&received.value())) {
      // Only the event of this job's id counts. The failed second deletion sends none, so the last
      // one received is that of the first.
      saw_deleted = deleted->job_id == job.id;
    }
  }
  EXPECT_TRUE(saw_deleted);
}

// A trigger in the database refuses just the history row of the deletion. If the job's row were
// removed in a step of its own, it would be gone although the deletion is not recorded.
TEST_F(JobControlTest, ADeletedJobLeavesTheJournalOnlyWithItsHistoryRow) {
  write_text("src/a.txt", "a");
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  core::CreateTransferRequest request{.sources = {(root() / "src" / "a.txt").string()},
                                      .dest_dir = (root() / "dst").string()};
  core::TransferJob job = start(runtime, *manager, request);
  wait_for_run_end(runtime, *manager, job.id);
  // Makes sure the row is there beforehand; otherwise finding it after the refusal would say
  // nothing.
  ASSERT_TRUE(read_journal_row(journal_dir_, job.id));
  // The history row of the deletion cannot be written: the job's row must stay with it.
  execute_on_journal(journal_dir_,
                     "CREATE TRIGGER refuse_deleted BEFORE INSERT ON transfer_audit_log "
                     "WHEN NEW.status = 'deleted' BEGIN SELECT RAISE(ABORT, 'history refused'); "
                     "END;");
  auto refused = runtime.block_on(manager->delete_job(job.id));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find("history refused"), std::string::npos);
  EXPECT_TRUE(read_journal_row(journal_dir_, job.id));
  // Only the row of the first run is left, so the refused deletion added nothing to the history.
  EXPECT_EQ(audit_statuses(runtime, *manager, job.id), (std::vector<std::string>{"completed"}));
}

// One item lies below the job's old destination and one outside it, so both ways of working out a
// new path are used.
TEST_F(JobControlTest, ContinueToANewDestinationMapsEveryRequeuedFile) {
  fs::path under = write_text("src/photos/a/b.txt", "under the old destination");
  fs::path outside = write_text("src/photos/c.txt", "somewhere else");
  fs::path old_dest = root() / "old";
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  // Atomic because the run reads it through the hook while the test changes it.
  std::atomic<bool> failing{true};
  manager.state().write_fault = [&](const fs::path&, std::uint64_t) -> std::optional<int> {
    // While the flag is set each write fails with EIO, so both items end as failed and can be
    // re-queued.
    return failing ? std::optional<int>(EIO) : std::nullopt;
  };
  auto job = runtime.block_on(manager.start_pair_job(
      {{under.string(), (old_dest / "a" / "b.txt").string()},
       {outside.string(), (root() / "elsewhere" / "c.txt").string()}},
      core::TransferMode::copy, true, core::ConflictPolicy::overwrite, std::string("sync"),
      (root() / "src" / "photos").string(), old_dest.string(), std::nullopt, std::nullopt));
  ASSERT_TRUE(job);
  EXPECT_EQ(wait_for_run_end(runtime, manager, job->id).status,
            TransferJobStatus::completed_with_errors);

  failing = false;
  fs::path new_dest = root() / "new";
  core::ContinueTransferRequest request;
  request.new_dest_dir = "local://" + new_dest.string();
  auto continued = runtime.block_on(manager.continue_job(job->id, request));
  ASSERT_TRUE(continued) << continued.error();
  EXPECT_EQ(continued->dest_dir, new_dest.string());
  // Below the old folder the relative place is kept: old/a/b.txt becomes new/a/b.txt.
  EXPECT_EQ(continued->items[0].dest_path, (new_dest / "a" / "b.txt").string());
  // Outside it, the last name of the source summary, photos, is put between the new folder and the
  // file name.
  EXPECT_EQ(continued->items[1].dest_path, (new_dest / "photos" / "c.txt").string());
  EXPECT_EQ(wait_for_run_end(runtime, manager, job->id).status, TransferJobStatus::completed);
  EXPECT_EQ(read_text(new_dest / "a" / "b.txt"), "under the old destination");
  EXPECT_EQ(read_text(new_dest / "photos" / "c.txt"), "somewhere else");
  // Continue writes no audit entry of its own.
  EXPECT_EQ(audit_statuses(runtime, manager, job->id),
            (std::vector<std::string>{"completed_with_errors", "completed"}));
}

// A new destination inside the job's folder source would write the re-queued files over that
// folder's own files (sources still to be copied): it is refused as at the job's creation.
TEST_F(JobControlTest, ContinueRefusesANewDestinationInsideTheFolderSource) {
  // The layout makes the damage exact: continued into src/sub, the item for src/x.txt would be
  // written to src/sub/src/x.txt, which is the inner file and itself a source still to be copied.
  write_text("src/x.txt", "top");
  fs::path inner = write_text("src/sub/src/x.txt", "inner");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::atomic<bool> failing{true};
  manager.state().write_fault = [&](const fs::path&, std::uint64_t) -> std::optional<int> {
    return failing ? std::optional<int>(EIO) : std::nullopt;
  };
  core::CreateTransferRequest request{.sources = {(root() / "src").string()},
                                      .dest_dir = (root() / "dst").string(),
                                      .conflict_policy = core::ConflictPolicy::overwrite};
  core::TransferJob job = start(runtime, manager, request);
  ASSERT_EQ(wait_for_run_end(runtime, manager, job.id).status,
            TransferJobStatus::completed_with_errors);
  failing = false;
  core::TransferJob before = *runtime.block_on(manager.get_job(job.id));
  // Three forms of the same mistake: an existing folder below the source, a folder not yet there
  // written with a dot in its path, and the source itself.
  for (fs::path inside : {root() / "src" / "sub", root() / "src" / "." / "new", root() / "src"}) {
    SCOPED_TRACE(inside.string());
    core::ContinueTransferRequest continuing;
    continuing.new_dest_dir = "local://" + inside.string();
    auto refused = runtime.block_on(manager.continue_job(job.id, continuing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot copy/move directory '" +
                                             (root() / "src").string() +
                                             "' into itself or a subdirectory");
    // The whole job is compared, so a refusal that changed a status, a path or a counter would
    // show.
    EXPECT_EQ(*runtime.block_on(manager.get_job(job.id)), before);
  }
  EXPECT_EQ(read_text(inner), "inner");
  // The refusal has to come before the destination folder is created.
  EXPECT_FALSE(fs::exists(root() / "src" / "new"));
  // Beside the source it goes on.
  core::ContinueTransferRequest beside;
  beside.new_dest_dir = "local://" + (root() / "beside").string();
  ASSERT_TRUE(runtime.block_on(manager.continue_job(job.id, beside)));
  EXPECT_EQ(wait_for_run_end(runtime, manager, job.id).status, TransferJobStatus::completed);
  // The inner file arrives with its own text, which shows that the top file did not overwrite it
  // before it was copied.
  EXPECT_EQ(read_text(root() / "beside" / "src" / "sub" / "src" / "x.txt"), "inner");
  EXPECT_EQ(read_text(root() / "beside" / "src" / "x.txt"), "top");
}

// Two jobs are used: one finished, with nothing left to take up, and one still copying, which may
// not be continued while it runs.
TEST_F(JobControlTest, ContinueRefusalsChangeNothing) {
  write_text("src/a.txt", "a");
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  core::CreateTransferRequest done_request{.sources = {(root() / "src" / "a.txt").string()},
                                           .dest_dir = (root() / "dst").string()};
  core::TransferJob done = start(runtime, manager, done_request);
  wait_for_run_end(runtime, manager, done.id);
  core::TransferJob slow = start(runtime, manager, slow_copy());
  wait_for_job(runtime, manager, slow.id, copying);

  // One refusal: the job it is asked of, the new destination if any, whether waiting items are
  // included, and the exact text expected.
  struct Case {
    std::string job_id;
    std::optional<std::string> new_dest;
    bool include_pending;
    std::string message;
  };
  // In order: an address that is not local; a blank destination, which counts as none, so the
  // finished job has nothing to continue; an unknown id; and a job that is running.
  for (const Case& c : std::vector<Case>{
           {done.id, std::string("sftp://host/x"), true,
            "Az \u00faj c\u00e9l \u00fatvonalnak helyi mapp\u00e1nak kell lennie"},
           {done.id, std::string("   "), true,
            "Nincs folytathat\u00f3 vagy \u00fajrapr\u00f3b\u00e1lhat\u00f3 f\u00e1jl ebben a "
            "feladatban"},
           {"no-such-job", std::nullopt, true, "Transfer job not found"},
           {slow.id, std::nullopt, false, "A m\u0171velet jelenleg is fut"}}) {
    SCOPED_TRACE(c.message);
    auto before = runtime.block_on(manager.get_job(c.job_id));
    core::ContinueTransferRequest request;
    request.new_dest_dir = c.new_dest;
    request.include_pending = c.include_pending;
    auto result = runtime.block_on(manager.continue_job(c.job_id, request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    // Only the finished job can be compared. The slow one goes on copying, so its progress differs
    // between the two readings anyway.
    if (before && c.job_id == done.id) {
      EXPECT_EQ(*runtime.block_on(manager.get_job(c.job_id)), *before);
    }
  }
  EXPECT_EQ(runtime.block_on(manager.resume("no-such-job")).error().message(),
            "Transfer job not found");
  EXPECT_EQ(runtime.block_on(manager.restart_job("no-such-job")).error().message(),
            "Transfer job not found");
  // The refused restart must not leave a control for a job that does not exist.
  EXPECT_FALSE(has_control(runtime, manager, "no-such-job"));
  // The slow copy is ended here so that it is not still writing when the test is torn down.
  ASSERT_TRUE(runtime.block_on(manager.cancel(slow.id)));
  wait_for_run_end(runtime, manager, slow.id);
}

// Two of five files fail in the first run. The retry has to reset just these two and leave the
// three finished ones exactly as they were.
TEST_F(JobControlTest, RetryFailedRequeuesOnlyTheFailedFiles) {
  std::vector<std::string> sources;
  for (int i = 0; i < 5; ++i) {
    sources.push_back(
        write_text("src/f" + std::to_string(i) + ".txt", "file " + std::to_string(i)).string());
  }
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::atomic<bool> failing{true};
  manager.state().write_fault = [&](const fs::path& target, std::uint64_t) -> std::optional<int> {
    // The hook is given the file being written, and the choice goes by its name: f1.txt and f3.txt
    // fail, the others go through.
    bool chosen = target.filename() == "f1.txt" || target.filename() == "f3.txt";
    return failing && chosen ? std::optional<int>(EIO) : std::nullopt;
  };
  core::CreateTransferRequest request{
      .sources = sources, .dest_dir = (root() / "dst").string(), .verify_after_copy = true};
  // Without retries the first error is final, so the run ends at once with the two failures.
  request.options.max_retries = 0;
  core::TransferJob job = start(runtime, manager, request);
  core::TransferJob failed = wait_for_run_end(runtime, manager, job.id);
  ASSERT_EQ(failed.failed_files, 2u);
  ASSERT_EQ(failed.completed_files, 3u);
  failing = false;
  // A default request already takes up failed items and keeps the destination and the conflict
  // policy.
  auto retried = runtime.block_on(manager.continue_job(job.id, {}));
  ASSERT_TRUE(retried);
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(retried->items[i].status, TransferItemStatus::pending);
    EXPECT_EQ(retried->items[i].bytes_done, 0u);
    EXPECT_FALSE(retried->items[i].error);
  }
  // Whole items are compared, so a cleared hash or a changed byte count of a finished file would
  // show too.
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(retried->items[i], failed.items[i]);
  EXPECT_EQ(wait_for_run_end(runtime, manager, job.id).status, TransferJobStatus::completed);
}

// A finished job is restarted with old resume files put in its way. The new run must not build on
// them, and it has to copy the file again, with a start time of its own.
TEST_F(JobControlTest, RestartThrowsProgressAndResumeFilesAway) {
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  write_pattern_file(root() / "src" / "r.bin", 5 * kMiB, 9);
  core::CreateTransferRequest request{.sources = {(root() / "src" / "r.bin").string()},
                                      .dest_dir = (root() / "dst").string(),
                                      .verify_after_copy = true,
                                      .conflict_policy = core::ConflictPolicy::overwrite};
  core::TransferJob job = start(runtime, *manager, request);
  core::TransferJob done = wait_for_run_end(runtime, *manager, job.id);
  ASSERT_EQ(done.status, TransferJobStatus::completed);
  // The run writes its audit row just after it announces the end.
  ASSERT_TRUE(base::testing::eventually(
      [&] { return !runtime.block_on(manager->list_audit_log(1)).empty(); }));
  // The list is newest first, so a limit of 1 gives the row just written.
  std::uint64_t first_start = runtime.block_on(manager->list_audit_log(1))[0].started_at_ms;
  // Resume files that a restart must remove.
  ResumePaths paths = resume_part_paths(job.id, done.items[0].source_path, done.items[0].dest_path);
  // The helper takes a path below the sandbox root, so the full path of the resume file is made
  // relative first.
  write_text(fs::relative(paths.part, root()).string(), "stale");
  write_text(fs::relative(paths.meta, root()).string(), "{}");

  // The clock is set one minute ahead, so the second start is later than the first even if both
  // runs fall within the same millisecond.
  base::ManualClock later(base::unix_ms() + 60'000);
  base::ScopedClockOverride later_clock(later);
  auto restarted = runtime.block_on(manager->restart_job(job.id));
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->status, TransferJobStatus::queued);
  EXPECT_EQ(restarted->items[0].status, TransferItemStatus::pending);
  // Neither hash may be left over from the first run while the item waits to be copied again.
  EXPECT_FALSE(restarted->items[0].source_blake3 || restarted->items[0].dest_blake3);
  EXPECT_EQ(restarted->items[0].bytes_done, 0u);
  // The stale files are gone (the new run may already have begun its own under these names).
  EXPECT_NE(read_text(paths.meta), "{}");
  EXPECT_NE(read_text(paths.part), "stale");
  core::TransferJob again = wait_for_run_end(runtime, *manager, job.id);
  EXPECT_TRUE(leftover_part_files(root()).empty());
  EXPECT_EQ(again.status, TransferJobStatus::completed);
  // The source has not changed, so a complete second copy has to give the same hash.
  EXPECT_EQ(again.items[0].dest_blake3, done.items[0].dest_blake3);
  const std::vector<std::string> expected = {"completed", "restarted", "completed"};
  // Asked repeatedly, because the history row of the second run is written just after its end is
  // announced.
  EXPECT_TRUE(base::testing::eventually([&] {
    return audit_statuses(runtime, *manager, job.id) == expected;
  })) << "audit rows: "
      << audit_statuses(runtime, *manager, job.id).size();
  EXPECT_GT(runtime.block_on(manager->list_audit_log(1))[0].started_at_ms, first_start);
}

// Database triggers refuse one kind of write at a time: first the row of a new job, then the
// updates of a job that exists. Each failure has to show where it can be seen: in the launch, in
// the job itself or in the pause.
TEST_F(JobControlTest, JournalWriteFailuresReachTheCallerAndTheJob) {
  write_text("src/a.txt", "a");
  Runtime runtime;
  auto manager = TransferManager::open(journal_dir_);
  ASSERT_TRUE(manager);
  core::CreateTransferRequest request{.sources = {(root() / "src" / "a.txt").string()},
                                      .dest_dir = (root() / "dst").string()};
  // Inserting rows fails: a launch is taken back and nothing runs.
  execute_on_journal(journal_dir_,
                     "CREATE TRIGGER refuse_insert BEFORE INSERT ON transfer_jobs "
                     "BEGIN SELECT RAISE(ABORT, 'disk I/O refused'); END;");
  auto refused = runtime.block_on(
      manager->start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find("disk I/O refused"), std::string::npos);
  // The refused launch must leave no job in memory, and the next check shows that no file was
  // copied either.
  EXPECT_TRUE(runtime.block_on(manager->list_jobs()).empty());
  EXPECT_FALSE(fs::exists(root() / "dst" / "a.txt"));

  // Updating rows fails: the run's final write fails and the job stops, saying why.
  execute_on_journal(journal_dir_,
                     "DROP TRIGGER refuse_insert;"
                     "CREATE TRIGGER refuse_update BEFORE UPDATE ON transfer_jobs "
                     "BEGIN SELECT RAISE(ABORT, 'disk I/O refused'); END;");
  // The launch goes through this time: it inserts its row, and only updates are refused.
  core::TransferJob job = start(runtime, *manager, request);
  // Waits for the reason as well as for the status, because the reason is what is checked next.
  core::TransferJob stopped = wait_for_job(runtime, *manager, job.id, [](const auto& job) {
    return job.status == TransferJobStatus::paused && job.pause_reason.has_value();
  });
  EXPECT_NE(stopped.pause_reason->find("A feladatnapl\u00f3 nem \u00edrhat\u00f3"),
            std::string::npos);
  EXPECT_NE(stopped.pause_reason->find("disk I/O refused"), std::string::npos);
  EXPECT_EQ(stopped.items[0].status, TransferItemStatus::done);  // the copy itself is fine

  // A pause that cannot be recorded reports it.
  core::TransferJob slow = [&] {
    // The trigger is taken away so that the slow job can start and copy without trouble, and it is
    // put back before the pause.
    execute_on_journal(journal_dir_, "DROP TRIGGER refuse_update;");
    return start(runtime, *manager, slow_copy());
  }();
  wait_for_job(runtime, *manager, slow.id, copying);
  execute_on_journal(journal_dir_,
                     "CREATE TRIGGER refuse_update BEFORE UPDATE ON transfer_jobs "
                     "BEGIN SELECT RAISE(ABORT, 'disk I/O refused'); END;");
  auto paused = runtime.block_on(manager->pause(slow.id));
  ASSERT_FALSE(paused);
  EXPECT_NE(paused.error().to_string().find("disk I/O refused"), std::string::npos);
  // The pause holds in memory although it could not be written; the caller is told of the failure,
  // but the job is not set running again.
  EXPECT_EQ(runtime.block_on(manager->get_job(slow.id))->status, TransferJobStatus::paused);
  // Updates are allowed again so that the cancelled run can write its end.
  execute_on_journal(journal_dir_, "DROP TRIGGER refuse_update;");
  ASSERT_TRUE(runtime.block_on(manager->cancel(slow.id)));
  wait_for_run_end(runtime, *manager, slow.id);
}

// Each case plants a partial file with a sidecar and resumes the job. The sidecar differs in one
// respect at a time, so the result shows how that one difference is treated.
TEST_F(JobControlTest, ResumeFilesOfAnotherPartialFileAreNotBelieved) {
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, 6 * kMiB, 21);
  std::string source_bytes = read_text(source);
  struct stat status {};
  // The sidecar has to carry the source's real size and modification time; with others it could be
  // rejected for that reason and not for the one under test.
  ASSERT_EQ(::stat(source.c_str(), &status), 0);
  fs::path dest = root() / "dst" / "big.bin";
  fs::create_directories(dest.parent_path());
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();

  // Plants a paused job of one large file with a fixed id, its partial file and its sidecar,
  // then resumes it and waits for the end.
  auto plant_and_run = [&](const std::string& id, const std::string& partial,
                           const ResumePartMeta& meta) {
    core::TransferJob job{
        .id = id, .status = TransferJobStatus::paused, .total_files = 1, .resumable = true};
    job.options.max_retries = 0;  // one attempt: a believed stale partial would fail it
    job.items.push_back(core::TransferItem{.id = "item",
                                           .source_path = source.string(),
                                           .dest_path = dest.string(),
                                           .total_bytes = 6 * kMiB});
    recompute_job_aggregates(job, 0, std::nullopt);
    // The names of the resume files come from the id, the source and the destination. With a fixed
    // id the test can write them before the job runs.
    ResumePaths paths = resume_part_paths(id, source, dest);
    write_text(fs::relative(paths.part, root()).string(), partial);
    write_text(fs::relative(paths.meta, root()).string(), base::json::to_json(meta));
    // What the coroutine needs is passed as parameters, which live in its own frame; captures
    // would live in the lambda object instead.
    auto put = [](TransferManager& manager, core::TransferJob job) -> boost::asio::awaitable<void> {
      base::RwLockGuard guard = co_await manager.state().jobs_lock.write();
      manager.state().jobs[job.id] = job;
    };
    runtime.block_on(put(manager, job));
    // The planted job has no control, so resume queues it and starts a new run.
    EXPECT_TRUE(runtime.block_on(manager.resume(id)));
    return wait_for_run_end(runtime, manager, id);
  };
  // The sidecar claims 3 MiB of the 6 MiB source as copied, which fits the length of each partial
  // file planted below.
  ResumePartMeta meta{static_cast<std::uint64_t>(status.st_size),
                      modification_time_ms(status.st_mtim), 3 * kMiB, dest.string(), std::nullopt};

  // The sidecar matches the source but names another partial file (an older one of the same
  // name): its garbage is not resumed from.
  meta.part_id = "1:1";
  // The partial file is made from another seed than the source, so a copy continued from it could
  // not match the source's hash.
  core::TransferJob first = plant_and_run("job-stale-part", pattern_bytes(3 * kMiB, 999), meta);
  EXPECT_EQ(first.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(dest), file_hash(source));

  // A sidecar whose target lies in another folder is not followed, even with a partial file
  // that would resume cleanly.
  fs::remove(dest);
  fs::path elsewhere = root() / "elsewhere" / "big.bin";
  fs::create_directories(elsewhere.parent_path());
  // The wrong id is taken back, so the foreign folder is the only thing left that speaks against
  // the sidecar.
  meta.part_id.reset();
  meta.target_path = elsewhere.string();
  core::TransferJob second =
      plant_and_run("job-foreign-target", source_bytes.substr(0, 3 * kMiB), meta);
  EXPECT_EQ(second.status, TransferJobStatus::completed);
  EXPECT_FALSE(fs::exists(elsewhere));
  // The bytes have to arrive at the planned destination although the sidecar named another.
  EXPECT_EQ(file_hash(dest), file_hash(source));

  // The control case: a sidecar that names nothing wrong is resumed from (and verified).
  fs::remove(dest);
  meta.target_path = dest.string();
  // The partial file holds the true first 3 MiB, so adding the other half of the source gives the
  // whole file.
  core::TransferJob third = plant_and_run("job-good-part", source_bytes.substr(0, 3 * kMiB), meta);
  EXPECT_EQ(third.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(dest), file_hash(source));
  EXPECT_TRUE(leftover_part_files(root()).empty());

  // The target was a free name as the copy began, and another writer took it during the
  // interruption: that file stays, and the copy starts again for the planned destination.
  fs::remove(dest);
  fs::path renamed = dest.parent_path() / "big (1).bin";
  write_text(fs::relative(renamed, root()).string(), "another writer");
  meta.target_path = renamed.string();
  // Says that nothing stood at the target when the copy began. A file found there now therefore
  // belongs to someone else and may not be replaced.
  meta.replaces = false;
  core::TransferJob fourth =
      plant_and_run("job-taken-target", source_bytes.substr(0, 3 * kMiB), meta);
  EXPECT_EQ(fourth.status, TransferJobStatus::completed);
  // Compared as a whole: a replaced file would print megabytes.
  EXPECT_TRUE(read_text(renamed) == "another writer");
  // The copy ends at the planned name, big.bin, and not at the taken one.
  EXPECT_EQ(file_hash(dest), file_hash(source));
  EXPECT_TRUE(leftover_part_files(root()).empty());
}

// Covers what leaves the manager and comes back: a snapshot of a known and of an unknown job, and
// the history as a table.
TEST_F(JobControlTest, CloudSnapshotRoundTripAndAuditCsv) {
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  write_text("src/a.txt", "a");
  core::CreateTransferRequest request{.sources = {(root() / "src" / "a.txt").string()},
                                      .dest_dir = (root() / "dst").string()};
  core::TransferJob job = start(runtime, manager, request);
  wait_for_run_end(runtime, manager, job.id);
  auto snapshot = runtime.block_on(manager.export_cloud_snapshot(job.id));
  ASSERT_TRUE(snapshot);
  // The only file was copied, so the snapshot has nothing left to do.
  EXPECT_TRUE(snapshot->remaining_items.empty());
  EXPECT_EQ(runtime.block_on(manager.export_cloud_snapshot("nope")).error().message(),
            "Transfer job not found");
  // Restoring a job that still exists returns it unchanged.
  auto same = runtime.block_on(manager.restore_cloud_snapshot(*snapshot));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *runtime.block_on(manager.get_job(job.id)));
  // A snapshot of an unknown job comes back paused, with the default reason.
  core::TransferJobCloudSnapshot other = *snapshot;
  // An id that the manager does not know, so the restore has to create the job instead of
  // returning the one in place.
  other.id = "restored-job";
  // The item is handed over as running, although no run will exist for it after the restore; it
  // has to come back as pending. Its paths need not exist, since nothing is started.
  other.remaining_items = {core::TransferItem{
      .id = "i", .source_path = "/s", .dest_path = "/d", .status = TransferItemStatus::running}};
  auto restored = runtime.block_on(manager.restore_cloud_snapshot(other));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->status, TransferJobStatus::paused);
  EXPECT_EQ(restored->pause_reason,
            "Felh\u0151 ment\u00e9sb\u0151l vissza\u00e1ll\u00edtva \u2014 Folytat\u00e1s "
            "gombbal ind\u00edthat\u00f3");
  EXPECT_EQ(restored->items[0].status, TransferItemStatus::pending);
  // Without a control nothing runs: the restored job waits until someone continues it.
  EXPECT_FALSE(has_control(runtime, manager, "restored-job"));

  // CSV: texts always quoted, quotes doubled.
  core::TransferJob labelled = job;
  labelled.label = "say \"hi\"";
  // Adds a second history row for the same job, with the label that holds the quotes; the counts
  // at the end rely on it.
  ASSERT_TRUE(runtime.block_on(manager.record_audit_event(labelled, std::string("paused"))));
  std::string csv = runtime.block_on(manager.export_audit_csv(10));
  EXPECT_TRUE(csv.starts_with(
      "id,job_id,mode,label,actor_sub,device_name,source_summary,dest_summary,total_files,"
      "completed_files,failed_files,total_bytes,verified_blake3,status,started_at_ms,"
      "finished_at_ms,duration_ms\n"));
  // The label say "hi" has to appear as "say ""hi""", with the commas of its neighbours directly
  // beside it.
  EXPECT_NE(csv.find(",\"say \"\"hi\"\"\","), std::string::npos);
  // The flag stands without quotes while the status next to it has them.
  EXPECT_NE(csv.find(",false,\"paused\","), std::string::npos);
  // Without a journal the list is bounded to 1..500.
  EXPECT_EQ(runtime.block_on(manager.list_audit_log(0)).size(), 1u);
  // A limit far above the bound is no error. It gives the two rows there are: the end of the run
  // and the event recorded by hand.
  EXPECT_EQ(runtime.block_on(manager.list_audit_log(10'000)).size(), 2u);
}

}  // namespace
}  // namespace varmello::transfer
