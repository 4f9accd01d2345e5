#pragma once
// This machine's node marker file: ".quendrial-remote-nodes/<short id>.json" in the sync folder,
// a pretty DiscoveredRemotePeer that the folder sync carries to the user's other machines, so
// that they learn of this one even from another network.
//
// Rewrite rule: a marker is written when the file is missing, when what it announces changed,
// or when the last write is 90 s old or older (so an unchanged marker is refreshed every 90 to
// 120 s under the 30 s identity refresher); a change of the time alone never writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sync/lan/discovered_peer.h"
#include "sync/lan/lan_identity.h"

namespace varmello::daemon {

inline constexpr std::uint64_t kMarkerRefreshMs = 90'000;
// Conflict copies the folder sync makes carry this in their names; publishing removes them.
inline constexpr std::string_view kConflictCopyMark = " (ütközés - ";

// The marker of `identity` written at `now_ms`: tags of its own node id for that minute (the
// raw hashes never), every grant's share hint sorted, transport kEndpointTransport.
sync::DiscoveredRemotePeer marker_record(const sync::LanIdentity& identity, std::uint64_t now_ms);

// What the rewrite rule compares: device name, os, display count, the identity's tag keys,
// user name, verified flag and share hints, joined by "|". Independent of the time.
std::string marker_fingerprint(const sync::LanIdentity& identity);

enum class PublishResult {
  skipped,    // no sync folder, not a folder, or no node id
  unchanged,  // the file is there and the same marker was written less than 90 s ago
  written,    // the file was missing or what it announces changed
  refreshed,  // the same marker written again, its last write 90 s old or older
  failed,     // the folder, the temporary file or the rename failed; a later call tries again
};

// Publishes the marker (the node calls it only when it is started, never the inert node), and
// first deletes conflict copies in the folder, whichever machine they describe. Blocking file
// work: run it on the blocking pool. Remembers per node id, for the process's life, what it
// last wrote and when.
PublishResult publish_to_sync_dir(const sync::LanIdentity& identity,
                                  const std::optional<std::filesystem::path>& sync_dir,
                                  std::uint64_t now_ms);

}  // namespace varmello::daemon
