#include "transfer/journal.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <thread>

#include "base/file_size_limit_test_support.h"
#include "base/json.h"
#include "transfer/journal_recovery.h"
#include "transfer/transfer_manager.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using core::TransferJobStatus;
using namespace test_support;

core::TransferJob job_with(const std::string& id, TransferJobStatus status,
                           std::vector<TransferItemStatus> items) {
  core::TransferJob job{.id = id, .status = status, .created_at_ms = 1000};
  for (std::size_t i = 0; i < items.size(); ++i) {
    job.items.push_back(core::TransferItem{.id = id + "-" + std::to_string(i),
                                           .source_path = "/s/" + std::to_string(i),
                                           .dest_path = "/d/" + std::to_string(i),
                                           .total_bytes = 10,
                                           .status = items[i]});
  }
  job.total_files = job.items.size();
  job.current_file = "/s/0";
  job.speed_bps = 99;
  return job;
}

// Stores the queued jobs "job0" to "job<count - 1>", each of 40 pending items: enough rows to
// fill several pages. False when one is not stored.
bool store_queued_jobs(JournalDb& journal, int count) {
  for (int n = 0; n < count; ++n) {
    std::vector<TransferItemStatus> items(40, TransferItemStatus::pending);
    auto job = job_with("job" + std::to_string(n), TransferJobStatus::queued, items);
    if (!journal.upsert_job(job, JobMetaContext{})) return false;
  }
  return true;
}

class JournalTest : public TransferSandbox {};

TEST_F(JournalTest, OpenCreatesTheFolderAndTablesAndReopens) {
  fs::path folder = root() / "vault" / "transfers";
  ASSERT_TRUE(JournalDb::open(folder));
  EXPECT_TRUE(fs::exists(folder / "transfers.db"));
  execute_on_journal(
      folder,
      "SELECT id, status, job_json, meta_json, updated_at_ms FROM transfer_jobs;"
      "SELECT finished_at_ms FROM transfer_audit_log INDEXED BY idx_audit_finished;");
  EXPECT_TRUE(JournalDb::open(folder));

  fs::path file = write_text("plain_file", "x");
  auto refused = JournalDb::open(file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Failed to create transfer journal dir " + file.string());
}

TEST_F(JournalTest, ReloadKeepsUnfinishedJobsAndRepairsThem) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  JobMetaContext meta{"sub", "box", "/src", "/dst", 5};
  for (auto status : {TransferJobStatus::running, TransferJobStatus::queued,
                      TransferJobStatus::paused, TransferJobStatus::completed_with_errors,
                      TransferJobStatus::completed, TransferJobStatus::cancelled}) {
    std::string id(core::transfer_text(status));
    auto job = job_with(id, status,
                        {TransferItemStatus::running, TransferItemStatus::verifying,
                         TransferItemStatus::done, TransferItemStatus::failed});
    ASSERT_TRUE((*journal)->upsert_job(job, meta));
  }
  auto loaded = (*journal)->load_unfinished_jobs();
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<ReloadedJob> reloaded = std::move(*loaded);
  ASSERT_EQ(reloaded.size(), 4u);
  for (const ReloadedJob& r : reloaded) {
    SCOPED_TRACE(r.job.id);
    EXPECT_NE(r.job.id, "completed");
    EXPECT_NE(r.job.id, "cancelled");
    EXPECT_EQ(r.job.status, r.job.id == "completed_with_errors"
                                ? TransferJobStatus::completed_with_errors
                                : TransferJobStatus::paused);
    EXPECT_TRUE(r.job.resumable);
    EXPECT_FALSE(r.job.current_file);
    EXPECT_EQ(r.job.speed_bps, 0u);
    EXPECT_EQ(r.job.items[0].status, TransferItemStatus::pending);
    EXPECT_EQ(r.job.items[1].status, TransferItemStatus::pending);
    EXPECT_EQ(r.job.pending_files, 2u);
    EXPECT_EQ(r.job.failed_files, 1u);
    EXPECT_EQ(r.job.dest_dir, "/dst");  // repaired from the meta context
    EXPECT_EQ(r.meta, meta);
  }
}

TEST_F(JournalTest, ReloadPassesOverUnreadableRowsAndTakesTheNewestTwenty) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE((*journal)->upsert_job(
        job_with("job" + std::to_string(i), TransferJobStatus::paused, {}), JobMetaContext{}));
    execute_on_journal(folder,
                       "UPDATE transfer_jobs SET updated_at_ms = " + std::to_string(1000 + i) +
                           " WHERE id = 'job" + std::to_string(i) + "'");
  }
  // The newest row does not read as a job; the next one has a meta context missing a key.
  execute_on_journal(
      folder,
      "UPDATE transfer_jobs SET job_json = '{\"id\":1}' WHERE id = 'job24';"
      "UPDATE transfer_jobs SET meta_json = '{\"actor_sub\":\"x\"}' WHERE id = 'job23';");
  auto loaded = (*journal)->load_unfinished_jobs();
  ASSERT_TRUE(loaded) << loaded.error();
  std::vector<ReloadedJob> reloaded = std::move(*loaded);
  ASSERT_EQ(reloaded.size(), 19u);  // 20 newest rows, one of them unreadable
  EXPECT_EQ(reloaded[0].job.id, "job23");
  EXPECT_EQ(reloaded[0].meta, JobMetaContext{});
  EXPECT_EQ(reloaded.back().job.id, "job5");
}

TEST_F(JournalTest, AnOlderSnapshotNeverOverwritesANewerOne) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  auto newer = job_with("j", TransferJobStatus::completed, {TransferItemStatus::done});
  auto older = job_with("j", TransferJobStatus::running, {TransferItemStatus::running});
  ASSERT_TRUE((*journal)->upsert_job(newer, {}, 7));
  ASSERT_TRUE((*journal)->upsert_job(older, {}, 6));
  EXPECT_EQ(read_journal_row(folder, "j")->status, "completed");
  ASSERT_TRUE((*journal)->delete_job("j", 8));
  ASSERT_TRUE((*journal)->upsert_job(older, {}, 7));  // taken before the delete
  EXPECT_FALSE(read_journal_row(folder, "j"));
  ASSERT_TRUE((*journal)->upsert_job(newer, {}, 9));  // a restore after it
  EXPECT_TRUE(read_journal_row(folder, "j"));
}

TEST_F(JournalTest, AuditListIsBoundedAndNewestFirst) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  for (int i = 0; i < 1005; ++i) {
    core::TransferAuditEntry entry{.id = "a" + std::to_string(i),
                                   .job_id = "j",
                                   .mode = "copy",
                                   .label = "x",
                                   .verified_blake3 = i % 2 == 0,
                                   .status = "completed",
                                   .finished_at_ms = static_cast<std::uint64_t>(i * 7 % 1005)};
    ASSERT_TRUE((*journal)->insert_audit(entry));
  }
  for (auto [limit, rows] : {std::pair<std::uint64_t, std::size_t>{0, 1}, {5, 5}, {5000, 1000}}) {
    SCOPED_TRACE(limit);
    auto entries = (*journal)->list_audit(limit);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), rows);
    EXPECT_EQ(entries->front().finished_at_ms, 1004u);
    for (std::size_t i = 1; i < entries->size(); ++i) {
      EXPECT_GE((*entries)[i - 1].finished_at_ms, (*entries)[i].finished_at_ms);
    }
  }
  // A row that does not read (a NULL where a number belongs) is passed over.
  execute_on_journal(
      folder,
      "PRAGMA ignore_check_constraints = 1;"
      "UPDATE transfer_audit_log SET total_files = 'many' WHERE finished_at_ms = 1004;");
  EXPECT_EQ((*journal)->list_audit(1)->size(), 0u);
  EXPECT_EQ((*journal)->list_audit(2)->front().finished_at_ms, 1003u);
}

TEST_F(JournalTest, WriteFailuresAreReported) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  execute_on_journal(folder, "DROP TABLE transfer_audit_log;");
  auto written = (*journal)->insert_audit(core::TransferAuditEntry{.id = "a"});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().to_string().find("no such table"), std::string::npos);
  EXPECT_FALSE((*journal)->list_audit(5));
}

// Several services, or a service and a tool, may open the journal at the same moment and write
// through connections of their own: nobody fails with "database is locked".
TEST_F(JournalTest, ConcurrentOpensAndWritersWaitForEachOtherInsteadOfFailing) {
  fs::path folder = root() / "journal";
  constexpr int kWriters = 6;
  constexpr int kWritesEach = 60;
  std::latch ready(kWriters);
  std::atomic<int> failures{0};
  std::vector<std::string> first_failure(kWriters);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      ready.arrive_and_wait();  // every open at the same moment, on a journal not yet made
      auto journal = JournalDb::open(folder);
      if (!journal) {
        first_failure[writer] = journal.error().to_string();
        ++failures;
        return;
      }
      for (int i = 0; i < kWritesEach; ++i) {
        std::string id = "w" + std::to_string(writer) + "-" + std::to_string(i);
        auto job = job_with(id, TransferJobStatus::running, {TransferItemStatus::pending});
        auto written = (*journal)->upsert_job(job, JobMetaContext{});
        auto audited = (*journal)->insert_audit(core::TransferAuditEntry{.id = id, .job_id = id});
        if (!written || !audited) {
          if (first_failure[writer].empty()) {
            first_failure[writer] = (!written ? written.error() : audited.error()).to_string();
          }
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& failure : first_failure) EXPECT_EQ(failure, "");
  EXPECT_EQ(failures.load(), 0);
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  auto audit = (*journal)->list_audit(1000);
  ASSERT_TRUE(audit);
  EXPECT_EQ(audit->size(), std::size_t{kWriters * kWritesEach});
}

// A writer that finds another connection in the middle of a write transaction waits for it.
TEST_F(JournalTest, AWriteWaitsForAnotherConnectionsTransaction) {
  fs::path folder = root() / "journal";
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "transfers.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> done{false};
  base::Result<void> written = base::ok();
  std::thread writer([&] {
    written = (*journal)->upsert_job(job_with("j", TransferJobStatus::running, {}), {});
    done = true;
  });
  // The other transaction ends only once the writer has had to wait for it for a while.
  bool finished_early = eventually([&] { return done.load(); }, std::chrono::milliseconds(300));
  EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  writer.join();
  sqlite3_close(other);
  EXPECT_FALSE(finished_early);
  EXPECT_TRUE(written) << written.error();
  EXPECT_TRUE(read_journal_row(folder, "j"));
}

// Zeroes the leaf pages of `table` in the closed journal, as a damaged disk would: all of them,
// or only the one at `only` in page order.
void damage_leaf_pages(const fs::path& journal_dir, const std::string& table,
                       std::optional<std::size_t> only = std::nullopt) {
  const fs::path file = journal_dir / "transfers.db";
  std::vector<std::int64_t> pages;
  std::int64_t page_size = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    page_size = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'",
                           -1, &statement, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW)
      pages.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
  ASSERT_FALSE(pages.empty());
  if (only) {
    ASSERT_LT(*only, pages.size());
    pages = {pages[*only]};
  }
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(out.is_open());
  const std::string zeros(static_cast<std::size_t>(page_size), '\0');
  for (std::int64_t page : pages) {
    out.seekp((page - 1) * page_size);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  out.close();
  ASSERT_FALSE(out.fail());
}

// A damaged page under the unfinished jobs is the load's error, and the manager's open fails
// with it: jobs that could not be read must not pass for no jobs at all.
TEST_F(JournalTest, ADamagedPageIsTheLoadsErrorNeverFewerJobs) {
  fs::path folder = root() / "journal";
  {
    auto journal = JournalDb::open(folder);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(store_queued_jobs(**journal, 20));
    auto loaded = (*journal)->load_unfinished_jobs();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 20u);
  }
  damage_leaf_pages(folder, "transfer_jobs");
  auto journal = JournalDb::open(folder);
  ASSERT_TRUE(journal) << journal.error();
  auto loaded = (*journal)->load_unfinished_jobs();
  EXPECT_FALSE(loaded) << loaded->size() << " jobs";
  journal->reset();
  // The manager sets such a journal aside and says so, rather than starting with fewer jobs as
  // if nothing had happened.
  auto manager = TransferManager::open(folder);
  ASSERT_TRUE(manager) << manager.error();
  const JournalRecovery* recovery = manager->journal_recovery();
  ASSERT_NE(recovery, nullptr) << "the manager opened over a journal it could not read";
  EXPECT_TRUE(fs::exists(recovery->set_aside));
  EXPECT_LT(recovery->jobs_recovered, 20u);
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A damaged journal is set aside unchanged, a fresh one takes its place, and every job that
// still reads comes back into it: the jobs of the one damaged page are the only loss.
TEST_F(JournalTest, ADamagedJournalIsSetAsideAndItsReadableJobsComeBack) {
  fs::path folder = root() / "journal";
  constexpr int kJobs = 20;
  {
    auto journal = JournalDb::open(folder);
    ASSERT_TRUE(journal);
    for (int n = 0; n < kJobs; ++n) {
      std::vector<TransferItemStatus> items(40, TransferItemStatus::pending);
      auto job = job_with("job" + std::to_string(n), TransferJobStatus::queued, items);
      ASSERT_TRUE((*journal)->upsert_job(job, JobMetaContext{}));
      core::TransferAuditEntry entry{.id = "audit" + std::to_string(n), .job_id = job.id};
      ASSERT_TRUE((*journal)->insert_audit(entry));
    }
    ASSERT_TRUE((*journal)->checkpoint());
  }
  damage_leaf_pages(folder, "transfer_jobs", 1);
  const std::string damaged_bytes = file_bytes(folder / "transfers.db");

  auto opened = open_journal_recovering(folder);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->recovery);
  const JournalRecovery& recovery = *opened->recovery;
  EXPECT_EQ(recovery.file, folder / "transfers.db");
  EXPECT_EQ(recovery.set_aside.parent_path(), folder);
  EXPECT_TRUE(recovery.set_aside.filename().string().starts_with("transfers.db.corrupt-"));
  EXPECT_FALSE(recovery.reason.empty());
  EXPECT_EQ(file_bytes(recovery.set_aside), damaged_bytes) << "the set-aside copy was changed";
  EXPECT_GT(recovery.jobs_recovered, 0u);
  EXPECT_LT(recovery.jobs_recovered, static_cast<std::uint64_t>(kJobs));
  EXPECT_EQ(recovery.audit_rows_recovered, static_cast<std::uint64_t>(kJobs));
  EXPECT_EQ(opened->unfinished.size(), recovery.jobs_recovered);
  const std::string message = journal_recovery_message(recovery);
  EXPECT_NE(message.find(recovery.set_aside.string()), std::string::npos) << message;
  EXPECT_NE(message.find("The transfer journal"), std::string::npos) << message;

  // The fresh journal reads whole and takes new jobs; a second open finds nothing to mend.
  ASSERT_TRUE(opened->journal->upsert_job(job_with("new", TransferJobStatus::queued, {}), {}));
  opened->journal.reset();
  auto again = open_journal_recovering(folder);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->recovery);
  EXPECT_EQ(again->unfinished.size(), recovery.jobs_recovered + 1);
}

// A journal that a newer version of the program wrote with a newer SQLite, its schema holding
// syntax this SQLite does not parse, reads as "malformed" here; none of its rows would read.
// It is not damage: the open refuses it, saying so, and leaves it as it is, rather than setting
// it aside for an empty journal that the newer version would find in its place.
TEST_F(JournalTest, AJournalANewerSqliteWroteIsRefusedAndLeftAsItIs) {
  fs::path folder = root() / "journal";
  {
    auto journal = JournalDb::open(folder);
    ASSERT_TRUE(journal);
    ASSERT_TRUE((*journal)->upsert_job(job_with("job0", TransferJobStatus::queued, {}), {}));
    ASSERT_TRUE((*journal)->checkpoint());
  }
  const fs::path file = folder / "transfers.db";
  sqlite3* newer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &newer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(newer,
                         "PRAGMA writable_schema = ON;"
                         "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES "
                         "('view', 'job_labels', 'job_labels', 0, 'CREATE VIEW job_labels AS "
                         "SELECT group_concat(id ORDER BY id) FROM transfer_jobs');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_close(newer), SQLITE_OK);
  ASSERT_FALSE(fs::exists(folder / "transfers.db-wal"));
  {
    // The header as a newer SQLite stamps it at a commit: its number at offset 96, valid for
    // the change counter (offset 92 repeats the one at offset 24).
    std::fstream header(file, std::ios::in | std::ios::out | std::ios::binary);
    char counter[4];
    header.seekg(24);
    header.read(counter, 4);
    const char stamp[4] = {0, 0x2e, 0x7a, 0x70};  // 3046000: SQLite 3.46.0
    header.seekp(92);
    header.write(counter, 4);
    header.write(stamp, 4);
  }
  const std::string written = file_bytes(file);

  auto opened = open_journal_recovering(folder);
  ASSERT_FALSE(opened) << "the newer journal was replaced";
  const std::string message = opened.error().to_string();
  EXPECT_NE(message.find("newer version"), std::string::npos) << message;
  EXPECT_NE(message.find("3.46.0"), std::string::npos) << message;
  EXPECT_EQ(file_bytes(file), written);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("transfers.db.corrupt-"))
        << entry.path();
  }
  EXPECT_FALSE(open_journal_recovering(folder));
  EXPECT_EQ(file_bytes(file), written);
}

// A recovery that the disk cuts short (the fresh journal cannot be made, or the rows cannot be
// copied into it) is no recovery: the open fails rather than answering fewer jobs, and the next
// open takes the set-aside copy up again, so that its jobs are not lost to an empty journal.
TEST_F(JournalTest, ARecoveryCutShortByAFullDiskIsTakenUpByTheNextOpen) {
  const fs::path control = root() / "control";
  const fs::path folder = root() / "journal";
  {
    auto journal = JournalDb::open(control);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(store_queued_jobs(**journal, 20));
    ASSERT_TRUE((*journal)->checkpoint());
  }
  damage_leaf_pages(control, "transfer_jobs", 1);
  // The jobs a recovery with room to spare brings back, on a copy of the same file.
  const std::string damaged = file_bytes(control / "transfers.db");
  std::uint64_t readable = 0;
  {
    auto opened = open_journal_recovering(control);
    ASSERT_TRUE(opened && opened->recovery)
        << (opened ? "no recovery" : opened.error().to_string());
    readable = opened->unfinished.size();
    ASSERT_GT(readable, 0u);
  }
  // 64 KiB: the fresh journal is made, but the jobs do not fit into it.
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "transfers.db", std::ios::binary);
    out << damaged;
  }
  const auto fewer_as_success = base::testing::outcome_under_file_size_limit(64u << 10, [&] {
    auto opened = open_journal_recovering(folder);
    return opened && opened->unfinished.size() < readable;
  });
  EXPECT_EQ(fewer_as_success, false) << "the open answered fewer jobs as a success";

  auto opened = open_journal_recovering(folder);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(opened->recovery) << "the next open started on an empty journal";
  EXPECT_EQ(opened->unfinished.size(), readable);
  EXPECT_EQ(file_bytes(opened->recovery->set_aside), damaged);
  opened->journal.reset();
  auto again = open_journal_recovering(folder);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->recovery);
  EXPECT_EQ(again->unfinished.size(), readable);
}

// A zeroed header leaves nothing to read: the file is set aside all the same and the service
// starts with an empty journal, saying so; a journal that is not damage (here a folder in its
// place) stays an error and is left where it is.
TEST_F(JournalTest, AZeroedHeaderIsSetAsideAndAFailureThatIsNotDamageIsAnError) {
  fs::path folder = root() / "journal";
  {
    auto journal = JournalDb::open(folder);
    ASSERT_TRUE(journal);
    ASSERT_TRUE((*journal)->upsert_job(job_with("a", TransferJobStatus::queued, {}), {}));
    ASSERT_TRUE((*journal)->checkpoint());
  }
  {
    std::fstream out(folder / "transfers.db", std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(100, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  auto manager = TransferManager::open(folder);
  ASSERT_TRUE(manager) << manager.error();
  ASSERT_NE(manager->journal_recovery(), nullptr);
  EXPECT_EQ(manager->journal_recovery()->jobs_recovered, 0u);
  EXPECT_TRUE(manager->has_journal());

  fs::path blocked = root() / "blocked";
  fs::create_directories(blocked / "transfers.db");
  auto refused = open_journal_recovering(blocked);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(fs::is_directory(blocked / "transfers.db"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(blocked)) ++entries;
  EXPECT_EQ(entries, 1u) << "something was set aside for a failure that is not damage";

  TransferManager in_memory = TransferManager::create_in_memory_after(refused.error());
  EXPECT_FALSE(in_memory.has_journal());
  EXPECT_FALSE(in_memory.journal_unavailable().empty());
}

}  // namespace
}  // namespace varmello::transfer
