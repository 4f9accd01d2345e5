#include "daemon/queue/peer_shard_handler.h"

#include <nlohmann/json.hpp>

#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/service_folders.h"
#include "daemon/queue/queue_runtime.h"
#include "queue/shard_executor.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

// A free coroutine: its frame owns copies of the state and the request, so nothing it uses
// lives in the handler object the node holds.
boost::asio::awaitable<base::Result<sync::QueueShardExecResp>> run_peer_shard(
    AppState state, sync::QueueShardExecReq request, bool allow_control) {
  if (!allow_control) co_return base::Error::permission(std::string(sync::kViewOnlyText));
  std::optional<std::filesystem::path> sync_dir;
  // Each folder of the sync folder with the rule in force for it, so that nested rules read as
  // the sync engine applies them.
  sync::FolderPermissions rules;
  if (state.sync) {
    const auto dashboard = co_await state.sync->dashboard();
    if (!dashboard.sync_dir.empty()) sync_dir = std::filesystem::path(dashboard.sync_dir);
    for (const auto& folder : dashboard.folders) rules.rules[folder.name] = folder.visibility;
  }
  queue::ShardReadScope scope = queue::ShardReadScope::for_peer(sync_dir, std::move(rules));
  scope.refused = service_folder_wall(state);
  // A peer's request is not the user's use of the vault: the key its filing takes (the
  // knowledge base's redaction) does not postpone the auto-lock.
  queue::ShardExecutionContext context{
      .vault = state.vault.for_background_work(),
      .worker_node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string(),
      .worker_name = local_machine_label(),
      .scope = std::move(scope),
      .knowledge = state.queue ? state.queue->knowledge() : queue::QueueKnowledgeSlots{}};
  auto work = [context = std::move(context), request] {
    return queue::execute_queue_shard_locally(context, request);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) {
    co_return base::Error::internal("Failed to execute remote queue shard task")
        .with_cause(base::Error::internal(outcome.error()));
  }
  sync::QueueShardExecResp result = std::move(*outcome);
  result.executed_via = std::string(queue::kQueueViaPeer);
  nlohmann::json details = {{"job_id", request.job_id},
                            {"job_type", request.job_type},
                            {"output_blake3", result.output_blake3},
                            {"pii_redacted_count", result.pii_redacted_count}};
  co_await record_audit_event(state.vault, "queue_shard_remote_executed", request.shard_id,
                              std::move(details));
  co_return result;
}

boost::asio::awaitable<void> register_queue_p2p_handler(AppState state) {
  std::shared_ptr<sync::RemoteP2pNode> node = state.remote_p2p;
  if (!node) co_return;
  sync::QueueHandler handler = [state](sync::QueueShardExecReq request, std::string,
                                       bool allow_control) {
    return run_peer_shard(state, std::move(request), allow_control);
  };
  co_await node->set_queue_handler(std::move(handler));
}

}  // namespace varmello::daemon
