/*
 * Decides which discovered machines may be sent chat, and holds the helpers for asking peers under
 * a time limit. authorized_peers filters the discovered machines by their tags, accepts those
 * whose proof still stands and runs verify_peer on the others together. verify_peer asks for
 * "peer_info", checks the proofs in the answer and records the result through mark_proven. The map
 * of standings can be reached from several tasks, so it is read and written under proven_mutex_.
 */
#include "chat/talk_mesh.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/async.h"
#include "base/blocking.h"
#include "base/json.h"
#include "base/text.h"
#include "base/with_timeout.h"
#include "chat/sender_claims.h"
#include "chat/talk_mesh_internal.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/rpc_auth.h"
#include "vault/chat/channels.h"

namespace varmello::chat {
namespace mesh_internal {

bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }

namespace {

// Tasks started together and awaited in start order.
template <class T>
struct Gathered {
  // Guards results and done, which the tasks write and the waiting coroutine reads.
  std::mutex mutex;
  std::vector<std::optional<T>> results;
  std::size_t done = 0;
  base::Notify notify;
};

// Runs one task and files its result under its start index. An exception is swallowed and leaves
// the slot empty; done must still go up then, or the waiting side would never reach its count.
template <class T>
awaitable<void> gather_one(std::shared_ptr<Gathered<T>> gathered, std::size_t index,
                           awaitable<T> task) {
  std::optional<T> value;
  try {
    value = co_await std::move(task);
  } catch (...) {
  }
  {
    std::lock_guard lock(gathered->mutex);
    gathered->results[index] = std::move(value);
    ++gathered->done;
  }
  // Signalled after the lock is released, so the woken coroutine does not run straight into a held
  // mutex.
  gathered->notify.notify_all();
}

// The shared state is owned by each detached task as well as by this coroutine, so it outlives
// whichever ends first. With no tasks, done equals count at once and an empty list is returned.
template <class T>
awaitable<std::vector<std::optional<T>>> run_all_of(boost::asio::any_io_executor executor,
                                                    std::vector<awaitable<T>> tasks) {
  auto gathered = std::make_shared<Gathered<T>>();
  // Sized before the first task starts, because tasks write by index and the vector must not grow
  // under them.
  gathered->results.resize(tasks.size());
  const std::size_t count = tasks.size();
  for (std::size_t index = 0; index < count; ++index) {
    boost::asio::co_spawn(executor, gather_one<T>(gathered, index, std::move(tasks[index])),
                          boost::asio::detached);
  }
  for (;;) {
    // The epoch is read before the count is checked. Read afterwards, a last task finishing in
    // between could go unnoticed, with no later one to end the wait.
    const std::uint64_t seen = gathered->notify.epoch();
    {
      std::lock_guard lock(gathered->mutex);
      if (gathered->done == count) co_return std::move(gathered->results);
    }
    co_await gathered->notify.wait(seen);
  }
}

}  // namespace

awaitable<std::vector<std::optional<bool>>> run_all(boost::asio::any_io_executor executor,
                                                    std::vector<awaitable<bool>> tasks) {
  return run_all_of<bool>(std::move(executor), std::move(tasks));
}

awaitable<std::optional<std::string>> exchange(std::shared_ptr<sync::RemoteP2pNode> node,
                                               std::string node_id, sync::TalkP2pEnvelope envelope,
                                               std::chrono::milliseconds limit) {
  auto answer = co_await base::with_timeout(node->send_talk_exchange(node_id, envelope), limit);
  // The outer value is missing when the time ran out, the inner one when the exchange itself
  // failed; callers see both as no answer.
  if (!answer || !*answer) co_return std::nullopt;
  co_return std::move(**answer);
}

awaitable<bool> delivered(std::shared_ptr<sync::RemoteP2pNode> node, std::string node_id,
                          sync::TalkP2pEnvelope envelope, std::chrono::milliseconds limit) {
  auto asking = exchange(std::move(node), std::move(node_id), std::move(envelope), limit);
  auto answer = co_await std::move(asking);
  co_return answer.has_value();
}

std::string peer_label(const sync::DiscoveredRemotePeer& peer) {
  return blank(peer.device_name) ? peer.short_id : peer.device_name;
}

std::string channel_name_of(vault::VaultManager& vault, const std::string& channel_id) {
  // A failed read and an unknown channel both give an empty name.
  auto channel = vault::get_talk_channel(vault, channel_id);
  return channel && *channel ? (*channel)->name : std::string();
}

std::uint64_t pull_window_start() {
  const std::uint64_t now = now_unix_ms();
  // The times are unsigned, so a clock reading within the first seven days of 1970 would wrap
  // around without this check; the window then starts at 0.
  return now > kPullWindowMs ? now - kPullWindowMs : 0;
}

}  // namespace mesh_internal

using namespace mesh_internal;

std::shared_ptr<TalkMesh> TalkMesh::create(TalkMeshHooks hooks, TalkMeshTimings timings) {
  // The constructor is private and out of reach of std::make_shared, hence the plain new.
  return std::shared_ptr<TalkMesh>(new TalkMesh(std::move(hooks), timings));
}

TalkMesh::TalkMesh(TalkMeshHooks hooks, TalkMeshTimings timings)
    : hooks_(std::move(hooks)), timings_(timings) {
  // Without a cloud hook batcher_ stays null, and cloud_upload then answers false.
  if (hooks_.cloud_sync) {
    auto run = [this]() -> awaitable<bool> {
      // False asks for an upload without merging the cloud copy first, so only the upload flag of
      // the outcome is passed on.
      CloudOutcome outcome = co_await hooks_.cloud_sync(false);
      co_return outcome.cloud_synced;
    };
    batcher_ = std::make_unique<CloudRelayBatcher>(hooks_.executor, std::move(run),
                                                   timings_.cloud_batch_interval);
  }
}

bool TalkMesh::node_active() const { return hooks_.node && hooks_.node->enabled(); }

// The new standing replaces the old one whole. After an account proof, a later proof of the sync
// key alone leaves the node proven but no longer account-proven. The steady clock keeps a change
// of the system time from lengthening or shortening the standing.
void TalkMesh::mark_proven(const std::string& node_id, bool account) {
  if (node_id.empty()) return;
  std::lock_guard lock(proven_mutex_);
  proven_[node_id] =
      Standing{.until = std::chrono::steady_clock::now() + timings_.proof_life, .account = account};
}

bool TalkMesh::is_proven(const std::string& node_id) const {
  std::lock_guard lock(proven_mutex_);
  auto found = proven_.find(node_id);
  // An expired entry may remain in the map; it counts as unproven until the node is marked again.
  return found != proven_.end() && found->second.until > std::chrono::steady_clock::now();
}

bool TalkMesh::is_account_proven(const std::string& node_id) const {
  std::lock_guard lock(proven_mutex_);
  auto found = proven_.find(node_id);
  return found != proven_.end() && found->second.until > std::chrono::steady_clock::now() &&
         found->second.account;
}

awaitable<bool> TalkMesh::cloud_upload() {
  if (!batcher_) co_return false;
  co_return co_await batcher_->request_upload();
}

// Each proof is checked as made by node_id for this node, so one made for another asker does not
// pass. A secret this machine lacks is never handed to the check and counts as not proven.
awaitable<sync::CallerProofs> TalkMesh::proofs_of(const std::string& node_id,
                                                  const TalkPeerInfoDto& info) {
  const sync::RemoteIdentityState own = co_await hooks_.node->identity();
  const std::string& self = hooks_.node->node_id();
  const std::uint64_t now = sync::now_unix_ms_remote();
  co_return sync::CallerProofs{
      .sync_key =
          !own.sync_key_hash.empty() &&
          sync::verify_rpc_auth_proof(own.sync_key_hash, node_id, self, info.auth_proof_sync, now),
      .account =
          !own.account_hash.empty() && sync::verify_rpc_auth_proof(own.account_hash, node_id, self,
                                                                   info.auth_proof_account, now)};
}

// Asks the candidate for its "peer_info" and checks the proof it carries: the peer node's
// proof, made by the candidate's node id (which the QUIC handshake proved) for ours.
awaitable<bool> TalkMesh::verify_peer(std::string node_id) {
  MeshIdentity identity = co_await hooks_.identity();
  auto envelope = make_envelope(identity, "peer_info", "", 0, "");
  auto asking = exchange(hooks_.node, node_id, std::move(envelope), timings_.peer_info);
  auto answer = co_await std::move(asking);
  // No answer in time, an unreadable answer and one without a valid proof all end in false, and
  // nothing is recorded for the node.
  if (!answer) co_return false;
  auto info = base::json::read_json<TalkPeerInfoDto>(*answer);
  if (!info) co_return false;
  const sync::CallerProofs proofs = co_await proofs_of(node_id, *info);
  // Either secret is enough to receive chat; which one it was is kept, since verified marks depend
  // on the account proof.
  if (!proofs.sync_key && !proofs.account) co_return false;
  mark_proven(node_id, proofs.account);
  // Must come before the hook below, which keeps the answer, so that an unproven verified mark is
  // not kept with it.
  take_in_peer_info(*info, proofs.account);
  if (hooks_.remember_peer) {
    auto remember = hooks_.remember_peer(node_id, std::move(*info));
    co_await std::move(remember);
  }
  co_return true;
}

awaitable<std::vector<sync::DiscoveredRemotePeer>> TalkMesh::authorized_peers(
    const MeshIdentity& identity) {
  std::vector<sync::DiscoveredRemotePeer> authorised;
  if (!hooks_.node) co_return authorised;
  const sync::RemoteIdentityState own = co_await hooks_.node->identity();
  // With neither secret there is nothing to match or prove a peer by, so discovery is not even
  // started.
  if (own.account_hash.empty() && own.sync_key_hash.empty()) co_return authorised;
  std::vector<sync::DiscoveredRemotePeer> candidates =
      co_await hooks_.node->discover_peers(identity.sync_dir);
  // Drops entries without a node id, this machine's own announcement and machines whose tags do
  // not match. A match only admits a machine to the proof check below.
  std::erase_if(candidates, [&](const sync::DiscoveredRemotePeer& peer) {
    return peer.node_id.empty() || peer.node_id == hooks_.node->node_id() ||
           !sync::peer_matches_identity(peer, own.account_hash, own.sync_key_hash);
  });
  if (!node_active()) co_return authorised;
  std::vector<awaitable<bool>> checks;
  // Maps each check back to its candidate. With A already proven and B and C not, checks holds B
  // and C, checked holds 1 and 2, and the first result goes to ok[1].
  std::vector<std::size_t> checked;
  std::vector<bool> ok(candidates.size(), false);
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (is_proven(candidates[index].node_id)) {
      ok[index] = true;
    } else {
      checks.push_back(verify_peer(candidates[index].node_id));
      checked.push_back(index);
    }
  }
  if (!checks.empty()) {
    // The checks run together, so the time limits of several silent peers do not add up.
    auto results = co_await run_all(hooks_.executor, std::move(checks));
    for (std::size_t i = 0; i < checked.size(); ++i) {
      // A check that ended in an exception has no value and counts as not proven.
      ok[checked[i]] = results[i].value_or(false);
    }
  }
  // Walking by index keeps the order discovery gave, whichever check finished first.
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (ok[index]) authorised.push_back(std::move(candidates[index]));
  }
  co_return authorised;
}

}  // namespace varmello::chat
