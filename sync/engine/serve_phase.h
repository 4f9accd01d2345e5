#pragma once
// One side's serve phase of a session: answer the puller's file requests from the local state
// until it says it is done. Each request is checked against the folder permissions and the
// fixed ignore list; a refused, unknown or folder path is answered FileNotFound like a missing
// file.

#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>

#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/frames.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"

namespace varmello::sync {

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
};

boost::asio::awaitable<base::Result<void>> serve_pull_phase(ServeInputs inputs);

}  // namespace varmello::sync
