#include "daemon/queue/job_execution.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/with_timeout.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/service_folders.h"
#include "daemon/queue/queue_runtime.h"
#include "daemon/queue/queue_workers.h"
#include "queue/shard_executor.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/privacy/device_keys.h"
#include "vault/privacy/pq_envelope.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {
namespace {

constexpr auto kPeerShardLimit = std::chrono::seconds(6);

std::vector<const QueueWorkerDto*> candidates_for(const std::string& mode,
                                                  const std::vector<QueueWorkerDto>& workers) {
  std::vector<const QueueWorkerDto*> chosen;
  auto pick = [&](auto&& keep) {
    for (const auto& worker : workers) {
      if (worker.online && keep(worker)) chosen.push_back(&worker);
    }
  };
  if (mode == "vurad_network") {
    pick([](const QueueWorkerDto& w) { return w.kind == "vurad_community"; });
  } else if (mode == "rented_enclave") {
    pick([](const QueueWorkerDto& w) { return w.kind == "rented_enclave" && w.trust_tier < 3; });
  }
  if (chosen.empty() && mode != "vurad_network") {
    pick([](const QueueWorkerDto& w) { return w.trust_tier < 2; });
  }
  if (chosen.empty()) chosen.push_back(&workers.front());
  return chosen;
}

std::vector<vault::QueueShardAssignment> assignments_for(
    const vault::QueueJobDto& job, const std::vector<const QueueWorkerDto*>& candidates) {
  std::vector<const QueueWorkerDto*> own;
  for (const auto* worker : candidates) {
    if (worker->kind == "own_mesh") own.push_back(worker);
  }
  std::vector<vault::QueueShardAssignment> assignments;
  for (std::size_t k = 0; k < job.shards.size(); ++k) {
    const auto& shard = job.shards[k];
    if (shard.status == "completed" || !shard.assigned_node_id.empty()) continue;
    const QueueWorkerDto* worker = k < own.size() ? own[k] : candidates[k % candidates.size()];
    assignments.push_back({shard.id, worker->id, worker->name, worker->kind == "vurad_community"});
  }
  return assignments;
}

boost::asio::awaitable<sync::QueueShardExecResp> run_here(
    const queue::ShardExecutionContext& context, const sync::QueueShardExecReq& request) {
  auto work = [context, request] { return queue::execute_queue_shard_locally(context, request); };
  auto outcome = co_await blocking_task(std::move(work));
  if (outcome) co_return std::move(*outcome);
  co_return queue::execute_queue_shard_locally(context, request);
}

}  // namespace

boost::asio::awaitable<base::Result<QueueJobRun>> run_queue_job(AppState state,
                                                                std::string job_id) {
  const std::vector<QueueWorkerDto> workers = co_await gather_queue_workers(state);
  auto list = [vault = state.vault.clone()]() mutable { return vault::list_queue_jobs(vault); };
  auto listed = co_await blocking_task(std::move(list));
  if (!listed) co_return base::Error::internal(listed.error());
  if (!*listed) co_return std::move(*listed).error();
  QueueJobRun run;
  {
    auto found = std::find_if((*listed)->begin(), (*listed)->end(),
                              [&](const auto& job) { return job.id == job_id; });
    if (found == (*listed)->end()) co_return base::Error::not_found("Queue job not found");
    run.job = std::move(*found);
  }

  const auto assignments =
      assignments_for(run.job, candidates_for(run.job.distribution_mode, workers));
  if (!assignments.empty()) {
    auto assign = [vault = state.vault.clone(), id = run.job.id, assignments]() mutable {
      return vault::assign_queue_shards(vault, id, assignments);
    };
    if (auto assigned = co_await blocking_task(std::move(assign)); assigned && *assigned) {
      run.job = std::move(**assigned);
    }
  }
  std::map<std::string, QueueWorkerDto> by_id;
  for (const auto& worker : workers) by_id[worker.id] = worker;

  std::optional<vault::HybridPqPublicKeyDto> device_key;
  if (run.job.zero_knowledge_blind) {
    auto lookup = [vault = state.vault.clone()]() mutable {
      return vault::device_hybrid_pq_public_key(vault);
    };
    if (auto key = co_await blocking_task(std::move(lookup)); key && *key) device_key = **key;
  }
  std::optional<std::filesystem::path> sync_dir;
  if (state.sync) {
    const auto dashboard = co_await state.sync->dashboard();
    if (!dashboard.sync_dir.empty()) sync_dir = std::filesystem::path(dashboard.sync_dir);
  }
  queue::ShardReadScope scope = queue::ShardReadScope::for_own_job(run.job, sync_dir);
  scope.refused = service_folder_wall(state);
  const queue::ShardExecutionContext context{
      .vault = state.vault.clone(),
      .worker_node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string(),
      .worker_name = local_machine_label(),
      .scope = std::move(scope),
      .knowledge = state.queue ? state.queue->knowledge() : queue::QueueKnowledgeSlots{}};

  const std::vector<vault::QueueShardDto> shards = run.job.shards;
  for (const auto& shard : shards) {
    if (shard.status == "completed") continue;
    std::string reference;
    if (device_key) {
      const std::string payload =
          "shard=" + shard.id + "|input=" + shard.input_ref + "|model=" + run.job.model_id;
      auto sealed = vault::seal_hybrid_pq_envelope(
          *device_key, "queue:" + run.job.id + ":" + shard.id, crypto::byte_view(payload));
      if (sealed) reference = sealed->key_id + ":" + sealed->payload_commitment_hex;
    }
    const sync::QueueShardExecReq request{.job_id = run.job.id,
                                          .shard_id = shard.id,
                                          .job_type = run.job.job_type,
                                          .model_id = run.job.model_id,
                                          .input_ref = shard.input_ref,
                                          .pq_envelope_id = shard.pq_envelope_id,
                                          .pq_ciphertext_hex = reference};
    sync::QueueShardExecResp result;
    bool on_peer = false;
    const auto worker = by_id.find(shard.assigned_node_id);
    const bool peer_eligible = worker != by_id.end() && worker->second.kind == "own_mesh" &&
                               worker->second.online && worker->second.id != kLocalWorkerId &&
                               state.remote_p2p && state.remote_p2p->enabled();
    if (peer_eligible) {
      auto remote = co_await base::with_timeout(
          state.remote_p2p->execute_remote_queue_shard(worker->second.id, request),
          kPeerShardLimit);
      if (remote && *remote) {
        result = std::move(**remote);
        result.executed_via = std::string(queue::kQueueViaPeer);
        on_peer = true;
      } else {
        result = co_await run_here(context, request);
        result.executed_via = std::string(sync::kExecutedViaLocalFallback);
      }
    } else {
      result = co_await run_here(context, request);
    }
    ++(on_peer ? run.remote_shards : run.local_shards);
    const std::string label = on_peer ? "P2P" : result.executed_via;
    auto complete = [vault = state.vault.clone(), job = run.job.id, id = shard.id,
                     summary = "[" + label + "] " + result.summary,
                     community = shard.is_community_worker]() mutable {
      return vault::complete_queue_shard(vault, job, id, summary, community);
    };
    if (auto completed = co_await blocking_task(std::move(complete)); completed && *completed) {
      run.job = std::move(**completed);
    }
    run.executions.push_back(std::move(result));
  }
  nlohmann::json details = {{"executed_shards", run.executions.size()},
                            {"remote_p2p_shards", run.remote_shards},
                            {"local_shards", run.local_shards},
                            {"completed_shards", run.job.completed_shards},
                            {"total_shards", run.job.total_shards}};
  co_await record_audit_event(state.vault, "queue_job_executed", run.job.id, std::move(details));
  co_return run;
}

}  // namespace varmello::daemon
