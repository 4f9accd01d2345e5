#pragma once
// Before the pull phase asks a peer for a file, the same content may already be on this
// machine: a local file the peer deleted (a rename on the peer becomes a rename here), a
// complete partial download, another local file (a copy), or a file in the trash. Any of them
// puts the file in place without network traffic.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"

namespace varmello::sync {

struct InstantLocalSyncInputs {
  NodeCtx& node;
  SyncState& local;
  std::string path;
  EntryPresent remote;
  // How many downloads of this pull phase need `remote.sha256` (1 when unknown).
  std::uint64_t download_count = 1;
  // Local files the pull phase will move to the trash, with the peer's deletion stamps.
  const std::map<std::string, std::uint64_t>& pending_deletions;
  // Pending deletions already renamed away by an instant local move; added to here.
  std::set<std::string>& moved_away;
};

// The new local record when a local source provided the file; nothing when it must come from
// the peer.
boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> try_instant_local_sync(
    InstantLocalSyncInputs inputs);

}  // namespace varmello::sync
