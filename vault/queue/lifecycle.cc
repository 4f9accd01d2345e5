// The queue job lifecycle: dispatch, completion (credits booked by a shard's first completion
// only), pause and resume, retry, listing, delete and clear.

#include <string>
#include <utility>

#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/db/row_count.h"
#include "vault/queue/jobs.h"
#include "vault/queue/ledger_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

base::Result<QueueJobDto> read_back(db::Connection& connection, std::string_view job_id,
                                    std::string_view missing) {
  auto job = TRY(read_queue_job_by_id(connection, job_id));
  if (!job) return base::Error::not_found(std::string(missing));
  return std::move(*job);
}

base::Result<bool> job_exists(db::Connection& connection, std::string_view job_id) {
  return TRY(connection.query_int64("SELECT COUNT(*) FROM queue_jobs WHERE id=?1", job_id)) > 0;
}

base::Result<std::int64_t> completed_count(db::Connection& connection, std::string_view job_id) {
  return connection.query_int64(
      "SELECT COUNT(*) FROM queue_shards WHERE job_id=?1 AND status='completed'", job_id);
}

struct ShardState {
  std::string status;
  double reward_credits = 0;
  std::string assigned_node_name;
  bool is_community_worker = false;
};
VARMELLO_RECORD(ShardState, JREQ(status), JREQ(reward_credits), JREQ(assigned_node_name),
                JREQ(is_community_worker));

}  // namespace

base::Result<std::vector<QueueJobDto>> list_queue_jobs(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  std::vector<std::string> ids;
  {
    db::Statement statement =
        TRY(connection.prepare("SELECT id FROM queue_jobs ORDER BY updated_at_ms DESC, rowid"));
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  }
  std::vector<QueueJobDto> jobs;
  for (const std::string& id : ids) {
    if (auto job = TRY(read_queue_job_by_id(connection, id))) jobs.push_back(std::move(*job));
  }
  return jobs;
}

base::Result<QueueJobsSlice> list_queue_jobs_slice(VaultManager& vault, std::uint64_t offset,
                                                   std::uint64_t limit,
                                                   std::uint64_t shards_per_job) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  QueueJobsSlice slice;
  slice.total =
      static_cast<std::uint64_t>(TRY(connection.query_int64("SELECT COUNT(*) FROM queue_jobs")));
  std::vector<std::string> ids;
  {
    db::Statement statement = TRY(connection.prepare(
        "SELECT id FROM queue_jobs ORDER BY updated_at_ms DESC, rowid LIMIT ?1 OFFSET ?2"));
    TRY(statement.bind_all(db::row_count_value(limit), db::row_count_value(offset)));
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  }
  for (const std::string& id : ids) {
    if (auto job = TRY(read_queue_job_by_id(connection, id, shards_per_job))) {
      slice.jobs.push_back(std::move(*job));
    }
  }
  return slice;
}

base::Result<QueueJobDto> assign_queue_shards(
    VaultManager& vault, std::string_view job_id,
    const std::vector<QueueShardAssignment>& assignments) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  for (const QueueShardAssignment& assignment : assignments) {
    TRY(connection.execute(
        "UPDATE queue_shards SET assigned_node_id=?1, assigned_node_name=?2, "
        "is_community_worker=?3, status='dispatched', updated_at_ms=?4 WHERE id=?5 AND job_id=?6",
        assignment.node_id, assignment.node_name, assignment.is_community_worker, now,
        assignment.shard_id, job_id));
  }
  TRY(connection.execute(
      "UPDATE queue_jobs SET status='dispatched', updated_at_ms=?1 WHERE id=?2 AND "
      "completed_shards < total_shards",
      now, job_id));
  auto job = TRY(read_back(connection, job_id, "Queue job " + std::string(job_id) + " not found"));
  TRY(transaction.commit());
  return job;
}

base::Result<QueueJobDto> complete_queue_shard(VaultManager& vault, std::string_view job_id,
                                               std::string_view shard_id,
                                               std::string_view result_summary,
                                               bool worker_is_self) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  auto shard = TRY(db::query_record<ShardState>(
      connection,
      "SELECT status, reward_credits, assigned_node_name, is_community_worker FROM queue_shards "
      "WHERE id=?1 AND job_id=?2",
      shard_id, job_id));
  if (!shard) return base::Error::not_found("Shard " + std::string(shard_id) + " not found");
  TRY(connection.execute(
      "UPDATE queue_shards SET status='completed', result_summary=?1, updated_at_ms=?2 WHERE "
      "id=?3 AND job_id=?4",
      result_summary, now, shard_id, job_id));
  if (shard->status != "completed" && shard->reward_credits > 0) {
    if (worker_is_self) {
      TRY(insert_ledger_row(
          connection,
          {.direction = "earn",
           .amount = shard->reward_credits,
           .job_id = std::string(job_id),
           .shard_id = std::string(shard_id),
           .node_name = shard->assigned_node_name.empty() ? "Saját gép" : shard->assigned_node_name,
           .note = "Vak-titkosított szelet feldolgozásért járó Zozuz Kredit",
           .created_at_ms = now}));
    } else if (shard->is_community_worker) {
      TRY(insert_ledger_row(connection,
                            {.direction = "escrow_release",
                             .amount = shard->reward_credits,
                             .job_id = std::string(job_id),
                             .shard_id = std::string(shard_id),
                             .node_name = shard->assigned_node_name.empty()
                                              ? "Zozuz Worker"
                                              : shard->assigned_node_name,
                             .note = "Zozuz Kredit jóváírás külső munkás csomópontnak",
                             .created_at_ms = now}));
      TRY(connection.execute(
          "UPDATE queue_jobs SET settled_credits = settled_credits + ?1 WHERE id=?2",
          shard->reward_credits, job_id));
    }
  }
  const std::int64_t completed = TRY(completed_count(connection, job_id));
  TRY(connection.execute(
      "UPDATE queue_jobs SET completed_shards=?1, status=CASE WHEN ?1 < total_shards THEN "
      "'running' ELSE 'completed' END, updated_at_ms=?2 WHERE id=?3",
      completed, now, job_id));
  auto job = TRY(read_back(connection, job_id, "Updated queue job missing"));
  TRY(transaction.commit());
  return job;
}

base::Result<QueueJobDto> set_queue_job_status(VaultManager& vault, std::string_view job_id,
                                               std::string_view status) {
  const std::string wanted(base::trim_white_space(status));
  if (wanted != "paused" && wanted != "queued") {
    return base::Error::invalid("Nem támogatott feladat-sor állapot: " + wanted);
  }
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  if (!TRY(job_exists(connection, job_id))) return base::Error::not_found("Queue job not found");
  TRY(connection.execute("UPDATE queue_jobs SET status=?1, updated_at_ms=?2 WHERE id=?3", wanted,
                         now, job_id));
  if (wanted == "paused") {
    TRY(connection.execute(
        "UPDATE queue_shards SET status='paused', updated_at_ms=?1 WHERE job_id=?2 AND status IN "
        "('pending', 'dispatched', 'running')",
        now, job_id));
  } else {
    TRY(connection.execute(
        "UPDATE queue_shards SET status='pending', updated_at_ms=?1 WHERE job_id=?2 AND "
        "status='paused'",
        now, job_id));
  }
  auto job = TRY(read_back(connection, job_id, "Updated queue job missing"));
  TRY(transaction.commit());
  return job;
}

base::Result<QueueJobDto> retry_queue_job(VaultManager& vault, std::string_view job_id) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  if (!TRY(job_exists(connection, job_id))) return base::Error::not_found("Queue job not found");
  TRY(connection.execute(
      "UPDATE queue_shards SET status='pending', result_summary='', updated_at_ms=?1 WHERE "
      "job_id=?2 AND status <> 'completed'",
      now, job_id));
  const std::int64_t completed = TRY(completed_count(connection, job_id));
  TRY(connection.execute(
      "UPDATE queue_jobs SET completed_shards=?1, status=CASE WHEN ?1 < total_shards OR "
      "total_shards <= 0 THEN 'queued' ELSE 'completed' END, updated_at_ms=?2 WHERE id=?3",
      completed, now, job_id));
  auto job = TRY(read_back(connection, job_id, "Retried queue job missing"));
  TRY(transaction.commit());
  return job;
}

base::Result<bool> delete_queue_job(VaultManager& vault, std::string_view job_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM queue_shards WHERE job_id=?1", job_id));
  TRY(connection.execute("DELETE FROM queue_jobs WHERE id=?1", job_id));
  const bool removed = connection.changes() > 0;
  TRY(transaction.commit());
  return removed;
}

base::Result<std::uint64_t> clear_completed_queue_jobs(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  std::vector<std::string> ids;
  {
    db::Statement statement = TRY(connection.prepare(
        "SELECT id FROM queue_jobs WHERE status IN ('completed', 'cancelled') OR "
        "(total_shards > 0 AND completed_shards >= total_shards)"));
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  }
  std::uint64_t removed = 0;
  for (const std::string& id : ids) {
    TRY(connection.execute("DELETE FROM queue_shards WHERE job_id=?1", id));
    TRY(connection.execute("DELETE FROM queue_jobs WHERE id=?1", id));
    removed += static_cast<std::uint64_t>(connection.changes());
  }
  TRY(transaction.commit());
  return removed;
}

}  // namespace varmello::vault
