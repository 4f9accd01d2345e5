#pragma once
// The QUIC endpoint's relayed path: a TURN allocation kept on the relay the network mode names,
// over the endpoint's own UDP socket. Every datagram from the relay server's address is TURN's
// (answers, ChannelData, Data indications); what a peer sent through the relay is handed on as
// if it came from the peer's address on the relay (its relayed address), so that the
// connections see an ordinary path. Datagrams to an address on the relay's relayed IP leave
// through the allocation: as ChannelData (four bytes in the headroom each datagram of a write
// pass keeps in front of it) once the peer's channel is bound, as a Send indication (a copy)
// before. The allocation permits the relay's own relayed IP, so that any peer allocated on the
// same relay reaches us; QUIC's encryption and the peers' key checks run end to end over it as
// over a direct path, the relay seeing only the two relayed addresses.
//
// The allocation is made in the background after the bind, retried while the relay cannot be
// reached (with a growing gap), and refreshed before it expires; one the server lost is made
// again with its permissions and channels. `on_change` runs when the relayed address appears or
// changes, so that the endpoint publishes its address again.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/endpoint.h"
#include "net/turn_client_internal.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"

namespace varmello::net::detail {

// Bytes kept free in front of every datagram of a write pass: a ChannelData header.
inline constexpr std::size_t kRelayHeadroom = stun::kChannelHeaderSize;

class RelayPath : public std::enable_shared_from_this<RelayPath> {
 public:
  RelayPath(boost::asio::any_io_executor executor, std::shared_ptr<UdpSocket> socket,
            std::string url, RelayCredentials credentials, std::function<void()> on_change);
  RelayPath(const RelayPath&) = delete;
  RelayPath& operator=(const RelayPath&) = delete;

  // Runs when the relayed address appears (set before start).
  void set_on_change(std::function<void()> on_change) { on_change_ = std::move(on_change); }
  // Starts asking for the allocation; with a `predecessor` (the path this one replaces, stopped),
  // once the predecessor's allocation is released: a server refuses a second allocation from
  // one socket, and the two may be one server.
  void start(std::shared_ptr<RelayPath> predecessor = nullptr);
  // Ends the keeping; the allocation is released.
  void stop();
  // Once stopped: waits until the allocation's release was answered or given up, or `bound`.
  boost::asio::awaitable<void> wait_released(std::chrono::steady_clock::time_point bound);
  const std::string& url() const { return url_; }

  const UdpSocket* socket() const { return socket_.get(); }
  // Whether `from` is the relay server: its datagrams are TURN's.
  bool is_server(const RawAddress& from) const;
  // What a peer sent through the relay, from a datagram of the server.
  std::optional<RelayedDatagram> unwrap(std::span<const uint8_t> datagram);
  // Whether a datagram to `to` goes through the relay.
  bool carries(const SocketAddress& to) const;
  bool carries(const RawAddress& to) const;
  const RawAddress& server_raw() const { return server_raw_; }
  // The channel bound to `peer`; none yet asks for one (and the datagram goes as a Send
  // indication meanwhile).
  std::optional<std::uint16_t> channel_for(const SocketAddress& peer);
  std::vector<uint8_t> send_indication(const SocketAddress& peer,
                                       std::span<const uint8_t> payload) const;
  // Sends one datagram to `to` through the relay (a copy: rare sends outside write passes).
  void send(const RawAddress& to, std::span<const uint8_t> bytes);

  // Datagrams of peers carried through the relay, each way.
  void count_sent() { datagrams_sent_.fetch_add(1, std::memory_order_relaxed); }
  void count_received() { datagrams_received_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t datagrams_sent() const { return datagrams_sent_.load(std::memory_order_relaxed); }
  std::uint64_t datagrams_received() const {
    return datagrams_received_.load(std::memory_order_relaxed);
  }

  RelayStatus status() const;
  std::optional<SocketAddress> relayed_address() const;

 private:
  boost::asio::awaitable<void> run(std::shared_ptr<RelayPath> predecessor);
  boost::asio::awaitable<void> bind_channel(SocketAddress peer);
  // Waits `gap` (or until stopped), then doubles it; false once stopped.
  boost::asio::awaitable<bool> wait_retry(std::chrono::seconds& gap);
  // Waits `wait` (or until stopped), then doubles `gap`; false once stopped.
  boost::asio::awaitable<bool> wait_retry(std::chrono::seconds& gap,
                                          std::chrono::milliseconds wait);
  // The TURN client towards `server` (outside the coroutine: g++ 12 mishandles the captures of
  // a lambda made inside one).
  void make_client(const SocketAddress& server);
  void set_state(RelayState state, std::string error);
  bool stopped() const;
  // The allocation was made again (the server lost the old one): its relayed address.
  void reallocated(const SocketAddress& relayed);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<UdpSocket> socket_;
  std::string url_;
  RelayCredentials credentials_;
  std::function<void()> on_change_;
  // Set once, before `ready_`; read without the mutex after it.
  RawAddress server_raw_;
  std::atomic<bool> ready_{false};
  std::atomic<std::uint64_t> datagrams_sent_{0};
  std::atomic<std::uint64_t> datagrams_received_{0};
  std::shared_ptr<TurnClient> client_;

  mutable std::mutex mutex_;
  WaitList stop_waiters_;
  bool stopped_ = false;
  RelayState state_ = RelayState::connecting;
  std::string error_;
  std::optional<SocketAddress> relayed_;
  std::set<SocketAddress> binding_;
};

}  // namespace varmello::net::detail
