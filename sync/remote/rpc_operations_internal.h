#pragma once
// The operations a caller of the peer node may ask for, as the serving side runs them once the
// call is admitted (rpc_operations.cc), and the answer each gives.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sync/remote/remote_p2p_node.h"

namespace varmello::sync::rpc_internal {

// What one operation answers: the response and the frame payload.
struct Answer {
  RemoteRpcResp response;
  std::vector<std::uint8_t> payload;
};

Answer error_answer(std::string text);

// Runs `op` for `caller` on `node`: the displays, captures, input, clipboard, talk, mesh, queue
// and monitor operations. `proofs` are the secrets the caller proved.
boost::asio::awaitable<Answer> run_rpc_operation(RemoteP2pNode& node, std::string caller,
                                                 bool allow_control, CallerProofs proofs,
                                                 std::string viewer_name,
                                                 RemoteIdentityState snapshot, RemoteRpcOp op);

}  // namespace varmello::sync::rpc_internal
