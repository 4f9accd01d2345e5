// Joining another machine's share code, and the discovery view it searches.

#include <algorithm>
#include <mutex>

#include "base/blocking.h"
#include "base/text.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

// The share hints a peer must announce for the code, computed on the blocking pool (each is a
// memory-hard hash).
struct HintsOf {
  std::vector<std::string> node_ids;
  std::string digits;
  std::vector<std::string> operator()() const {
    std::vector<std::string> hints;
    hints.reserve(node_ids.size());
    for (const std::string& id : node_ids) hints.push_back(share_code_discovery_hint(id, digits));
    return hints;
  }
};

struct ListDisplays {
  std::shared_ptr<RemoteHostBackend> host;
  std::vector<RemoteDisplayInfo> operator()() const {
    if (!host) return {};
    auto listed = host->list_displays();
    return listed ? std::move(*listed) : std::vector<RemoteDisplayInfo>{};
  }
};

// The discovery view (marker files and the LAN peer table) reads files: blocking pool.
struct DiscoverWork {
  std::shared_ptr<LanPeerTable> table;
  std::string own_id;
  std::optional<std::filesystem::path> sync_dir;
  std::vector<DiscoveredRemotePeer> operator()() const {
    return ::varmello::sync::discover_peers(*table, own_id, sync_dir, now_unix_ms_remote());
  }
};

}  // namespace

boost::asio::awaitable<std::vector<DiscoveredRemotePeer>> RemoteP2pNode::discover_peers(
    std::optional<std::filesystem::path> sync_dir) {
  DiscoverWork work{state_->lan_peers, node_id_, std::move(sync_dir)};
  co_return co_await base::blocking(std::move(work));
}

boost::asio::awaitable<base::Result<JoinedShare>> RemoteP2pNode::resolve_and_join_share_code(
    std::string code) {
  std::optional<std::filesystem::path> no_folder;
  co_return co_await resolve_and_join_share_code(std::move(code), std::move(no_folder));
}

boost::asio::awaitable<base::Result<JoinedShare>> RemoteP2pNode::resolve_and_join_share_code(
    std::string code, std::optional<std::filesystem::path> sync_dir) {
  auto normalized = normalize_share_code_digits(code);
  if (!normalized) co_return base::Error::invalid(std::string(kJoinCodeFormatText));
  std::string digits;
  for (char c : *normalized) {
    if (c != '-') digits.push_back(c);
  }

  bool own = false;
  {
    auto guard = co_await state_->identity_lock.read();
    own = state_->identity.share_grants.contains(digits);
  }
  if (own) {
    RemoteIdentityState identity = co_await this->identity();
    ListDisplays list{state_->host};
    RemoteRpcResp response;
    response.ok = true;
    response.device_name = identity.device_name;
    response.os = identity.os;
    response.allow_control = true;
    response.displays = co_await base::blocking(std::move(list));
    co_return JoinedShare{.node_id = "self", .response = std::move(response)};
  }

  std::vector<DiscoveredRemotePeer> peers = co_await discover_peers(std::move(sync_dir));
  HintsOf hints_of{{}, digits};
  for (const DiscoveredRemotePeer& peer : peers) hints_of.node_ids.push_back(peer.node_id);
  std::vector<std::string> hints = co_await base::blocking(std::move(hints_of));

  // Another owner's machines are held by their canonical id; a table entry keeps the id as it
  // was written (base32 too).
  std::vector<bool> outside(peers.size(), false);
  {
    std::lock_guard lock(state_->outside_mutex);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      auto key = net::NodeId::parse(base::trim_white_space(peers[i].node_id));
      outside[i] = state_->outside_peers.contains(key ? key->to_string() : peers[i].node_id);
    }
  }

  bool waiting = false;
  // First the machines announcing the code's hint, then the machines that could hold it without
  // announcing it. A machine heard only by its beacon announces every live code of its own
  // every few seconds, and anyone on the network can send a beacon: the code, which admits to
  // the screen it was made for, goes to such a machine only when it proved by its hint that it
  // holds the code already. So does another owner's machine (a partner's host, known from the
  // invitation its owner wrote): it is not one of the user's, and a code it was handed would let
  // it ask the host first, under any name it likes.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const auto& announced = peers[i].share_code_hashes;
      const bool announces =
          std::find(announced.begin(), announced.end(), hints[i]) != announced.end();
      if (pass == 0 && !announces) continue;
      const bool unproven = peers[i].transport == kLanTransport || outside[i];
      if (pass == 1 && unproven && !announces) continue;
      CallOptions options{.share_code = *normalized, .viewer_name = std::nullopt};
      RemoteRpcOp ping = rpc_op::Ping{};
      auto called = co_await call_peer(peers[i].node_id, std::move(ping), std::move(options));
      if (called) {
        co_return JoinedShare{.node_id = peers[i].node_id, .response = std::move(called->response)};
      }
      if (called.error().message() == kShareWaitingText) waiting = true;
    }
  }
  // A machine holds the code but its owner has not approved it yet: say so.
  if (waiting) co_return base::Error::permission(std::string(kShareWaitingText));
  co_return base::Error::not_found(std::string(kJoinNotFoundText));
}

}  // namespace varmello::sync
