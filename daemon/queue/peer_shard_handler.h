#pragma once
// The peer node's queue handler: runs shards that the user's other machines send here, with
// this machine's sync folder as the only folder a shard may read, and audits each run.

#include <boost/asio/awaitable.hpp>

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<void> register_queue_p2p_handler(AppState state);

}  // namespace varmello::daemon
