#pragma once
// What an endpoint implementation (QUIC, in-memory) provides behind the public handles of
// net/endpoint.h, and the small helpers the implementations share.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/endpoint.h"
#include "net/node_id.h"

namespace varmello::net::detail {

using Clock = std::chrono::steady_clock;

// Both halves of one bidirectional stream.
class StreamImpl {
 public:
  virtual ~StreamImpl() = default;
  virtual std::uint64_t id() const = 0;
  virtual boost::asio::awaitable<base::Result<void>> write_all(std::span<const uint8_t> bytes) = 0;
  virtual base::Result<void> finish() = 0;
  virtual void reset(std::uint64_t code) = 0;
  virtual boost::asio::awaitable<base::Result<std::size_t>> read_some(std::span<uint8_t> bytes) = 0;
  // Fills `bytes`; returns how many it holds, fewer only when the stream ended first. By default
  // read_some until full; an implementation may wait for the whole amount instead.
  virtual boost::asio::awaitable<base::Result<std::size_t>> read_fill(std::span<uint8_t> bytes);
  virtual void stop(std::uint64_t code) = 0;
};

class ConnectionImpl {
 public:
  virtual ~ConnectionImpl() = default;
  virtual NodeId remote_node_id() const = 0;
  virtual std::string alpn() const = 0;
  virtual std::optional<SocketAddress> remote_address() const = 0;
  virtual boost::asio::awaitable<base::Result<std::shared_ptr<StreamImpl>>> open_bi() = 0;
  virtual boost::asio::awaitable<base::Result<std::shared_ptr<StreamImpl>>> accept_bi() = 0;
  virtual void close(std::uint64_t code, std::string_view reason) = 0;
  virtual std::optional<CloseReason> close_reason() const = 0;
  virtual boost::asio::awaitable<CloseReason> closed() = 0;
  virtual std::vector<PathInfo> paths() const = 0;
  virtual std::optional<std::uint64_t> selected_path_id() const = 0;
  // Every handle and stream of the connection is gone: deliver what is pending, then close.
  virtual void release() = 0;
  // The dial that made this connection knew these addresses of the peer too: a connection that
  // runs over a relay moves to one of them once it answers.
  virtual void offer_direct_paths(std::vector<SocketAddress>) {}
};

// Ends the attempts of a dial that another attempt has won (or that was abandoned).
class DialAbort {
 public:
  // Runs `action` on abort(); at once when abort() already happened.
  void on_abort(std::function<void()> action);
  void abort();
  bool aborted() const;

 private:
  mutable std::mutex mutex_;
  bool aborted_ = false;
  std::vector<std::function<void()>> actions_;
};

class EndpointImpl {
 public:
  virtual ~EndpointImpl() = default;
  virtual NodeId node_id() const = 0;
  virtual std::vector<std::string> alpns() const = 0;
  virtual RelayConfig relay() const = 0;
  virtual RelayStatus relay_status() const { return {}; }
  virtual void set_relay(RelayConfig relay, RelayCredentials credentials) = 0;
  virtual std::vector<SocketAddress> bound_sockets() const = 0;
  virtual std::vector<SocketAddress> direct_addresses() const = 0;
  // One dial to one address, ended by `deadline` or by `abort`.
  virtual boost::asio::awaitable<base::Result<std::shared_ptr<ConnectionImpl>>> connect_to(
      NodeId node_id, SocketAddress address, std::string alpn, Clock::time_point deadline,
      std::shared_ptr<DialAbort> abort) = 0;
  virtual boost::asio::awaitable<base::Result<std::shared_ptr<ConnectionImpl>>> accept() = 0;
  virtual bool is_online() const = 0;
  virtual boost::asio::awaitable<bool> wait_online(std::chrono::milliseconds bound) = 0;
  virtual boost::asio::awaitable<void> close() = 0;
  virtual bool is_closed() const = 0;
  // Every handle is gone: close without waiting.
  virtual void release() = 0;
  // The network mode may have changed: whatever the endpoint keeps of it is asked again now.
  virtual void network_mode_changed() {}

  // Our dial address: node id, relay and the direct (and relayed) addresses.
  EndpointAddress own_address() const;
  // Asks every address service to publish our address again (it changed).
  void republish();
  // Publishes our address to one service. Publishing is serialised with `republish`, each taking
  // the address as it stands under the lock, so that an older address can never be published
  // after a newer one (a relayed address granted while a service is being added is not lost).
  void publish_to(const std::shared_ptr<Discovery>& service);

  void add_discovery(std::shared_ptr<Discovery> discovery);
  // Swaps the whole list; the old one is handed back (and dropped by the caller, off the lock).
  std::vector<std::shared_ptr<Discovery>> replace_discovery(
      std::vector<std::shared_ptr<Discovery>> discovery);
  std::vector<std::shared_ptr<Discovery>> discovery() const;

 private:
  mutable std::mutex discovery_mutex_;
  std::vector<std::shared_ptr<Discovery>> discovery_;
  std::mutex publish_mutex_;
};

struct EndpointHold {
  explicit EndpointHold(std::shared_ptr<EndpointImpl> impl) : impl(std::move(impl)) {}
  ~EndpointHold() { impl->release(); }
  EndpointHold(const EndpointHold&) = delete;
  EndpointHold& operator=(const EndpointHold&) = delete;
  std::shared_ptr<EndpointImpl> impl;
};

struct ConnectionHold {
  explicit ConnectionHold(std::shared_ptr<ConnectionImpl> impl) : impl(std::move(impl)) {}
  ~ConnectionHold() { impl->release(); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;
  std::shared_ptr<ConnectionImpl> impl;
};

// A stream half keeps its connection open; dropping it finishes (send) or stops (receive) it.
struct SendHalf {
  SendHalf() = default;
  SendHalf(const SendHalf&) = delete;
  SendHalf& operator=(const SendHalf&) = delete;
  std::shared_ptr<StreamImpl> stream;
  std::shared_ptr<ConnectionHold> connection;
  ~SendHalf() {
    if (stream) (void)stream->finish();
  }
};

struct RecvHalf {
  RecvHalf() = default;
  RecvHalf(const RecvHalf&) = delete;
  RecvHalf& operator=(const RecvHalf&) = delete;
  std::shared_ptr<StreamImpl> stream;
  std::shared_ptr<ConnectionHold> connection;
  bool at_end = false;  // read_some returned 0: nothing to stop
  ~RecvHalf() {
    if (stream && !at_end) stream->stop(0);
  }
};

Endpoint make_endpoint(std::shared_ptr<EndpointImpl> impl);

// Stream and connection errors, worded once for both implementations.
base::Error connection_lost_error(const CloseReason& reason);
base::Error stream_reset_error(std::uint64_t code);
// QUIC does not tell the sender the code of the peer's STOP_SENDING.
base::Error stream_stopped_error(std::optional<std::uint64_t> code);
base::Error stream_finished_error();

}  // namespace varmello::net::detail
