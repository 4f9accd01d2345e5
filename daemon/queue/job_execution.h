#pragma once
// Running a queue job: every open shard without a worker is assigned one, then every shard not
// yet completed runs, one after another, on the user's own machine it was assigned to (through
// the peer node, at most 6 s per shard) or here (also as the fallback when the peer fails), and
// is completed in the vault, which books its credits. One audit event closes the run.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "base/result.h"
#include "sync/remote/rpc_records.h"
#include "vault/queue/queue_records.h"

namespace varmello::daemon {

struct AppState;

struct QueueJobRun {
  std::vector<sync::QueueShardExecResp> executions;
  vault::QueueJobDto job;
  std::size_t remote_shards = 0;
  std::size_t local_shards = 0;
};

// Fails only when the job cannot be found ("Queue job not found") or the jobs cannot be listed.
boost::asio::awaitable<base::Result<QueueJobRun>> run_queue_job(AppState state, std::string job_id);

}  // namespace varmello::daemon
