#pragma once
// A TURN client (RFC 8656) over a UDP socket it does not own: the endpoint's socket carries both
// its QUIC traffic and the exchanges with the TURN server, and hands every datagram from the
// server's address to `receive`. The client allocates a relayed address under the long-term
// credential (the realm and nonce the server gives in its 401, MESSAGE-INTEGRITY on every
// request after it, a stale nonce taken up once), permits peers, binds channels (ChannelData, four
// bytes in front of each relayed datagram, is the hot path; a Send indication carries what goes
// to a peer before its channel is bound), and, once `start_keeping` ran, refreshes the allocation,
// its permissions and its channels before they expire. The allocation's refresh doubles as the
// check that the server still holds it (and keeps a NAT's mapping open): when the server lost it
// (it restarted, or the allocation expired while it could not be reached), the client allocates
// again and makes every permission and channel again, the channels with their old numbers, so
// that the datagrams framed for them go on reaching their peers. Requests are retransmitted
// (RFC 8489: doubling from 250 ms) until an answer or the transaction's bound.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/endpoint_internal.h"
#include "net/stun_message_internal.h"
#include "net/wait_internal.h"

namespace varmello::net::detail {

struct TurnCredentials {
  std::string username;
  std::string password;
};

struct TurnClientOptions {
  SocketAddress server;
  TurnCredentials credentials;
  // The lifetime asked for the allocation; the server may grant less.
  std::chrono::seconds lifetime{600};
  // First retransmission of a request, and the bound on one transaction.
  std::chrono::milliseconds first_retransmit{250};
  std::chrono::milliseconds transaction_timeout{5'000};
  // How often the kept allocation is refreshed at most (sooner when the server grants less than
  // twice this): the refresh also notices an allocation the server lost.
  std::chrono::seconds check_interval{30};
  // Permissions last five minutes and channels ten (RFC 8656); both are renewed well before.
  std::chrono::seconds permission_refresh{240};
  std::chrono::seconds channel_refresh{480};
};

// A datagram a peer sent us through the relay: who sent it (its address as the server saw it)
// and its payload, a view into the datagram given to `receive`.
struct RelayedDatagram {
  SocketAddress peer;
  std::span<const uint8_t> payload;
};

enum class TurnState { idle, allocating, allocated, failed, released };

class TurnClient : public std::enable_shared_from_this<TurnClient> {
 public:
  // Sends one datagram to the server through the caller's socket (from any thread).
  using Sender = std::function<void(std::span<const uint8_t>)>;

  TurnClient(boost::asio::any_io_executor executor, TurnClientOptions options, Sender send);
  ~TurnClient();
  TurnClient(const TurnClient&) = delete;
  TurnClient& operator=(const TurnClient&) = delete;

  const SocketAddress& server() const { return options_.server; }

  // A datagram from the server's address: answers are matched to their requests (nothing is
  // returned), relayed data (ChannelData, Data indications) is returned with its peer. Any
  // thread.
  std::optional<RelayedDatagram> receive(std::span<const uint8_t> datagram);

  // Allocates a relayed UDP address on the server; returns it.
  boost::asio::awaitable<base::Result<SocketAddress>> allocate();
  // Lets datagrams from `peer`'s IP address (any port) through the relay to us.
  boost::asio::awaitable<base::Result<void>> create_permission(const SocketAddress& peer);
  // Binds a channel to `peer` (and permits its IP); returns the channel number. A peer bound
  // already keeps its channel.
  boost::asio::awaitable<base::Result<std::uint16_t>> bind_channel(const SocketAddress& peer);
  // Refreshes the allocation for `lifetime` (zero: releases it).
  boost::asio::awaitable<base::Result<void>> refresh(std::chrono::seconds lifetime);
  // Keeps the allocation, permissions and channels alive until `stop`; false when stopped
  // already (the caller then releases the allocation itself).
  bool start_keeping();
  // Runs (on the keeping's strand) once an allocation the server lost was made again, with its
  // permissions and channels, and the new relayed address. Set before `start_keeping`.
  void set_on_reallocated(std::function<void(const SocketAddress&)> on_reallocated) {
    on_reallocated_ = std::move(on_reallocated);
  }
  // Ends the keeping and releases the allocation (best effort, not awaited).
  void stop();
  // Once stopped: waits until the kept allocation's release was answered or given up (at once
  // when none was kept), or until `bound`. A new allocation from the same socket to the same
  // server waits for it: the server refuses a second allocation on one address pair.
  boost::asio::awaitable<void> wait_released(std::chrono::steady_clock::time_point bound);

  // The channel bound to `peer`, if any (the hot path: one lookup under the mutex).
  std::optional<std::uint16_t> channel_for(const SocketAddress& peer) const;
  // A Send indication carrying `payload` to `peer` (before a channel is bound).
  std::vector<uint8_t> send_indication(const SocketAddress& peer,
                                       std::span<const uint8_t> payload) const;

  TurnState state() const;
  std::optional<SocketAddress> relayed_address() const;
  // Our address as the server sees it.
  std::optional<SocketAddress> mapped_address() const;
  // Why the last exchange failed (empty while all is well).
  std::string last_error() const;
  // Counters for tests and benchmarks.
  std::uint64_t requests_sent() const { return requests_sent_.load(); }
  std::uint64_t refreshes() const { return refreshes_.load(); }
  std::uint64_t permission_refreshes() const { return permission_refreshes_.load(); }
  std::uint64_t reallocations() const { return reallocations_.load(); }

 private:
  struct Pending {
    bool done = false;
    std::vector<uint8_t> answer;
  };
  using Attributes = std::function<void(stun::MessageWriter&)>;
  // One request with the long-term credential: retransmitted until an answer or the bound; a
  // 401 (first contact) or 438 (stale nonce) is answered once with the realm and nonce it gives.
  boost::asio::awaitable<base::Result<std::vector<uint8_t>>> transact(stun::Method method,
                                                                      Attributes attributes);
  boost::asio::awaitable<base::Result<std::vector<uint8_t>>> exchange(const stun::TransactionId& id,
                                                                      std::vector<uint8_t> request);
  boost::asio::awaitable<void> keep();
  // ChannelBind of `channel` to `peer` (a new binding, or the renewal of one).
  boost::asio::awaitable<base::Result<void>> bind_channel_number(SocketAddress peer,
                                                                 std::uint16_t channel);
  // Renews every permission, or every channel, the client holds.
  boost::asio::awaitable<void> renew_permissions();
  boost::asio::awaitable<void> renew_channels();
  // A new allocation in place of one the server no longer knows, with its permissions and
  // channels made again.
  boost::asio::awaitable<void> reallocate();
  void fail(std::string why);

  boost::asio::any_io_executor executor_;
  TurnClientOptions options_;
  Sender send_;
  std::atomic<std::uint64_t> requests_sent_{0};
  std::atomic<std::uint64_t> refreshes_{0};
  std::atomic<std::uint64_t> permission_refreshes_{0};
  std::atomic<std::uint64_t> reallocations_{0};
  std::function<void(const SocketAddress&)> on_reallocated_;

  mutable std::mutex mutex_;
  WaitList waiters_;
  std::map<stun::TransactionId, std::shared_ptr<Pending>> pending_;
  std::string realm_;
  std::string nonce_;
  std::optional<std::array<uint8_t, 16>> key_;
  TurnState state_ = TurnState::idle;
  std::string last_error_;
  std::optional<SocketAddress> relayed_;
  std::optional<SocketAddress> mapped_;
  std::chrono::seconds granted_lifetime_{0};
  std::map<SocketAddress, std::uint16_t> channels_;
  std::map<std::uint16_t, SocketAddress> peers_by_channel_;
  std::uint16_t next_channel_ = stun::kFirstChannel;
  std::set<SocketAddress> permitted_;  // IPs (port 0) to keep permitted
  bool keeping_ = false;
  bool keeping_ended_ = false;
  bool stopped_ = false;
  WaitList stop_waiters_;
};

}  // namespace varmello::net::detail
