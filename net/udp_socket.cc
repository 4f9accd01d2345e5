/*
 * Opens, drives and closes one non-blocking UDP descriptor for coroutine code, and translates
 * between SocketAddress and the kernel's sockaddr forms. A reader waits on the strand in
 * wait_readable, then drains the socket with try_receive or try_receive_batch until nothing is
 * waiting; sends go straight to the kernel and drop datagrams rather than wait for room. Sends and
 * receives hold descriptor_mutex_ shared while close takes it exclusively, so the descriptor
 * cannot be closed and its number reused in the middle of a system call. Batched sends group
 * equal-sized datagrams into segmented messages and fall back when the kernel refuses them. A
 * muted socket reports its sends as successful and discards what it reads.
 */
#include "net/udp_socket_internal.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/udp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <shared_mutex>

#include "base/log.h"
#include "base/syscall.h"

namespace varmello::net::detail {

namespace asio = boost::asio;
using base::Error;
using base::Result;

// Builds the form a socket of `family` needs, which need not be the address's own family: an IPv6
// socket reaches IPv4 peers only through v4-mapped addresses. An IPv6 address yields a
// sockaddr_in6 even for AF_INET, which such a socket cannot send to; can_reach tells the two cases
// apart beforehand.
RawAddress to_raw(const SocketAddress& address, int family) {
  RawAddress raw;
  auto bytes = address.address_bytes();
  if (family == AF_INET && address.is_ipv4()) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&raw.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port());
    std::memcpy(&v4->sin_addr, bytes.data(), 4);
    raw.length = sizeof(sockaddr_in);
    return raw;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&raw.storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(address.port());
  if (address.is_ipv4()) {
    uint8_t* target = reinterpret_cast<uint8_t*>(&v6->sin6_addr);
    target[10] = 0xff;
    target[11] = 0xff;
    std::memcpy(target + 12, bytes.data(), 4);
  } else {
    std::memcpy(&v6->sin6_addr, bytes.data(), 16);
    v6->sin6_scope_id = address.scope_id();
  }
  raw.length = sizeof(sockaddr_in6);
  return raw;
}

// The inverse of to_raw. The length is checked against the family before the cast, so a truncated
// address gives nullopt, as does a family other than IPv4 or IPv6.
std::optional<SocketAddress> from_raw(const sockaddr* address, socklen_t length) {
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &v4->sin_addr, 4);
    return SocketAddress::ipv4(bytes, ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &v6->sin6_addr, 16);
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // A v4-mapped sender becomes a plain IPv4 address again, so a peer has the same SocketAddress
    // whether an IPv4 or a dual-stack socket heard it. Without this, comparisons and map lookups
    // by address would miss.
    if (std::memcmp(bytes.data(), kMapped, 12) == 0) {
      return SocketAddress::ipv4({bytes[12], bytes[13], bytes[14], bytes[15]},
                                 ntohs(v6->sin6_port));
    }
    return SocketAddress::ipv6(bytes, ntohs(v6->sin6_port), v6->sin6_scope_id);
  }
  return std::nullopt;
}

UdpSocket::UdpSocket(asio::any_io_executor strand, int family)
    : strand_(strand), socket_(strand), family_(family) {}

// The error_code overload keeps a failing close from throwing out of the destructor.
UdpSocket::~UdpSocket() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

namespace {

Result<void> set_option(int fd, int level, int name, int value, std::string_view what) {
  auto rv = base::sys::check_system_call(what, ::setsockopt(fd, level, name, &value, sizeof value));
  if (!rv) return rv.error();
  return base::ok();
}

// Best effort: when both attempts fail the socket keeps the kernel's default buffer size, and bind
// goes on.
void set_buffer(int fd, int forced, int plain, int bytes) {
  // Forcing needs CAP_NET_ADMIN; otherwise the kernel caps the request at its maximum.
  if (!set_option(fd, SOL_SOCKET, forced, bytes, "setsockopt")) {
    (void)set_option(fd, SOL_SOCKET, plain, bytes, "setsockopt");
  }
}

}  // namespace

// Until the last step the descriptor belongs to `fd`, so each early return closes it. The
// IPV6_V6ONLY and address reuse options have to come before ::bind, because they decide how the
// port may be shared.
Result<std::shared_ptr<UdpSocket>> UdpSocket::bind(asio::any_io_executor executor,
                                                   const SocketAddress& address,
                                                   const UdpSocketOptions& options) {
  int family = address.is_ipv4() ? AF_INET : AF_INET6;
  auto fd_value = base::sys::check_system_call(
      "socket", ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_value) {
    return Error::io("cannot open a UDP socket for " + address.to_string())
        .with_cause(fd_value.error());
  }
  base::UniqueFd fd(static_cast<int>(*fd_value));
  if (family == AF_INET6) {
    // "[::]" takes IPv4 as well (v4-mapped); a specific IPv6 address only IPv6.
    TRY(set_option(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, address.is_unspecified() ? 0 : 1,
                   "setsockopt IPV6_V6ONLY"));
  }
  // Several sockets on one host can then listen on the same multicast port; Linux wants
  // SO_REUSEPORT set on each of them before it binds.
  if (options.multicast_group) {
    TRY(set_option(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt SO_REUSEADDR"));
    TRY(set_option(fd.get(), SOL_SOCKET, SO_REUSEPORT, 1, "setsockopt SO_REUSEPORT"));
  }
  set_buffer(fd.get(), SO_RCVBUFFORCE, SO_RCVBUF, options.buffer_bytes);
  set_buffer(fd.get(), SO_SNDBUFFORCE, SO_SNDBUF, options.buffer_bytes);
  // Without it (an old kernel) datagrams simply arrive one by one.
  if (options.coalesce_receives) (void)set_option(fd.get(), SOL_UDP, UDP_GRO, 1, "setsockopt");
  RawAddress raw = to_raw(address, family);
  if (auto bound = base::sys::check_system_call("bind", ::bind(fd.get(), raw.get(), raw.length));
      !bound) {
    return Error::io("cannot bind UDP " + address.to_string()).with_cause(bound.error());
  }
  // Port 0 lets the kernel choose, so the address is read back: local_ then holds the real port
  // rather than the one asked for.
  RawAddress local;
  local.length = sizeof local.storage;
  TRY(base::sys::check_system_call("getsockname",
                                   ::getsockname(fd.get(), local.get(), &local.length)));

  auto strand = asio::make_strand(executor);
  std::shared_ptr<UdpSocket> socket(new UdpSocket(strand, family));
  // Without it (no descriptor left) every route counts as unknown: path-sized datagrams.
  socket->route_probe_ = base::UniqueFd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  socket->local_ = from_raw(local.get(), local.length).value_or(address);
  if (options.multicast_group) {
    // The copy takes four bytes, so the group has to be an IPv4 address. With imr_ifindex at zero
    // the kernel picks the interface by imr_address, which the loop fills in.
    ip_mreqn request{};
    std::memcpy(&request.imr_multiaddr, options.multicast_group->address_bytes().data(), 4);
    request.imr_ifindex = 0;
    // Join on every interface that can carry multicast; one success is enough.
    bool joined = false;
    // Failures of single interfaces are expected and skipped. An interface with two IPv4 addresses
    // comes up twice, for instance, and its second join is refused because the membership exists
    // already.
    for (const auto& interface : multicast_interfaces()) {
      std::memcpy(&request.imr_address, interface.address_bytes().data(), 4);
      if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
        joined = true;
      }
    }
    if (!joined) return Error::io("cannot join the multicast group on any interface");
    // Loopback lets other sockets on this host hear what this one sends to the group.
    TRY(set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, 1, "setsockopt IP_MULTICAST_LOOP"));
    TRY(set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, 255, "setsockopt IP_MULTICAST_TTL"));
  }
  boost::system::error_code error;
  // Ownership passes to the asio socket only when assign succeeds, hence the release after the
  // error check. Releasing earlier would leak the descriptor on failure; not releasing would have
  // both owners close it.
  socket->socket_.assign(family == AF_INET ? asio::ip::udp::v4() : asio::ip::udp::v6(), fd.get(),
                         error);
  if (error) return Error::io("cannot register the UDP socket: " + error.message());
  fd.release();
  return socket;
}

// Mirrors the IPV6_V6ONLY choice in bind: an IPv6 socket takes IPv4 peers only when it was bound
// to the unspecified address, and an IPv4 socket takes nothing else.
bool UdpSocket::can_reach(const SocketAddress& address) const {
  if (family_ == AF_INET) return address.is_ipv4();
  return !address.is_ipv4() || local_.is_unspecified();
}

// Asks a separate probe socket, since connecting the real one would tie it to a single peer. The
// mutex keeps connect and getsockopt together; otherwise another thread could reconnect the probe
// in between and this call would return the MTU of the wrong route. `to` must be in the socket's
// own family, as to_raw makes it.
std::optional<std::size_t> UdpSocket::route_mtu(const RawAddress& to) const {
  std::lock_guard lock(route_probe_mutex_);
  int fd = route_probe_.get();
  if (fd < 0) return std::nullopt;
  // Connecting a UDP socket only looks its route up; nothing is sent.
  if (::connect(fd, to.get(), to.length) != 0) return std::nullopt;
  int mtu = 0;
  socklen_t length = sizeof mtu;
  int rv = family_ == AF_INET ? ::getsockopt(fd, IPPROTO_IP, IP_MTU, &mtu, &length)
                              : ::getsockopt(fd, IPPROTO_IPV6, IPV6_MTU, &mtu, &length);
  if (rv != 0 || mtu <= 0) return std::nullopt;
  return static_cast<std::size_t>(mtu);
}

Result<void> UdpSocket::send(const RawAddress& to, std::span<const uint8_t> bytes) {
  if (muted_) return base::ok();
  // Checked before the lock so that new senders fail at once and do not hold up a close waiting
  // for exclusive access.
  if (closing_) return base::system_error("sendmsg", EBADF);
  std::shared_lock lock(descriptor_mutex_);
  return send_locked(to, bytes);
}

// The caller holds descriptor_mutex_ already. This is separate from send so that send_multicast
// can use it under its own lock, as one thread must not take the mutex twice.
Result<void> UdpSocket::send_locked(const RawAddress& to, std::span<const uint8_t> bytes) {
  if (muted_) return base::ok();
  iovec vector{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(to.get());
  message.msg_namelen = to.length;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  auto sent = base::sys::check_system_call(
      "sendmsg", ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL));
  // A full send buffer counts as success: the datagram is lost, as UDP allows, and the caller does
  // not see an error.
  if (!sent && !base::sys::is_would_block(sent.error())) return sent.error();
  return base::ok();
}

namespace {

// What one segmented send may carry: the kernel's limit of segments, and the bytes of one UDP
// datagram (with room for the headers).
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxSegmentedBytes = 65000;
// Every path QUIC runs on carries datagrams this large: a refusal of segments this size or
// smaller means the socket takes no segmented sends at all.
constexpr std::size_t kMinPathDatagram = 1200;

// Compares raw bytes, so two spellings of one destination may count as different. That only splits
// a run into more messages and does not misdirect a datagram.
bool same_destination(const RawAddress& a, const RawAddress& b) {
  return a.length == b.length && std::memcmp(&a.storage, &b.storage, a.length) == 0;
}

// The end of the run that starts at datagrams[first]: the datagrams after it to the same
// address and of the same size, and one shorter one that ends it.
std::size_t run_end(std::span<const OutgoingDatagram> datagrams, std::size_t first,
                    std::size_t max_segment) {
  // Sizes 1200, 1200, 500, 1200 to one address give first + 3: the 500 ends the run and the last
  // datagram starts another. With 1200-byte datagrams the byte limit acts before the segment
  // limit: 54 make 64800, and a 55th would make 66000, above 65000.
  std::size_t size = datagrams[first].bytes.size();
  std::size_t end = first + 1;
  // An empty datagram, or one above the segment limit, travels alone. A limit of zero therefore
  // turns grouping off altogether.
  if (size == 0 || size > max_segment) return end;
  std::size_t total = size;
  while (end < datagrams.size() && end - first < kMaxSegments) {
    const auto& next = datagrams[end];
    std::size_t next_size = next.bytes.size();
    if (next_size == 0 || next_size > size || total + next_size > kMaxSegmentedBytes ||
        !same_destination(*next.to, *datagrams[first].to)) {
      break;
    }
    total += next_size;
    ++end;
    // The kernel cuts the joined bytes at fixed intervals, so only the last segment may be short;
    // anything appended after it would be cut at the wrong place.
    if (next_size < size) break;
  }
  return end;
}

}  // namespace

// Lowers the segment limit after a refusal. EINVAL for 1400-byte segments sets it to 1399, so
// smaller sizes are still grouped; EINVAL at 1200 or below, or any other code, sets it to 0. The
// new limit is below the refused size, which is what lets the retry in send_all make progress.
void UdpSocket::refuse_segments(int code, std::size_t segment) {
  std::size_t limit = code == EINVAL && segment > kMinPathDatagram ? segment - 1 : 0;
  std::size_t current = max_segment_.load(std::memory_order_relaxed);
  // The limit only goes down: if another thread stored a lower one meanwhile, the failed exchange
  // reloads `current` and the loop ends.
  while (limit < current && !max_segment_.compare_exchange_weak(current, limit)) {
  }
  base::log_debug("udp: segmented sends refused", {{"error", std::string(std::strerror(code))},
                                                   {"segment", std::to_string(segment)}});
}

// Sends the datagrams in order, in rounds of up to 64 messages. A failing message does not stop
// those after it; the first such error is returned at the end. A full buffer ends the call early
// and is not itself reported.
Result<void> UdpSocket::send_all(std::span<const OutgoingDatagram> datagrams) {
  if (muted_ || datagrams.empty()) return base::ok();
  if (closing_) return base::system_error("sendmmsg", EBADF);
  std::shared_lock lock(descriptor_mutex_);
  std::size_t largest = 0;
  for (const auto& datagram : datagrams) largest = std::max(largest, datagram.bytes.size());
  std::size_t known = largest_datagram_.load(std::memory_order_relaxed);
  // Raises the recorded maximum without a lock; a concurrent sender's larger value is kept.
  while (largest > known && !largest_datagram_.compare_exchange_weak(known, largest)) {
  }
  // Up to this many messages (and datagrams) per call; a write pass rarely has more.
  constexpr std::size_t kPerCall = 64;
  constexpr std::size_t kVectors = 512;
  std::array<mmsghdr, kPerCall> messages;
  std::array<iovec, kVectors> vectors;
  // The segment size of each message's control message.
  alignas(cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(uint16_t))>, kPerCall> controls;
  // starts[i]: the first datagram of message i; starts[count]: the one after the last.
  std::array<std::size_t, kPerCall + 1> starts;
  std::optional<Error> first_error;
  std::size_t next = 0;
  while (next < datagrams.size()) {
    // Read again each round, because a refusal in the previous one may have lowered it.
    std::size_t max_segment = max_segment_.load(std::memory_order_relaxed);
    std::size_t count = 0;
    std::size_t used = 0;
    std::size_t cursor = next;
    while (count < kPerCall && cursor < datagrams.size()) {
      std::size_t end = run_end(datagrams, cursor, max_segment);
      // A run has at most 64 datagrams, so this can only trigger once more than 448 vectors are in
      // use. The round thus holds at least one message, and starts[1] below is valid.
      if (used + (end - cursor) > kVectors) break;
      auto& header = messages[count].msg_hdr;
      messages[count] = {};
      header.msg_name = const_cast<sockaddr*>(datagrams[cursor].to->get());
      header.msg_namelen = datagrams[cursor].to->length;
      header.msg_iov = &vectors[used];
      header.msg_iovlen = end - cursor;
      for (std::size_t i = cursor; i < end; ++i) {
        vectors[used++] = {const_cast<uint8_t*>(datagrams[i].bytes.data()),
                           datagrams[i].bytes.size()};
      }
      // Only a run of two or more carries UDP_SEGMENT; a single datagram goes out as an ordinary
      // send.
      if (end - cursor > 1) {
        header.msg_control = controls[count].data();
        header.msg_controllen = controls[count].size();
        cmsghdr* control = CMSG_FIRSTHDR(&header);
        control->cmsg_level = SOL_UDP;
        control->cmsg_type = UDP_SEGMENT;
        control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        // Fits 16 bits, because a run of more than one datagram stays within kMaxSegmentedBytes.
        auto segment = static_cast<uint16_t>(datagrams[cursor].bytes.size());
        std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
      }
      starts[count++] = cursor;
      cursor = end;
    }
    starts[count] = cursor;
    // Looks at the first message alone: sendmmsg returns an error only when that one fails. If a
    // later one fails, the call returns how many went before it, and the failing message comes
    // first in the next round.
    bool segmented = starts[1] - starts[0] > 1;
    if (refuse_segmentation_ && !segmented) {
      // The refusal the test hook asks for comes at the first segmented message, as the
      // kernel's would: the messages before it go first.
      for (std::size_t i = 1; i < count; ++i) {
        if (starts[i + 1] - starts[i] > 1) {
          count = i;
          break;
        }
      }
    }
    Result<long> sent = 0L;
    // The exchange uses the hook up, so the refusal happens once even when several threads send.
    if (segmented && refuse_segmentation_.exchange(false)) {
      sent = base::system_error("sendmmsg", EIO);
    } else {
      sent = base::sys::check_system_call(
          "sendmmsg", ::sendmmsg(socket_.native_handle(), messages.data(),
                                 static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL));
    }
    if (!sent) {
      // The first message was refused: a full buffer drops the rest of the batch, a refused
      // segmented send goes again datagram by datagram, anything else drops only this message.
      if (base::sys::is_would_block(sent.error())) break;
      std::optional<int> code = base::os_error_code(sent.error());
      if (segmented && (code == EIO || code == EINVAL)) {
        // `next` stays where it is, so the same datagrams are grouped again under the lower limit.
        // After EINVAL at 1400 the limit is 1399, and each 1400-byte datagram now forms a message
        // of its own.
        refuse_segments(*code, datagrams[next].bytes.size());
        continue;
      }
      if (!first_error) first_error = sent.error();
      next = starts[1];
      continue;
    }
    for (long i = 0; i < *sent; ++i) {
      if (starts[i + 1] - starts[i] > 1) segmented_sends_.fetch_add(1, std::memory_order_relaxed);
    }
    // Turns a count of messages into a datagram index. With runs of 3, 1 and 2 datagrams from
    // index 0, starts is 0, 3, 4, 6; if two messages were sent, the next round begins at datagram
    // 4.
    next = starts[static_cast<std::size_t>(*sent)];
  }
  if (first_error) return *first_error;
  return base::ok();
}

// IPv4 only, as the four-byte copy shows. The outgoing interface is a setting of the socket, not
// of a single message, so it is set before each send and stays in force afterwards.
Result<void> UdpSocket::send_multicast(const SocketAddress& group,
                                       const SocketAddress& interface_address,
                                       std::span<const uint8_t> bytes) {
  in_addr interface {};
  std::memcpy(&interface, interface_address.address_bytes().data(), 4);
  if (closing_) return base::system_error("setsockopt IP_MULTICAST_IF", EBADF);
  std::shared_lock lock(descriptor_mutex_);
  TRY(base::sys::check_system_call("setsockopt IP_MULTICAST_IF",
                                   ::setsockopt(socket_.native_handle(), IPPROTO_IP,
                                                IP_MULTICAST_IF, &interface, sizeof interface)));
  return send_locked(to_raw(group, family_), bytes);
}

// Returns an empty optional when nothing is waiting, and an error for other failures. A dropped
// datagram comes back as a default ReceivedDatagram instead, so a caller draining the socket goes
// on to the next one.
Result<std::optional<ReceivedDatagram>> UdpSocket::try_receive(std::span<uint8_t> buffer) {
  ReceivedDatagram datagram;
  iovec vector{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = datagram.from.get();
  message.msg_namelen = sizeof datagram.from.storage;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  std::shared_lock lock(descriptor_mutex_);
  // A muted socket still reads. Leaving the datagrams queued would keep the socket readable, and a
  // wait_readable loop would spin.
  auto received = base::sys::check_system_call(
      "recvmsg", ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT));
  if (!received) {
    if (base::sys::is_would_block(received.error())) return std::optional<ReceivedDatagram>{};
    return received.error();
  }
  // An oversized datagram is dropped, and so is everything a muted socket hears.
  if ((message.msg_flags & MSG_TRUNC) || muted_) {
    return std::optional<ReceivedDatagram>(ReceivedDatagram{});
  }
  datagram.size = static_cast<std::size_t>(*received);
  // msg_namelen held the room for the address on the way in; the kernel replaced it with the
  // length of the sender's address.
  datagram.from.length = message.msg_namelen;
  return std::optional<ReceivedDatagram>(datagram);
}

// The result counts the slots the kernel filled, dropped datagrams included, so callers must
// expect slots left at their defaults among the first `total`. Zero means nothing was waiting.
Result<std::size_t> UdpSocket::try_receive_batch(std::span<const std::span<uint8_t>> buffers,
                                                 std::span<ReceivedDatagram> received) {
  std::size_t count = std::min({buffers.size(), received.size(), kMaxReceiveBatch});
  std::array<mmsghdr, kMaxReceiveBatch> messages;
  std::array<iovec, kMaxReceiveBatch> vectors;
  alignas(cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(int))>, kMaxReceiveBatch> controls;
  for (std::size_t i = 0; i < count; ++i) {
    // Clears what an earlier batch left in the slot. The headers then point into `received`, so
    // the kernel writes the sender addresses directly into the caller's array.
    received[i] = {};
    vectors[i] = {buffers[i].data(), buffers[i].size()};
    messages[i] = {};
    auto& header = messages[i].msg_hdr;
    header.msg_name = received[i].from.get();
    header.msg_namelen = sizeof received[i].from.storage;
    header.msg_iov = &vectors[i];
    header.msg_iovlen = 1;
    header.msg_control = controls[i].data();
    header.msg_controllen = controls[i].size();
  }
  std::shared_lock lock(descriptor_mutex_);
  auto got = base::sys::check_system_call(
      "recvmmsg", ::recvmmsg(socket_.native_handle(), messages.data(), static_cast<unsigned>(count),
                             MSG_DONTWAIT, nullptr));
  if (!got) {
    if (base::sys::is_would_block(got.error())) return std::size_t{0};
    return got.error();
  }
  auto total = static_cast<std::size_t>(*got);
  std::uint64_t kept = 0;
  for (std::size_t i = 0; i < total; ++i) {
    auto& header = messages[i].msg_hdr;
    received[i].from.length = header.msg_namelen;
    // An oversized datagram is dropped, and so is everything a muted socket hears.
    if ((header.msg_flags & MSG_TRUNC) || muted_) continue;
    received[i].size = messages[i].msg_len;
    kept += messages[i].msg_len;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
         control = CMSG_NXTHDR(&header, control)) {
      if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO) {
        int segment = 0;
        std::memcpy(&segment, CMSG_DATA(control), sizeof segment);
        // With receive coalescing one buffer may hold several datagrams: 3000 bytes with a segment
        // of 1200 are datagrams of 1200, 1200 and 600. When the segment is not smaller than the
        // size there is only one, and segment_size keeps its default.
        if (segment > 0 && static_cast<std::size_t>(segment) < received[i].size) {
          received[i].segment_size = static_cast<std::size_t>(segment);
        }
      }
    }
  }
  if (kept != 0) bytes_received_.fetch_add(kept, std::memory_order_relaxed);
  return total;
}

// False means the reader should end its loop. Run it on the strand, where close works on the same
// asio socket, and keep the UdpSocket alive meanwhile, as the coroutine holds no reference itself.
asio::awaitable<bool> UdpSocket::wait_readable() {
  if (!socket_.is_open()) co_return false;
  boost::system::error_code error;
  co_await socket_.async_wait(asio::ip::udp::socket::wait_read,
                              asio::redirect_error(asio::use_awaitable, error));
  // Looks at is_open again because a close may run between the wait completing and the coroutine
  // resuming.
  co_return !error && socket_.is_open();
}

// Returns before the socket is closed; the work is posted to the strand, and the captured pointer
// keeps the object alive until then. Closing also ends a pending wait_readable, which returns
// false.
void UdpSocket::close() {
  asio::post(strand_, [self = shared_from_this()] {
    // Set before the lock is requested, so later senders turn away while this waits for the calls
    // in progress.
    self->closing_ = true;
    std::lock_guard lock(self->descriptor_mutex_);
    boost::system::error_code ignored;
    self->socket_.close(ignored);
  });
}

namespace {

// An interface must have all of the required flags and none of the refused ones. One with several
// addresses contributes several entries, and a failing getifaddrs gives an empty list.
std::vector<SocketAddress> addresses_with(unsigned required_flags, unsigned refused_flags,
                                          bool ipv4_only) {
  std::vector<SocketAddress> addresses;
  ifaddrs* list = nullptr;
  if (!base::sys::check_system_call("getifaddrs", ::getifaddrs(&list))) return addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs also lists interfaces that have no address.
    if (entry->ifa_addr == nullptr) continue;
    if ((entry->ifa_flags & required_flags) != required_flags) continue;
    if ((entry->ifa_flags & refused_flags) != 0) continue;
    if (ipv4_only && entry->ifa_addr->sa_family != AF_INET) continue;
    // Entries of other families, such as link-layer ones, get the IPv6 length too, but from_raw
    // checks the family first and rejects them.
    socklen_t length =
        entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (auto address = from_raw(entry->ifa_addr, length)) addresses.push_back(*address);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace

std::vector<SocketAddress> interface_addresses() { return addresses_with(IFF_UP, 0, false); }

// Restricted to IPv4 because bind copies four bytes of each address into its join request.
std::vector<SocketAddress> multicast_interfaces() {
  return addresses_with(IFF_UP | IFF_MULTICAST, IFF_LOOPBACK, true);
}

}  // namespace varmello::net::detail
