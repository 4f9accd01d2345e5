#pragma once
// The peer node's queue handler: runs shards that the user's other machines send here, with
// this machine's sync folder as the only folder a shard may read, and audits each run.

#include <boost/asio/awaitable.hpp>

#include "base/result.h"
#include "sync/remote/rpc_records.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<void> register_queue_p2p_handler(AppState state);

// One call of the handler: a caller without control permission is refused (nothing runs, nothing
// is audited); otherwise the shard runs here, its result is stamped "quic_p2p" and audited.
boost::asio::awaitable<base::Result<sync::QueueShardExecResp>> run_peer_shard(
    AppState state, sync::QueueShardExecReq request, bool allow_control);

}  // namespace varmello::daemon
