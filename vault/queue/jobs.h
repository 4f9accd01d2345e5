#pragma once
// Queue jobs and their shards in the vault database: creation (inputs, commitments, escrow),
// listing and the lifecycle (dispatch, completion with credits booked once, pause, resume,
// retry, delete, clear). Every operation that writes runs in one transaction.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/queue/queue_records.h"

namespace varmello::vault {

class VaultManager;

// Fails with "A feladat címe kötelező." for a blank title. Each shard's commitment is the BLAKE3
// hash of a hybrid post-quantum sealing of its input (the sealing itself is not kept), or of
// the job id, index and input for the scheme "none".
base::Result<QueueJobDto> create_queue_job(VaultManager& vault, CreateQueueJobReq request);
// Most recently updated first.
base::Result<std::vector<QueueJobDto>> list_queue_jobs(VaultManager& vault);
// Every shard of a job (for the reads that take a job's shard list whole).
inline constexpr std::uint64_t kAllQueueShards = UINT64_MAX;
// `limit` jobs from `offset` in the same order, with the number of jobs in the queue; each job
// carries its first `shards_per_job` shards by index (its `total_shards` counts them all).
struct QueueJobsSlice {
  std::vector<QueueJobDto> jobs;
  std::uint64_t total = 0;
};
base::Result<QueueJobsSlice> list_queue_jobs_slice(VaultManager& vault, std::uint64_t offset,
                                                   std::uint64_t limit,
                                                   std::uint64_t shards_per_job = kAllQueueShards);
// `limit` shards of one job from `offset` by index, with the number of its shards; none when no
// job has the id.
struct QueueShardsSlice {
  std::vector<QueueShardDto> shards;
  std::uint64_t total = 0;
};
base::Result<std::optional<QueueShardsSlice>> list_queue_job_shards_slice(VaultManager& vault,
                                                                          std::string_view job_id,
                                                                          std::uint64_t offset,
                                                                          std::uint64_t limit);
base::Result<QueueJobDto> assign_queue_shards(VaultManager& vault, std::string_view job_id,
                                              const std::vector<QueueShardAssignment>& assignments);
base::Result<QueueJobDto> complete_queue_shard(VaultManager& vault, std::string_view job_id,
                                               std::string_view shard_id,
                                               std::string_view result_summary,
                                               bool worker_is_self);
// "paused" or "queued" (trimmed, exact).
base::Result<QueueJobDto> set_queue_job_status(VaultManager& vault, std::string_view job_id,
                                               std::string_view status);
base::Result<QueueJobDto> retry_queue_job(VaultManager& vault, std::string_view job_id);
base::Result<bool> delete_queue_job(VaultManager& vault, std::string_view job_id);
base::Result<std::uint64_t> clear_completed_queue_jobs(VaultManager& vault);

}  // namespace varmello::vault
