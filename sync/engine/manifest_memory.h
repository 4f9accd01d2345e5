#pragma once
// Manifests of changes. A session's manifest lists every record the peer may see, and at tens of
// thousands of records its encoding, its decoding and its copies were most of what a round of a
// few changed files cost. Peers that both announce "manifest-changes-v1" remember, for each
// other, the last manifest each sent and the last each received whole; each names in its Hello
// or HelloAck the id of the one it holds, and a sender that last sent that very manifest sends
// only what changed since. The receiver applies the changes to the manifest it holds and gets
// the whole one again, record for record. Whatever does not match (a peer that restarted holds
// none, a session that broke off left the two sides with different ids) makes the next manifest
// whole. Nothing is kept on disk: after a restart the first session sends whole manifests.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/engine/control_msg.h"

namespace varmello::sync {

inline constexpr std::string_view kManifestChangesCapability = "manifest-changes-v1";

// What the last manifests sent to a peer held.
struct SentManifestFigures {
  bool changes = false;     // it listed the changes since the one the peer held
  std::size_t records = 0;  // the entries and folders it listed, and the paths it removed
};

class ManifestMemory {
 public:
  // The id of the last manifest received whole from `peer` (or rebuilt from its changes), empty
  // when none is held.
  std::string held_id(const std::string& peer) const;

  // What to send `peer` for `manifest` (every record it may see): when `peer_holds` is the id of
  // the last manifest sent to it, only the changes since; otherwise the whole manifest. Either
  // carries a fresh id, and `manifest`'s records are remembered as the last sent.
  control::Manifest to_send(const std::string& peer, control::Manifest manifest,
                            const std::string& peer_holds);

  // The whole manifest `peer` stands for with `received`: a whole manifest as it came, changes
  // applied to the one held. Changes since a manifest this side does not hold are
  // "Peer manifest changes follow a manifest this machine does not hold", and the one held is
  // forgotten, so that the next Hello asks for a whole one.
  base::Result<control::Manifest> received_from(const std::string& peer,
                                                control::Manifest received);

  // Forgets both manifests of `peer`.
  void forget(const std::string& peer);

  SentManifestFigures last_sent(const std::string& peer) const;

 private:
  struct Records {
    std::string id;
    std::map<std::string, EntryState> entries;
    std::map<std::string, DirState> dirs;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Records> sent_;
  std::map<std::string, Records> held_;
  std::map<std::string, SentManifestFigures> figures_;
};

}  // namespace varmello::sync
