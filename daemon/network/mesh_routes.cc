// The hand-entered mesh peers: this machine's invitation and the mesh view, adding a peer by
// invitation or by node id and addresses, removing one, and gossip with every static peer. The
// list lives in "static_peers.json" of the configuration directory; the routes keep the peer
// node's tables in step with it. Adds and removes are audited as actor "user".

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "base/text.h"
#include "base/with_timeout.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/mesh_handlers.h"
#include "net/address.h"
#include "sync/config/peer_invite.h"
#include "sync/config/static_peers.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/audit_chain.h"
#include "vault/privacy/device_keys.h"

namespace varmello::daemon {

namespace {

// Answers the four mesh routes from two places: the saved peer list, which each handler loads
// afresh from disk, and the running peer node. Adding and removing follow one order: change and
// save the list under the mutex, tell the node, write the audit entry, answer with the new list.
// The view and gossip routes only read the list; gossip walks it peer by peer and reports the
// node's mesh records afterwards. A state without a peer node takes the same path through a shared
// disabled node.
constexpr auto kGossipTimeout = std::chrono::seconds(4);

// Names a peer in one of two ways: by uri, or by node_id with addrs. A uri that is not blank wins,
// and the other fields, label and is_hub included, are then ignored.
struct AddMeshPeerReq {
  std::string uri;
  std::string node_id;
  std::string label;
  std::vector<std::string> addrs;
  bool is_hub = false;
};
VARMELLO_RECORD(AddMeshPeerReq, JDEF(uri), JDEF(node_id), JDEF(label), JDEF(addrs), JDEF(is_hub));

// With the replace handler, invalid UTF-8 in a label or record becomes U+FFFD; the default handler
// would throw from dump() and lose the whole answer.
http::Response answer(const nlohmann::json& tree) {
  return http::json_text_response(
      tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Adds and removes of this process take turns over the read, change and write of the list.
std::mutex& list_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Never returns null, so callers use the result unchecked. The returned shared_ptr also keeps the
// node alive while a handler is suspended in co_await.
std::shared_ptr<sync::RemoteP2pNode> node_of(const AppState& state) {
  static const std::shared_ptr<sync::RemoteP2pNode> inert = sync::RemoteP2pNode::disabled();
  return state.remote_p2p ? state.remote_p2p : inert;
}

// The first `count` characters of a UTF-8 text (whole code points).
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    // One pass takes a lead byte and then its continuation bytes (10xxxxxx). "né12" with count 2
    // moves end to 1, then to 3, and gives "né"; a text shorter than count comes back whole.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

// Turns the request into a peer without touching the list or the node. The error texts are shown
// to the user, and the add handler sends them with status 400.
base::Result<sync::StaticVpnPeer> candidate_from(const AddMeshPeerReq& request) {
  if (!base::trim_white_space(request.uri).empty()) return sync::parse_qv_peer_uri(request.uri);
  std::string node_id(base::trim_white_space(request.node_id));
  if (node_id.empty()) {
    return base::Error::invalid("Adj meg egy qv-peer:// meghívó linket vagy Node ID-t.");
  }
  std::vector<std::string> addrs;
  for (const auto& text : request.addrs) {
    std::string trimmed(base::trim_white_space(text));
    if (net::SocketAddress::parse(trimmed)) addrs.push_back(std::move(trimmed));
  }
  if (addrs.empty()) {
    return base::Error::invalid(
        "Legalább egy érvényes IP:port végpont szükséges (pl. 100.64.0.12:48201).");
  }
  std::string label(base::trim_white_space(request.label));
  if (label.empty()) label = "Mesh Peer " + first_characters(node_id, 8);
  return sync::StaticVpnPeer{.node_id = std::move(node_id),
                             .addrs = std::move(addrs),
                             .label = std::move(label),
                             .is_hub = request.is_hub,
                             .added_at_ms = base::unix_ms()};
}

// Keeps one entry per node id. For a known id the label is replaced and new addresses are
// appended, so stored {A, B} with candidate {B, C} gives {A, B, C}; is_hub and added_at_ms stay as
// stored.
void merge_into(std::vector<sync::StaticVpnPeer>& peers, const sync::StaticVpnPeer& candidate) {
  for (auto& peer : peers) {
    if (peer.node_id != candidate.node_id) continue;
    peer.label = candidate.label;
    for (const auto& address : candidate.addrs) {
      if (std::find(peer.addrs.begin(), peer.addrs.end(), address) == peer.addrs.end()) {
        peer.addrs.push_back(address);
      }
    }
    return;
  }
  peers.push_back(candidate);
}

// The texts are taken by value because the coroutine suspends: its frame must own them, whatever
// becomes of the caller's strings.
boost::asio::awaitable<void> audit_as_user(AppState& state, std::string action, std::string target,
                                           std::string details_json) {
  base::json::Value details;
  (void)base::json::Value::parse(details_json, details);
  // The task owns a vault clone and the moved texts, so it borrows nothing from this frame while
  // it runs on the blocking pool.
  auto work = [vault = state.vault.clone(), action = std::move(action), target = std::move(target),
               details = std::move(details)]() mutable {
    // The change stands whether or not the chain takes the entry.
    (void)vault::append_audit_chain_entry(vault, "user", action, target, details);
  };
  (void)co_await blocking_task(std::move(work));
}

nlohmann::json mesh_records(const sync::RemoteP2pNode& node) {
  nlohmann::json records = nlohmann::json::array();
  for (const auto& record : node.snapshot_mesh_records())
    records.push_back(base::json::record_tree(record));
  return records;
}

}  // namespace

http::HandlerResult network_mesh_get_handler(AppState& state, http::Request&) {
  sync::NetworkSovereigntyProfile profile = load_network_profile(state);
  auto peers = sync::load_static_vpn_peers(network_config_dir(state));
  auto node = node_of(state);
  std::vector<std::string> direct;
  std::string label = local_machine_label();
  // Without an endpoint address the list stays empty, and the invitation is still made, with no
  // addresses in it.
  if (auto address = node->endpoint_addr()) {
    for (const auto& socket : address->direct_addresses) direct.push_back(socket.to_string());
  }
  std::string invite =
      sync::format_qv_peer_uri(node->node_id(), direct, label,
                               profile.mesh_hub_enabled ? sync::MeshHub::yes : sync::MeshHub::no);
  nlohmann::json connected = mesh_records(*node);
  // A named task: g++ 12 destroys a temporary argument of a coroutine call twice.
  auto key_work = [vault = state.vault.clone()]() mutable {
    auto pair = vault::device_x25519_keypair(vault);
    return pair ? std::optional<std::string>(pair->key_id) : std::nullopt;
  };
  auto key = co_await blocking_task(std::move(key_work));
  // Two layers are checked: whether the task itself succeeded, then whether it found a key pair.
  // Either failure shows as null and the rest of the view is still answered.
  nlohmann::json key_id = key && *key ? nlohmann::json(**key) : nlohmann::json(nullptr);
  co_return answer({{"local_node_id", node->node_id()},
                    {"local_invite_uri", invite},
                    {"direct_addrs", direct},
                    {"mesh_hub_enabled", profile.mesh_hub_enabled},
                    {"sovereignty_mode", std::string(sync::mode_text(profile.mode))},
                    {"static_peers", base::json::record_tree(peers)},
                    {"connected_peers", std::move(connected)},
                    {"device_x25519_key_id", std::move(key_id)}});
}

http::HandlerResult network_mesh_add_peer_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<AddMeshPeerReq>(request);
  if (!body) co_return std::move(body).error();
  auto candidate = candidate_from(*body);
  if (!candidate) co_return http::api_err(400, candidate.error());
  std::vector<sync::StaticVpnPeer> peers;
  {
    // The lock ends with this block, before the next co_await: a std::mutex must be released by
    // the thread that took it, and a coroutine may resume on another.
    std::lock_guard lock(list_mutex());
    peers = sync::load_static_vpn_peers(network_config_dir(state));
    merge_into(peers, *candidate);
    // Saving comes before registering, so a failed save answers 500 with the node's tables
    // untouched.
    auto saved = sync::save_static_vpn_peers(network_config_dir(state), peers);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  auto node = node_of(state);
  auto registered = co_await node->register_static_vpn_peer(*candidate);
  if (!registered) co_return http::api_err(400, registered.error());
  std::string action = "mesh_peer_added";
  std::string details = nlohmann::json{{"label", candidate->label}}.dump();
  co_await audit_as_user(state, std::move(action), candidate->node_id, std::move(details));
  co_return answer({{"ok", true},
                    {"peer", base::json::record_tree(*candidate)},
                    {"static_peers", base::json::record_tree(peers)}});
}

http::HandlerResult network_mesh_remove_peer_handler(AppState& state, http::Request& request) {
  std::string node_id(request.path_param("node_id"));
  std::vector<sync::StaticVpnPeer> peers;
  bool removed = false;
  {
    std::lock_guard lock(list_mutex());
    peers = sync::load_static_vpn_peers(network_config_dir(state));
    // The id must match exactly, and every entry carrying it goes. An unknown id is no error: the
    // answer is still ok, with removed false, and the audit entry says the same.
    removed = std::erase_if(peers, [&](const auto& peer) { return peer.node_id == node_id; }) > 0;
    auto saved = sync::save_static_vpn_peers(network_config_dir(state), peers);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  // Called even when the list held no match, so the node is told in either case.
  node_of(state)->remove_static_vpn_peer(node_id);
  std::string action = "mesh_peer_removed";
  std::string details = removed ? R"({"removed":true})" : R"({"removed":false})";
  co_await audit_as_user(state, std::move(action), node_id, std::move(details));
  co_return answer(
      {{"ok", true}, {"removed", removed}, {"static_peers", base::json::record_tree(peers)}});
}

http::HandlerResult network_mesh_gossip_handler(AppState& state, http::Request&) {
  sync::NetworkSovereigntyProfile profile = load_network_profile(state);
  auto peers = sync::load_static_vpn_peers(network_config_dir(state));
  auto node = node_of(state);
  std::uint64_t attempted = 0, succeeded = 0, discovered = 0;
  // Peers are asked one after another, each with its own timeout: three silent peers take about 12
  // seconds. The loop runs over the list as loaded, so later adds and removes do not affect it.
  for (const auto& peer : peers) {
    ++attempted;
    auto exchange_call = node->gossip_with_peer(peer.node_id, profile.mesh_hub_enabled);
    auto exchange = co_await base::with_timeout(std::move(exchange_call), kGossipTimeout);
    // The outer result says whether the call ended in time, the inner one whether the exchange
    // worked. With one timeout, one error and one reply of 5 records, the counts are attempted 3,
    // succeeded 1, discovered 5. A record sent by two peers counts twice.
    if (exchange && *exchange) {
      ++succeeded;
      discovered += (*exchange)->size();
    }
  }
  co_return answer({{"ok", true},
                    {"attempted", attempted},
                    {"succeeded", succeeded},
                    {"discovered_count", discovered},
                    {"connected_peers", mesh_records(*node)}});
}

}  // namespace varmello::daemon
