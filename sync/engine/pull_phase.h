#pragma once
// The pulling side of a session phase: bring the local folder and state up to every change in
// which the peer is newer (within what this side accepts from it), with conflict copies,
// deletions into the trash, folders made and removed, content taken from this machine before
// the network, then save and publish the state and tell the peer there is nothing more to ask.
//
// One bad path fails that path, not the phase: a refused path, a folder that cannot be made, or
// a file whose received content does not check out is reported in `failures` and the phase goes
// on. Only a failure that leaves the session's stream unusable, or a failed save, ends it.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/frames.h"
#include "sync/engine/node_context.h"
#include "sync/engine/state.h"

namespace varmello::sync {

// Folders of files the service writes into the sync folder itself, replaced without conflict
// copies: the node marker files, and the chat's channel and message files (each machine writes
// them from its own store and merges every peer's version back in by the chat's own rule, so
// two versions of one are never the user's edits).
inline constexpr std::string_view kRemoteNodesDirName = ".quendrial-remote-nodes";
inline constexpr std::string_view kTalkDirName = ".quendrial-talk";

// Whether `path` lies in one of the folders above.
bool is_machine_written_path(std::string_view path);

struct PullInputs {
  NodeCtx& node;
  const FolderPermissions& permissions;
  net::SendStream& send;
  net::RecvStream& recv;
  SyncState& local;
  const SyncState& remote;  // the peer's manifest as a state
  std::string peer_id;
  std::string peer_name;
  bool peer_can_resume = false;  // the peer announced "resume-v1"
  FrameTimeouts timeouts;
};

struct PullOutcome {
  bool changed = false;
  std::vector<std::string> failures;  // "<path>: <error>", one per path that did not arrive
  // A file the peer offered was not there when asked for: it was being written (its time or
  // size no longer those of the peer's record) or is gone since. No failure, but the two sides
  // are not in step: the file is asked for again in the next round, once the peer has recorded
  // it as it then is.
  bool held_back = false;
};

boost::asio::awaitable<base::Result<PullOutcome>> apply_pull_phase(PullInputs inputs);

// A download the sync folder's disk has no room for (keeping a reserve free: a twentieth of the
// disk, at most 64 MiB) is not asked for: it fails that path with this error, and the others go
// on.
inline constexpr std::string_view kNotEnoughSpacePrefix =
    "Nincs elég szabad hely a lemezen a fájlnak: ";
base::Error not_enough_space_error(std::uint64_t needed_bytes, std::uint64_t free_bytes);

// How far a peer's stamp may lead this machine's time and still be taken: 30 days, so that a
// machine whose clock keeps local time (a dual-boot machine, hours ahead), drifts, or is set a
// day or a few wrong is followed (with a lead of one day, a clock a day behind refused every
// change of its peers, and their edits and its own never met); a stamp further ahead (a clock
// set years wrong, or the largest value) is not.
inline constexpr std::uint64_t kMaxPeerStampLeadMs = 30ull * 24 * 60 * 60 * 1000;

// Whether a peer's `stamp` lies more than kMaxPeerStampLeadMs after `reference_ms`, compared as a
// distance so that a stamp near the largest value does not wrap around.
constexpr bool peer_stamp_too_far_ahead(std::uint64_t stamp, std::uint64_t reference_ms) {
  return stamp > reference_ms && stamp - reference_ms > kMaxPeerStampLeadMs;
}

// The time the peer's stamps are judged against: the later of this machine's clock and the
// logical clock of its state (stamps taken before, from clocks within the drift, count).
std::uint64_t latest_own_time(const SyncState& local, base::Clock& clock);

// The peer's records this side accepts: a path written as the scan writes it (see
// is_plain_relative_path), not reserved, not in a local-only folder, and in a folder the peer
// may change; and a stamp no more than kMaxPeerStampLeadMs after `reference_ms`
// (latest_own_time). Stamps here only grow past the ones taken, so a record dated years ahead,
// or at the largest value, would leave every later change here with no greater stamp, and the
// peer's copy would win over a deletion made here for good. A refused record stays the peer's,
// and is taken once this machine's clock has come near it.
SyncState filter_remote_for_pull(const SyncState& remote, const FolderPermissions& permissions,
                                 const std::string& peer_id, std::uint64_t reference_ms);

}  // namespace varmello::sync
