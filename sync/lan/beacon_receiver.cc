#include "sync/lan/beacon_receiver.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/clock.h"
#include "base/syscall.h"
#include "base/text.h"
#include "net/node_id.h"
#include "sync/lan/beacon_packet.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

constexpr std::uint64_t kPruneIntervalMs = 1'000;

// The peer-to-peer endpoint binds a port of the system's choosing, never one below this. A
// beacon naming such a port would point our dials at another program's well-known service (a
// name server, a time server) on whichever hosts it names.
constexpr std::uint16_t kFirstUnprivilegedPort = 1024;

net::SocketAddress to_socket_address(const asio::ip::udp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v4()) return net::SocketAddress::ipv4(address.to_v4().to_bytes(), endpoint.port());
  return net::SocketAddress::ipv6(address.to_v6().to_bytes(), endpoint.port(),
                                  address.to_v6().scope_id());
}

// Only unicast addresses are dialled: a beacon naming a multicast or broadcast address would
// make our dials flood a network. a.b.c.255 is taken as a broadcast address whatever the real
// netmask, as the beacon sender itself does.
bool is_dialable(const net::SocketAddress& address) {
  if (address.is_unspecified() || address.is_loopback()) return false;
  auto bytes = address.address_bytes();
  if (address.is_ipv4()) {
    // 0.0.0.0/8 names no host; 224.0.0.0/4 is multicast, 240.0.0.0/4 reserved and
    // 255.255.255.255 the limited broadcast.
    return bytes[0] != 0 && bytes[0] < 224 && bytes[3] != 255;
  }
  return bytes[0] != 0xFF;  // ff00::/8: multicast
}

}  // namespace

std::optional<std::string> canonical_node_id_text(std::string_view text) {
  std::string trimmed(base::trim_white_space(text));
  // The canonical form is lower-case hexadecimal; an upper-case one names the same key.
  if (trimmed.size() == 64) trimmed = base::ascii_lowercase(trimmed);
  auto node_id = net::NodeId::parse(trimmed);
  if (!node_id) return std::nullopt;
  return node_id->to_string();
}

BeaconHandled handle_beacon_datagram(std::string_view datagram, const net::SocketAddress& from,
                                     std::string_view own_node_id, LanPeerTable& table,
                                     PeerAddressBook& book, std::uint64_t now_ms) {
  auto beacon = decode_beacon(datagram);
  if (!beacon) return {BeaconOutcome::dropped};
  // Only the canonical text of a valid id is stored, so one machine has one entry however its
  // id is written, and our own id is ours in any case.
  auto canonical = canonical_node_id_text(beacon->node_id);
  if (!canonical) return {BeaconOutcome::dropped};
  auto own = canonical_node_id_text(own_node_id);
  if (*canonical == own.value_or(std::string(own_node_id))) return {BeaconOutcome::dropped};
  beacon->node_id = *canonical;
  auto node_id = net::NodeId::parse(*canonical);

  bool addressed = false;
  if (beacon->endpoint_port >= kFirstUnprivilegedPort) {
    std::vector<net::SocketAddress> addresses;
    auto add = [&](net::SocketAddress address) {
      address.set_port(beacon->endpoint_port);
      if (!is_dialable(address)) return;
      if (std::find(addresses.begin(), addresses.end(), address) != addresses.end()) return;
      addresses.push_back(address);
    };
    add(from);
    for (const auto& text : beacon->lan_ips) {
      auto parsed = net::SocketAddress::from_ip(base::trim_white_space(text), 0);
      if (parsed) add(*parsed);
    }
    if (!addresses.empty()) {
      // Heard, not proven: it never replaces addresses a connection or the user vouched for.
      auto update = book.try_upsert({*node_id, std::nullopt, std::move(addresses)},
                                    AddressTrust::heard, now_ms);
      addressed = update.has_value() && *update != AddressUpdate::full;
    }
  }
  // A peer whose addresses a connection proved speaks from one of them; a beacon from elsewhere
  // under its id does not replace what we hold of it (name, tags, hints).
  auto contradicts = book.try_contradicts_proven(*canonical, from);
  if (!contradicts) return {BeaconOutcome::table_busy};
  const auto existing =
      *contradicts ? LanPeerTable::Existing::keep : LanPeerTable::Existing::replace;
  auto stored = table.try_upsert(*canonical, beacon_to_peer(*beacon, now_ms), existing);
  if (stored == LanPeerTable::TryUpsert::busy) return {BeaconOutcome::table_busy};
  if (stored == LanPeerTable::TryUpsert::kept) return {BeaconOutcome::unproven_source};
  if (stored == LanPeerTable::TryUpsert::full) return {BeaconOutcome::table_full};
  return {addressed ? BeaconOutcome::recorded_with_address : BeaconOutcome::recorded,
          stored == LanPeerTable::TryUpsert::inserted};
}

struct BeaconReceiver::Socket {
  asio::io_context io;
  asio::ip::udp::socket socket{io};
};

base::Result<std::unique_ptr<BeaconReceiver>> BeaconReceiver::start(
    std::string own_node_id, std::shared_ptr<LanPeerTable> table,
    std::shared_ptr<PeerAddressBook> book, BeaconReceiverOptions options) {
  std::unique_ptr<BeaconReceiver> receiver(new BeaconReceiver());
  receiver->own_node_id_ = std::move(own_node_id);
  receiver->table_ = std::move(table);
  receiver->book_ = std::move(book);
  receiver->receive_timeout_ = options.receive_timeout;
  receiver->on_first_heard_ = std::move(options.on_first_heard);
  receiver->socket_ = std::make_unique<Socket>();
  auto& socket = receiver->socket_->socket;
  boost::system::error_code error;
  socket.open(asio::ip::udp::v4(), error);
  if (error) return base::Error::io("cannot open the beacon socket: " + error.message());
  boost::system::error_code ignored;
  // The beacon port is shared, so that two instances on one machine both listen. An ephemeral
  // port is this socket's alone: with reuse on, the kernel may hand out for port 0 a port another
  // reusing socket already holds, and the datagrams sent to it are then split between the two.
  if (options.port != 0) {
    socket.set_option(asio::socket_base::reuse_address(true), ignored);
    socket.set_option(ReusePort(true), ignored);
  }
  socket.set_option(asio::socket_base::broadcast(true), ignored);
  socket.bind({asio::ip::address_v4::any(), options.port}, error);
  if (error) {
    return base::Error::io("cannot listen for beacons on UDP port " + std::to_string(options.port) +
                           ": " + error.message());
  }
  socket.non_blocking(true, ignored);
  receiver->port_ = socket.local_endpoint(ignored).port();
  int fd = socket.native_handle();
  receiver->thread_ = std::thread([raw = receiver.get(), fd] { raw->run(fd); });
  return receiver;
}

BeaconReceiver::~BeaconReceiver() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

void BeaconReceiver::run(int fd) {
  std::array<char, kLanBeaconMaxBytes> buffer{};
  int timeout_ms = static_cast<int>(receive_timeout_.count());
  std::uint64_t last_prune_ms = 0;
  while (!stopping_.load()) {
    // Entries only heard go once stale, even when no beacon comes any more (a flood that
    // stopped leaves nothing behind).
    const std::uint64_t now_ms = base::unix_ms();
    if (now_ms - last_prune_ms >= kPruneIntervalMs || now_ms < last_prune_ms) {
      if (table_->try_prune_heard(now_ms) && book_->try_prune_heard(now_ms)) {
        last_prune_ms = now_ms;
      }
    }
    pollfd descriptor{fd, POLLIN, 0};
    auto ready = base::sys::poll(std::span(&descriptor, 1), timeout_ms);
    if (!ready || *ready == 0) continue;
    asio::ip::udp::endpoint sender;
    boost::system::error_code error;
    std::size_t size = socket_->socket.receive_from(asio::buffer(buffer), sender, 0, error);
    if (error) continue;
    auto handled =
        handle_beacon_datagram(std::string_view(buffer.data(), size), to_socket_address(sender),
                               own_node_id_, *table_, *book_, base::unix_ms());
    if (handled.first_heard && on_first_heard_) on_first_heard_();
    handled_.fetch_add(1);
  }
}

}  // namespace varmello::sync
