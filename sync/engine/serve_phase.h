#pragma once
// One side's serve phase of a session: answer the puller's file requests from the local state
// until it says it is done. Each request is checked against the folder permissions and the
// fixed ignore list; a refused, unknown or folder path is answered FileNotFound like a missing
// file.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <string>

#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/frames.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"

namespace varmello::sync {

// How many of the puller's requests are read ahead of their answers. The puller's own window
// is kRequestWindow (256) requests; past this bound the server reads no further message until
// an answer is out, so a peer that sends requests without reading the answers cannot make the
// server hold an answer (up to kSmallAnswerSize each, read ahead) for every request it sent.
inline constexpr std::size_t kMaxWaitingRequests = 1024;

struct ServeInputs {
  NodeCtx& node;
  const FolderPermissions& permissions;
  net::SendStream& send;
  net::RecvStream& recv;
  const SyncState& local;
  // Receives a copy of each local entry served, for the peer's snapshot.
  std::map<std::string, EntryState>& peer_entries;
  std::string peer_id;
  std::string peer_name;
  FrameTimeouts timeouts;
  // The peer announced kHolesCapability: files go to it with their holes left out.
  bool send_holes = false;
  std::size_t max_waiting_requests = kMaxWaitingRequests;
};

boost::asio::awaitable<base::Result<void>> serve_pull_phase(ServeInputs inputs);

}  // namespace varmello::sync
