#pragma once
// What the parts of the QUIC endpoint share: the sizes they agree on, ngtcp2's clock and
// connection ids, and the hand-offs between the socket loops and the connections' strands.
//
// The endpoint is built from these parts:
// - `quic_endpoint_internal.h`, `endpoint_quic.cc`: the endpoint (its sockets, its tables of
//   connections and connection ids, the accept queue, shutdown, `Endpoint::bind`);
// - `quic_datagrams.cc`: datagram I/O (the receive loops, routing a datagram to its connection,
//   stateless resets, a connection's write passes, its paths and connection ids);
// - `quic_handshake.cc`: handshakes and incoming limits (admission, Retry, refusals, the TLS
//   side, dialling and accepting, the handshake's time-outs);
// - `quic_connection_internal.h`, `quic_connection.cc`: connection life (timers, closing,
//   draining, termination, release and linger, what a connection reports);
// - `quic_stream_internal.h`, `quic_streams.cc`: streams and flow control (reads, writes,
//   credit given back, the work the application leaves for the strand);
// - `quic_packet_protection_internal.h`, `quic_packet_protection.cc`: the protection of a write
//   pass's short-header packets, applied by the task that sends the pass.

#include <ngtcp2/ngtcp2.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "crypto/random.h"
#include "net/endpoint_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net::detail::quic {

namespace asio = boost::asio;
using base::Error;
using base::Result;

// Our connection ids are all this long, so that short-header packets can be routed by their
// first bytes.
constexpr std::size_t kCidLength = 18;
// Datagrams on loopback paths: the loopback interface carries 64 KiB, and fewer, larger
// packets cost far less per byte. Other paths use ngtcp2's default size with path MTU discovery.
constexpr std::size_t kLoopbackPayloadSize = 65000;
constexpr std::size_t kMaxPayloadSize = 65527;
constexpr std::size_t kHandshakePayloadSize = 1452;
// How often a connection that runs over a relay tries a direct path to its peer.
constexpr std::chrono::milliseconds kDirectPathProbeInterval{1000};
// Room for one datagram, and one byte more to tell an oversized one.
constexpr std::size_t kDatagramBufferSize = kMaxPayloadSize + 1;

inline ngtcp2_tstamp timestamp() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

inline Clock::time_point time_point_of(ngtcp2_tstamp value) {
  if (value == UINT64_MAX) return Clock::time_point::max();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(value))));
}

inline std::string cid_key(const uint8_t* data, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(data), length);
}

inline ngtcp2_cid random_cid() {
  ngtcp2_cid cid;
  cid.datalen = kCidLength;
  crypto::random_bytes({cid.data, kCidLength});
  return cid;
}

inline std::string quic_error_text(int code) { return ngtcp2_strerror(code); }

inline ngtcp2_path path_of(const RawAddress& local, const RawAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(local.get());
  path.local.addrlen = local.length;
  path.remote.addr = const_cast<sockaddr*>(remote.get());
  path.remote.addrlen = remote.length;
  return path;
}

// How many connection and stream objects of one endpoint exist (handles, lingering and closing
// ones included): a closed connection whose last handle is gone must not stay among them.
struct LiveObjects {
  std::atomic<std::size_t> connections = 0;
  std::atomic<std::size_t> streams = 0;
};

// Which of the endpoint's counts of incoming connections a connection holds.
enum class Admission { none, handshake, established };

// Items handed from any thread to one task that handles them in order: the first item after an
// idle spell asks the caller to start the task, which takes batches until none is left.
template <class Item>
class HandOff {
 public:
  // Queues `item`; true when the caller must start the task.
  bool push(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (running_) return false;
    running_ = true;
    return true;
  }
  // Moves every waiting item into `batch` (cleared first); false when there was none, and the
  // task then ends.
  bool take(std::vector<Item>& batch) {
    batch.clear();
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
      running_ = false;
      return false;
    }
    batch.swap(items_);
    return true;
  }
  // Calls `visit` on every waiting item, in order (while no batch can be taken).
  template <class Visit>
  void for_each(Visit visit) {
    std::lock_guard lock(mutex_);
    for (auto& item : items_) visit(item);
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
  bool running_ = false;
};

// Buffers for datagrams on their way between a connection's strand and a socket (received ones
// from the receive loop, sent ones to the sender), kept for reuse.
class DatagramBuffers {
 public:
  std::unique_ptr<uint8_t[]> get() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique_for_overwrite<uint8_t[]>(kDatagramBufferSize);
  }
  void put(std::unique_ptr<uint8_t[]> buffer) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kMaxKept) free_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kMaxKept = 64;
  std::mutex mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> free_;
};

}  // namespace varmello::net::detail::quic
