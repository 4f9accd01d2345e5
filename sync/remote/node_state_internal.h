#pragma once
// The shared tables of RemoteP2pNode, for the node's own source files.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/async.h"
#include "net/address.h"
#include "net/endpoint.h"
#include "sync/lan/lan_discovery.h"
#include "sync/lan/lan_identity.h"
#include "sync/lan/mesh_gossip.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::sync {

// A handler behind its own lock; the dispatcher copies it out and calls it unlocked.
template <class Handler>
struct HandlerSlot {
  mutable base::AsyncRwLock lock;
  std::shared_ptr<const Handler> handler;
};

struct RemoteP2pNode::State {
  boost::asio::any_io_executor executor;

  mutable base::AsyncRwLock identity_lock;
  RemoteIdentityState identity;

  // Thread-safe by themselves; the address book is taken before the LAN peer table.
  // Shared with the LAN discovery's sender and receiver.
  std::shared_ptr<PeerAddressBook> address_book = std::make_shared<PeerAddressBook>();
  std::shared_ptr<LanPeerTable> lan_peers = std::make_shared<LanPeerTable>();

  // Canonical ids of the machines registered as another owner's (a partner's host): never told
  // in gossip, where the other machine would merge them as this user's own.
  mutable std::mutex outside_mutex;
  std::set<std::string, std::less<>> outside_peers;

  base::AsyncMutex connections_lock;
  std::map<std::string, net::Connection> connections;

  HandlerSlot<TalkHandler> talk_handler;
  HandlerSlot<TalkAttachmentHandler> talk_attachment_handler;
  HandlerSlot<QueueHandler> queue_handler;
  HandlerSlot<MonitorAdminHandler> monitor_admin_handler;
  HandlerSlot<ClipboardHandler> clipboard_handler;

  std::shared_ptr<RemoteHostBackend> host;

  // What the serving side's calls may hold of request bytes (a started node only).
  std::optional<RequestBudget> request_budget;

  base::Notify stop_changed;
  std::atomic<bool> stopping{false};

  // The beacon sender and receiver of a started node with LAN discovery on.
  std::mutex lan_mutex;
  std::unique_ptr<LanDiscovery> lan_discovery;
};

// What the beacon and the marker file announce of `identity`.
LanIdentity lan_identity_of(const std::string& node_id, const RemoteIdentityState& identity);

// The key under which a share code is filed: its ASCII digits.
std::string share_code_digits(std::string_view code);
// "1234-5678-9012" when exactly 12 digits remain, else none.
std::optional<std::string> grouped_share_code(std::string_view code);

// The accept loop of a started node.
void spawn_accept_loop(std::shared_ptr<RemoteP2pNode> node, net::Endpoint endpoint);

}  // namespace varmello::sync
