#pragma once
// UDP sockets for the QUIC endpoint and the mDNS responder: binding (dual-stack for "[::]"),
// datagrams sent with sendmsg or sendmmsg from any thread (runs of equal-sized datagrams to one
// peer as one segmentation-offload send), non-blocking receives after a readiness wait on the
// io_context (one at a time, or in batches that the kernel may coalesce), and conversion between
// SocketAddress and sockaddr.

#include <sys/socket.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/syscall.h"
#include "net/address.h"

namespace varmello::net::detail {

// A socket address in the form the kernel takes.
struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// `address` for a socket of family `family` (AF_INET or AF_INET6): an IPv6 socket reaches IPv4
// peers through v4-mapped addresses.
RawAddress to_raw(const SocketAddress& address, int family);
// The address a datagram came from; v4-mapped addresses are reported as IPv4.
std::optional<SocketAddress> from_raw(const sockaddr* address, socklen_t length);

struct ReceivedDatagram {
  std::size_t size = 0;
  RawAddress from;
  // Non-zero when the kernel coalesced several datagrams of one sender (UDP GRO): the buffer
  // holds datagrams of this size back to back, the last one possibly shorter.
  std::size_t segment_size = 0;
};

// One datagram of a batch: where to, and its bytes (both the caller's).
struct OutgoingDatagram {
  const RawAddress* to = nullptr;
  std::span<const uint8_t> bytes;
};

struct UdpSocketOptions {
  // Join this multicast group (IPv4) on every interface, and let others bind the same port.
  std::optional<SocketAddress> multicast_group;
  // Ask for socket buffers this large (forced when the process may).
  int buffer_bytes = 8 << 20;
  // Let the kernel coalesce datagrams of one sender on receive (UDP GRO, where it has it). Such
  // a socket is read with try_receive_batch only, which reports the datagrams' boundaries.
  bool coalesce_receives = false;
};

class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
 public:
  static base::Result<std::shared_ptr<UdpSocket>> bind(boost::asio::any_io_executor executor,
                                                       const SocketAddress& address,
                                                       const UdpSocketOptions& options = {});
  ~UdpSocket();

  // The bound address, port filled in.
  const SocketAddress& local_address() const { return local_; }
  int family() const { return family_; }
  // Whether a datagram to `address` can leave through this socket.
  bool can_reach(const SocketAddress& address) const;
  // The MTU of the route the kernel takes to `to` from this socket's network namespace (65536 for
  // any address of this machine, which goes through the loopback interface); none when it has no
  // route there. Asked through a socket of our own that is connected to `to` and never sends:
  // a few system calls, so callers ask once per connection. Safe from any thread.
  std::optional<std::size_t> route_mtu(const RawAddress& to) const;

  // One datagram. A full send buffer drops it (QUIC retransmits what is lost), so this never
  // waits. Safe from any thread.
  base::Result<void> send(const RawAddress& to, std::span<const uint8_t> bytes);
  // Several datagrams, in order, in as few system calls as the kernel allows (sendmmsg). A run
  // of consecutive datagrams to one address and of one size (the last may be shorter) leaves as
  // one message the kernel cuts into those datagrams (UDP_SEGMENT); where the socket refuses
  // that (EIO: no checksum offload; EINVAL: no support, or a segment larger than the path takes)
  // the run is sent datagram by datagram, and the socket remembers it. The datagrams on the wire
  // are the same either way. As with send, what a full buffer refuses is dropped; a datagram
  // (or run) the kernel refuses for another reason is skipped and the rest still go. The error
  // is the first such refusal.
  base::Result<void> send_all(std::span<const OutgoingDatagram> datagrams);
  // Whether runs still leave as segmented sends, and how many such sends went out.
  bool segmentation_enabled() const { return max_segment_.load(std::memory_order_relaxed) > 0; }
  std::uint64_t segmented_sends() const { return segmented_sends_.load(std::memory_order_relaxed); }
  // The largest datagram send_all was given.
  std::size_t largest_datagram() const { return largest_datagram_.load(std::memory_order_relaxed); }
  // The bytes of the datagrams try_receive_batch kept (UDP payloads; dropped ones left out).
  std::uint64_t bytes_received() const { return bytes_received_.load(std::memory_order_relaxed); }
  // Test hook: the next segmented send fails as on a device without checksum offload (EIO).
  void refuse_segmentation_for_testing() { refuse_segmentation_ = true; }
  // Sends to a multicast group through the interface with `interface_address` (IPv4).
  base::Result<void> send_multicast(const SocketAddress& group,
                                    const SocketAddress& interface_address,
                                    std::span<const uint8_t> bytes);
  // One datagram if one is waiting; none otherwise. A datagram of size 0 was dropped (oversized,
  // or the socket is muted): keep reading.
  base::Result<std::optional<ReceivedDatagram>> try_receive(std::span<uint8_t> buffer);
  // Up to buffers.size() (at most kMaxReceiveBatch) waiting datagrams in one system call
  // (recvmmsg), the i-th into buffers[i] and described by received[i]; returns how many (0 when
  // none is waiting). As with try_receive, one of size 0 was dropped.
  static constexpr std::size_t kMaxReceiveBatch = 32;
  base::Result<std::size_t> try_receive_batch(std::span<const std::span<uint8_t>> buffers,
                                              std::span<ReceivedDatagram> received);
  // The strand on which the one receive loop of this socket runs.
  const boost::asio::any_io_executor& strand() const { return strand_; }
  // Waits until a datagram can be read; false once the socket is closed. Only from a coroutine
  // running on strand().
  boost::asio::awaitable<bool> wait_readable();
  // Ends a pending wait and closes the socket (posted to the strand; safe from any thread).
  void close();

  // A muted socket drops every datagram in both directions, as if the machine had left the
  // network without a word (tests of idle time-outs).
  void mute() { muted_ = true; }
  bool muted() const { return muted_; }

 private:
  UdpSocket(boost::asio::any_io_executor strand, int family);
  // The socket refused a segmented send of `segment`-byte datagrams with `code`.
  void refuse_segments(int code, std::size_t segment);
  // send() with descriptor_mutex_ held shared.
  base::Result<void> send_locked(const RawAddress& to, std::span<const uint8_t> bytes);
  boost::asio::any_io_executor strand_;
  boost::asio::ip::udp::socket socket_;
  // Sends run on any thread while close() runs on the strand: each send holds this shared for
  // its system call and close holds it alone, so that no send reads the descriptor while it is
  // being closed, or uses its number after the kernel may have given it to another file.
  mutable std::shared_mutex descriptor_mutex_;
  // Set before close() waits for the mutex: sends that come later fail at once instead of
  // taking it shared, so that a steady stream of sends cannot keep the close waiting.
  std::atomic<bool> closing_ = false;
  int family_;
  SocketAddress local_;
  std::atomic<bool> muted_ = false;
  // Runs of datagrams larger than this are sent one by one (0: no segmented sends at all).
  std::atomic<std::size_t> max_segment_ = SIZE_MAX;
  std::atomic<std::uint64_t> segmented_sends_ = 0;
  std::atomic<std::size_t> largest_datagram_ = 0;
  std::atomic<std::uint64_t> bytes_received_ = 0;
  std::atomic<bool> refuse_segmentation_ = false;
  // Opened where the socket was bound, so that its routes are those of the socket's namespace
  // whichever thread asks.
  base::UniqueFd route_probe_;
  mutable std::mutex route_probe_mutex_;
};

// The addresses of the machine's interfaces that are up (loopback included), IPv4 and IPv6.
std::vector<SocketAddress> interface_addresses();
// The IPv4 addresses of the interfaces that are up, carry multicast and are not loopback.
std::vector<SocketAddress> multicast_interfaces();

}  // namespace varmello::net::detail
