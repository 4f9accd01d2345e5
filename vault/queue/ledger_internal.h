#pragma once
// Shared by the queue store's sources: one ledger row's insert and the job reader, both on a
// connection whose lock the caller holds.

#include <optional>
#include <string_view>

#include "base/result.h"
#include "vault/db/sqlite.h"
#include "vault/queue/jobs.h"
#include "vault/queue/queue_records.h"

namespace varmello::vault {

// Gives the row a fresh "crd_" id.
base::Result<void> insert_ledger_row(db::Connection& connection, VuradCreditEntryDto row);

// The job with its shards by index (the first `shard_limit` of them); none when no job has the
// id.
base::Result<std::optional<QueueJobDto>> read_queue_job_by_id(
    db::Connection& connection, std::string_view job_id,
    std::uint64_t shard_limit = kAllQueueShards);

}  // namespace varmello::vault
