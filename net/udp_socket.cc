#include "net/udp_socket_internal.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/syscall.h"

namespace varmello::net::detail {

namespace asio = boost::asio;
using base::Error;
using base::Result;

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

void set_buffer(int fd, int forced, int plain, int bytes) {
  // Forcing needs CAP_NET_ADMIN; otherwise the kernel caps the request at its maximum.
  if (!set_option(fd, SOL_SOCKET, forced, bytes, "setsockopt")) {
    (void)set_option(fd, SOL_SOCKET, plain, bytes, "setsockopt");
  }
}

}  // namespace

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
  if (options.multicast_group) {
    TRY(set_option(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt SO_REUSEADDR"));
    TRY(set_option(fd.get(), SOL_SOCKET, SO_REUSEPORT, 1, "setsockopt SO_REUSEPORT"));
  }
  set_buffer(fd.get(), SO_RCVBUFFORCE, SO_RCVBUF, options.buffer_bytes);
  set_buffer(fd.get(), SO_SNDBUFFORCE, SO_SNDBUF, options.buffer_bytes);
  RawAddress raw = to_raw(address, family);
  if (auto bound = base::sys::check_system_call("bind", ::bind(fd.get(), raw.get(), raw.length));
      !bound) {
    return Error::io("cannot bind UDP " + address.to_string()).with_cause(bound.error());
  }
  RawAddress local;
  local.length = sizeof local.storage;
  TRY(base::sys::check_system_call("getsockname",
                                   ::getsockname(fd.get(), local.get(), &local.length)));

  auto strand = asio::make_strand(executor);
  std::shared_ptr<UdpSocket> socket(new UdpSocket(strand, family));
  socket->local_ = from_raw(local.get(), local.length).value_or(address);
  if (options.multicast_group) {
    ip_mreqn request{};
    std::memcpy(&request.imr_multiaddr, options.multicast_group->address_bytes().data(), 4);
    request.imr_ifindex = 0;
    // Join on every interface that can carry multicast; one success is enough.
    bool joined = false;
    for (const auto& interface : multicast_interfaces()) {
      std::memcpy(&request.imr_address, interface.address_bytes().data(), 4);
      if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
        joined = true;
      }
    }
    if (!joined) return Error::io("cannot join the multicast group on any interface");
    TRY(set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, 1, "setsockopt IP_MULTICAST_LOOP"));
    TRY(set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, 255, "setsockopt IP_MULTICAST_TTL"));
  }
  boost::system::error_code error;
  socket->socket_.assign(family == AF_INET ? asio::ip::udp::v4() : asio::ip::udp::v6(), fd.get(),
                         error);
  if (error) return Error::io("cannot register the UDP socket: " + error.message());
  fd.release();
  return socket;
}

bool UdpSocket::can_reach(const SocketAddress& address) const {
  if (family_ == AF_INET) return address.is_ipv4();
  return !address.is_ipv4() || local_.is_unspecified();
}

Result<void> UdpSocket::send(const RawAddress& to, std::span<const uint8_t> bytes) {
  if (muted_) return base::ok();
  iovec vector{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(to.get());
  message.msg_namelen = to.length;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  auto sent = base::sys::check_system_call(
      "sendmsg", ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL));
  if (!sent && !base::sys::is_would_block(sent.error())) return sent.error();
  return base::ok();
}

Result<void> UdpSocket::send_all(std::span<const OutgoingDatagram> datagrams) {
  if (muted_ || datagrams.empty()) return base::ok();
  // Up to this many datagrams per call; a write pass rarely has more.
  constexpr std::size_t kPerCall = 64;
  std::array<mmsghdr, kPerCall> messages;
  std::array<iovec, kPerCall> vectors;
  std::optional<Error> first_error;
  std::size_t next = 0;
  while (next < datagrams.size()) {
    std::size_t count = std::min(kPerCall, datagrams.size() - next);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& datagram = datagrams[next + i];
      vectors[i] = {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(datagram.to->get());
      messages[i].msg_hdr.msg_namelen = datagram.to->length;
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    auto sent = base::sys::check_system_call(
        "sendmmsg", ::sendmmsg(socket_.native_handle(), messages.data(),
                               static_cast<unsigned>(count), MSG_DONTWAIT | MSG_NOSIGNAL));
    if (!sent) {
      // The first datagram was refused: a full buffer drops the rest of the batch, anything
      // else only this one.
      if (base::sys::is_would_block(sent.error())) break;
      if (!first_error) first_error = sent.error();
      ++next;
      continue;
    }
    next += static_cast<std::size_t>(*sent);
  }
  if (first_error) return *first_error;
  return base::ok();
}

Result<void> UdpSocket::send_multicast(const SocketAddress& group,
                                       const SocketAddress& interface_address,
                                       std::span<const uint8_t> bytes) {
  in_addr interface {};
  std::memcpy(&interface, interface_address.address_bytes().data(), 4);
  TRY(base::sys::check_system_call("setsockopt IP_MULTICAST_IF",
                                   ::setsockopt(socket_.native_handle(), IPPROTO_IP,
                                                IP_MULTICAST_IF, &interface, sizeof interface)));
  return send(to_raw(group, family_), bytes);
}

Result<std::optional<ReceivedDatagram>> UdpSocket::try_receive(std::span<uint8_t> buffer) {
  ReceivedDatagram datagram;
  iovec vector{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = datagram.from.get();
  message.msg_namelen = sizeof datagram.from.storage;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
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
  datagram.from.length = message.msg_namelen;
  return std::optional<ReceivedDatagram>(datagram);
}

asio::awaitable<bool> UdpSocket::wait_readable() {
  if (!socket_.is_open()) co_return false;
  boost::system::error_code error;
  co_await socket_.async_wait(asio::ip::udp::socket::wait_read,
                              asio::redirect_error(asio::use_awaitable, error));
  co_return !error && socket_.is_open();
}

void UdpSocket::close() {
  asio::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->socket_.close(ignored);
  });
}

namespace {

std::vector<SocketAddress> addresses_with(unsigned required_flags, unsigned refused_flags,
                                          bool ipv4_only) {
  std::vector<SocketAddress> addresses;
  ifaddrs* list = nullptr;
  if (!base::sys::check_system_call("getifaddrs", ::getifaddrs(&list))) return addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if ((entry->ifa_flags & required_flags) != required_flags) continue;
    if ((entry->ifa_flags & refused_flags) != 0) continue;
    if (ipv4_only && entry->ifa_addr->sa_family != AF_INET) continue;
    socklen_t length =
        entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (auto address = from_raw(entry->ifa_addr, length)) addresses.push_back(*address);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace

std::vector<SocketAddress> interface_addresses() { return addresses_with(IFF_UP, 0, false); }

std::vector<SocketAddress> multicast_interfaces() {
  return addresses_with(IFF_UP | IFF_MULTICAST, IFF_LOOPBACK, true);
}

}  // namespace varmello::net::detail
