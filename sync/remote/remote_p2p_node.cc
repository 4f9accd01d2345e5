#include "sync/remote/remote_p2p_node.h"

#include <boost/asio/strand.hpp>

#include "base/blocking.h"
#include "base/text.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

template <class Handler>
boost::asio::awaitable<void> install(HandlerSlot<Handler>& slot, Handler handler) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  auto guard = co_await slot.lock.write();
  slot.handler = std::move(shared);
}

template <class Handler>
boost::asio::awaitable<void> clear(HandlerSlot<Handler>& slot) {
  std::shared_ptr<const Handler> dropped;
  {
    auto guard = co_await slot.lock.write();
    dropped = std::move(slot.handler);
  }
  // `dropped` ends here, outside the lock: a handler's captures may take locks of their own.
}

}  // namespace

std::string share_code_digits(std::string_view code) {
  std::string digits;
  for (char c : code) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::optional<std::string> grouped_share_code(std::string_view code) {
  const std::string digits = share_code_digits(code);
  if (digits.size() != 12) return std::nullopt;
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4);
}

namespace {

// The beacon sender's copy of the identity, under the identity lock's read side. A plain
// coroutine with its arguments by value: the sender's callable only returns its awaitable.
boost::asio::awaitable<std::optional<LanIdentity>> copy_lan_identity(
    std::weak_ptr<RemoteP2pNode::State> weak_state, std::string node_id) {
  auto shared = weak_state.lock();
  if (!shared) co_return std::nullopt;
  auto guard = co_await shared->identity_lock.read();
  co_return lan_identity_of(node_id, shared->identity);
}

}  // namespace

RemoteP2pNode::RemoteP2pNode() : state_(std::make_shared<State>()) {}

RemoteP2pNode::~RemoteP2pNode() = default;

std::shared_ptr<RemoteP2pNode> RemoteP2pNode::from_endpoint(
    boost::asio::any_io_executor executor, net::Endpoint endpoint, std::string device_name,
    LanDiscoverySwitch lan, std::shared_ptr<RemoteHostBackend> host, RemoteNodeOptions options) {
  std::shared_ptr<RemoteP2pNode> node(new RemoteP2pNode());
  node->node_id_ = endpoint.node_id().to_string();
  node->endpoint_ = endpoint;
  node->options_ = options;
  State& state = *node->state_;
  state.executor = executor;
  state.host = std::move(host);
  state.request_budget.emplace(options.request_budget_bytes, options.unproven_request_budget_bytes);
  std::size_t displays = 0;
  if (state.host) {
    auto listed = state.host->list_displays();
    if (listed) displays = listed->size();
  }
  state.identity.device_name = std::move(device_name);
  state.identity.os = std::string(kRemoteOsText);
  state.identity.display_count = displays == 0 ? 1 : static_cast<std::uint32_t>(displays);
  if (lan == LanDiscoverySwitch::on) {
    // The sender awaits a copy of the identity for each beacon; a node gone announces nothing.
    std::weak_ptr<State> weak_state = node->state_;
    BeaconSources sources{
        .identity = [weak_state,
                     id = node->node_id_]() { return copy_lan_identity(weak_state, id); },
        .bound_addresses = [endpoint]() { return endpoint.bound_sockets(); }};
    auto discovery = LanDiscovery::start(executor, node->node_id_, state.lan_peers,
                                         state.address_book, std::move(sources));
    std::lock_guard lock(state.lan_mutex);
    state.lan_discovery = std::move(discovery);
  }
  spawn_accept_loop(node, std::move(endpoint));
  return node;
}

std::shared_ptr<RemoteP2pNode> RemoteP2pNode::disabled() {
  return std::shared_ptr<RemoteP2pNode>(new RemoteP2pNode());
}

void RemoteP2pNode::stop() {
  state_->stopping = true;
  state_->stop_changed.notify_all();
  std::unique_ptr<LanDiscovery> discovery;
  {
    std::lock_guard lock(state_->lan_mutex);
    discovery = std::move(state_->lan_discovery);
  }
  if (discovery) discovery->stop();
}

LanIdentity lan_identity_of(const std::string& node_id, const RemoteIdentityState& identity) {
  LanIdentity lan{.node_id = node_id,
                  .device_name = identity.device_name,
                  .os = identity.os,
                  .display_count = identity.display_count,
                  .account_secret = identity.account_hash,
                  .sync_key_hash = identity.sync_key_hash,
                  .user_name = identity.user_name,
                  .verified = identity.verified,
                  .share_grants = {}};
  for (const auto& [key, grant] : identity.share_grants) {
    lan.share_grants.push_back(
        ShareGrantView{.key = key, .expires_at_ms = grant.expires_at_ms, .status = grant.status});
  }
  return lan;
}

boost::asio::awaitable<std::optional<LanIdentity>> RemoteP2pNode::lan_identity() const {
  if (!enabled() || node_id_.empty()) co_return std::nullopt;
  RemoteIdentityState own = co_await identity();
  co_return lan_identity_of(node_id_, own);
}

RequestBufferUsage RemoteP2pNode::request_buffer_usage() const {
  if (!state_->request_budget) return {};
  return state_->request_budget->usage();
}

std::optional<net::EndpointAddress> RemoteP2pNode::endpoint_addr() const {
  if (!endpoint_) return std::nullopt;
  net::EndpointAddress address = endpoint_->address();
  if (!address.direct_addresses.empty()) return address;
  std::vector<net::SocketAddress> bound = endpoint_->bound_sockets();
  if (bound.empty()) return address;
  return net::EndpointAddress{
      .node_id = address.node_id, .relay_url = std::nullopt, .direct_addresses = std::move(bound)};
}

boost::asio::awaitable<void> RemoteP2pNode::set_talk_handler(TalkHandler handler) {
  co_await install(state_->talk_handler, std::move(handler));
}
boost::asio::awaitable<void> RemoteP2pNode::set_talk_attachment_handler(
    TalkAttachmentHandler handler) {
  co_await install(state_->talk_attachment_handler, std::move(handler));
}
boost::asio::awaitable<void> RemoteP2pNode::set_queue_handler(QueueHandler handler) {
  co_await install(state_->queue_handler, std::move(handler));
}
boost::asio::awaitable<void> RemoteP2pNode::set_monitor_admin_handler(MonitorAdminHandler handler) {
  co_await install(state_->monitor_admin_handler, std::move(handler));
}
boost::asio::awaitable<void> RemoteP2pNode::set_clipboard_handler(ClipboardHandler handler) {
  co_await install(state_->clipboard_handler, std::move(handler));
}

boost::asio::awaitable<void> RemoteP2pNode::clear_handlers() {
  co_await clear(state_->talk_handler);
  co_await clear(state_->talk_attachment_handler);
  co_await clear(state_->queue_handler);
  co_await clear(state_->monitor_admin_handler);
  co_await clear(state_->clipboard_handler);
}

boost::asio::awaitable<void> RemoteP2pNode::update_identity(IdentityUpdate update) {
  // The secrets are computed before the lock is taken: hashing needs no shared state.
  std::optional<std::string> account;
  if (update.account_id) account = account_secret(*update.account_id, update.account_shared_key);
  std::optional<std::string> sync_secret;
  if (update.sync_key) sync_secret = sync_key_secret(*update.sync_key);
  auto guard = co_await state_->identity_lock.write();
  RemoteIdentityState& identity = state_->identity;
  if (update.device_name) {
    std::string_view trimmed = base::trim_white_space(*update.device_name);
    if (!trimmed.empty()) identity.device_name = std::string(trimmed);
  }
  if (account) identity.account_hash = std::move(*account);
  if (sync_secret) identity.sync_key_hash = std::move(*sync_secret);
  if (update.display_count)
    identity.display_count = std::max<std::uint32_t>(*update.display_count, 1);
}

boost::asio::awaitable<void> RemoteP2pNode::update_identity_user(
    std::optional<std::string> user_name, bool verified) {
  auto guard = co_await state_->identity_lock.write();
  if (user_name) state_->identity.user_name = std::string(base::trim_white_space(*user_name));
  state_->identity.verified = verified;
}

boost::asio::awaitable<RemoteIdentityState> RemoteP2pNode::identity() const {
  auto guard = co_await state_->identity_lock.read();
  co_return state_->identity;
}

boost::asio::awaitable<void> RemoteP2pNode::register_share_grant(std::string code,
                                                                 bool allow_control,
                                                                 std::uint64_t expires_at_ms) {
  std::string normalized = grouped_share_code(code).value_or(code);
  std::string key = share_code_digits(normalized);
  ActiveShareGrant grant{.code = normalized,
                         .code_hash = sha256_hex(key),
                         .viewer_name = {},
                         .viewer_node_id = {},
                         .status = std::string(kShareStatusWaiting),
                         .expires_at_ms = expires_at_ms,
                         .allow_control = allow_control};
  auto guard = co_await state_->identity_lock.write();
  state_->identity.share_grants[key] = std::move(grant);
}

boost::asio::awaitable<void> RemoteP2pNode::update_share_grant(std::string code, bool approve,
                                                               std::optional<bool> allow_control) {
  std::string key = share_code_digits(grouped_share_code(code).value_or(code));
  auto guard = co_await state_->identity_lock.write();
  auto found = state_->identity.share_grants.find(key);
  if (found == state_->identity.share_grants.end()) co_return;
  found->second.status = std::string(approve ? kShareStatusActive : kShareStatusDenied);
  if (allow_control) found->second.allow_control = *allow_control;
}

boost::asio::awaitable<void> RemoteP2pNode::remove_share_grant(std::string code) {
  std::string key = share_code_digits(grouped_share_code(code).value_or(code));
  auto guard = co_await state_->identity_lock.write();
  state_->identity.share_grants.erase(key);
}

boost::asio::awaitable<std::vector<ActiveShareGrant>> RemoteP2pNode::list_share_grants() {
  const std::uint64_t now = now_unix_ms_remote();
  auto guard = co_await state_->identity_lock.write();
  std::vector<ActiveShareGrant> live;
  auto& grants = state_->identity.share_grants;
  for (auto it = grants.begin(); it != grants.end();) {
    if (it->second.expires_at_ms <= now || it->second.status == kShareStatusDenied) {
      it = grants.erase(it);
    } else {
      live.push_back(it->second);
      ++it;
    }
  }
  co_return live;
}

}  // namespace varmello::sync
