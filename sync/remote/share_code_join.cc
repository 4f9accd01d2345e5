// Joining another machine's share code, and the discovery view it searches.

#include <algorithm>

#include "base/blocking.h"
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

}  // namespace

boost::asio::awaitable<std::vector<DiscoveredRemotePeer>> RemoteP2pNode::discover_peers(
    std::optional<std::filesystem::path> sync_dir) {
  // The LAN peer table, pruned of entries 25 s old (the marker files of the sync folder join
  // when sync/lan's view is merged in).
  (void)sync_dir;
  std::vector<DiscoveredRemotePeer> peers;
  for (auto& [key, peer] : state_->lan_peers->prune_and_copy(now_unix_ms_remote())) {
    if (key != node_id_) peers.push_back(std::move(peer));
  }
  std::stable_sort(peers.begin(), peers.end(),
                   [](const DiscoveredRemotePeer& a, const DiscoveredRemotePeer& b) {
                     return a.device_name < b.device_name;
                   });
  co_return peers;
}

boost::asio::awaitable<base::Result<JoinedShare>> RemoteP2pNode::resolve_and_join_share_code(
    std::string code) {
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

  std::vector<DiscoveredRemotePeer> peers = co_await discover_peers(std::nullopt);
  HintsOf hints_of{{}, digits};
  for (const DiscoveredRemotePeer& peer : peers) hints_of.node_ids.push_back(peer.node_id);
  std::vector<std::string> hints = co_await base::blocking(std::move(hints_of));

  bool waiting = false;
  // First the machines announcing the code's hint, then every machine.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const auto& announced = peers[i].share_code_hashes;
      if (pass == 0 && std::find(announced.begin(), announced.end(), hints[i]) == announced.end()) {
        continue;
      }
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
