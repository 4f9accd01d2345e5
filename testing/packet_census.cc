/*
 * Observes the traffic of a namespace from two sides: the IP packets on an interface and the
 * questions put to a name server. The namespace gets default routes into a veth pair and the name
 * server's address on its loopback, where LoggingResolver can bind it. Both observers own a socket
 * and a thread that appends to a list under a mutex, which the readers copy from under the same
 * lock. Their destructors set stop_, join the thread and only then close the socket it was using.
 */
#include "testing/packet_census.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace varmello::testing {

namespace {

bool link_local_group(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    std::uint32_t host = ntohl(v4.s_addr);
    return (host >> 28) == 0xe || host == 0xffffffffu;  // multicast, limited broadcast
  }
  return address.starts_with("ff");  // IPv6 multicast
}

}  // namespace

std::string resolv_conf_server() {
  std::ifstream file("/etc/resolv.conf");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    in_addr parsed{};
    // An IPv6 server fails inet_pton here and the search goes on to the next line.
    if (words >> keyword >> address && keyword == "nameserver" &&
        ::inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
      return address;
    }
  }
  // Also reached when the file cannot be opened, so callers get an address in any case.
  return "10.255.255.53";
}

base::Result<std::unique_ptr<NetworkNamespace>> create_census_namespace() {
  auto made = TRY(NetworkNamespace::create({resolv_conf_server() + "/32"}));
  // The order matters: the pair must exist before it is configured, and each default route needs
  // the interface up with an address whose subnet contains the gateway. nodad makes the IPv6
  // address usable at once, without waiting for duplicate address detection.
  const std::vector<std::vector<std::string>> steps = {
      {"link", "add", kDeadEndInterface, "type", "veth", "peer", "name", "out1"},
      {"link", "set", kDeadEndInterface, "arp", "off"},
      {"link", "set", "out1", "up"},
      {"link", "set", kDeadEndInterface, "up"},
      {"addr", "add", "192.168.77.2/24", "dev", kDeadEndInterface},
      {"route", "add", "default", "via", "192.168.77.1", "dev", kDeadEndInterface},
      {"-6", "addr", "add", "fd77::2/64", "dev", kDeadEndInterface, "nodad"},
      {"-6", "route", "add", "default", "via", "fd77::1", "dev", kDeadEndInterface},
  };
  for (const auto& step : steps) TRY(made->ip(step));
  return made;
}

PacketCensus::PacketCensus(const std::string& interface) {
  // SOCK_DGRAM strips the link-layer header, so the buffer in capture starts at the IP header;
  // ETH_P_ALL is needed to see outgoing packets too.
  socket_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
  if (socket_ >= 0 && address.sll_ifindex != 0) {
    (void)::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  thread_ = std::thread([this] { capture(); });
}

PacketCensus::~PacketCensus() {
  stop_ = true;
  thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

std::vector<std::string> PacketCensus::outside(
    const std::function<bool(const std::string&)>& inside) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  // One entry per packet, so a destination repeats as often as it was seen.
  for (const auto& destination : destinations_) {
    if (!inside(destination) && !link_local_group(destination)) found.push_back(destination);
  }
  return found;
}

void PacketCensus::forget() {
  std::lock_guard lock(mutex_);
  destinations_.clear();
}

void PacketCensus::capture() {
  std::vector<std::uint8_t> buffer(65536);
  while (!stop_) {
    pollfd ready{socket_, POLLIN, 0};
    // The 20 ms timeout bounds how long a set stop_ goes unnoticed. poll ignores a negative
    // descriptor, so without a socket the loop just times out until stopped.
    if (::poll(&ready, 1, 20) <= 0) continue;
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    ssize_t size = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                              reinterpret_cast<sockaddr*>(&from), &length);
    if (size <= 0) continue;
    char text[INET6_ADDRSTRLEN] = {};
    // The sizes are the smallest IPv4 header and the fixed IPv6 header; the destination sits at
    // bytes 16 to 19 of the first and 24 to 39 of the second.
    if (ntohs(from.sll_protocol) == ETH_P_IP && size >= 20) {
      ::inet_ntop(AF_INET, buffer.data() + 16, text, sizeof text);
    } else if (ntohs(from.sll_protocol) == ETH_P_IPV6 && size >= 40) {
      ::inet_ntop(AF_INET6, buffer.data() + 24, text, sizeof text);
    } else {
      continue;
    }
    std::lock_guard lock(mutex_);
    destinations_.emplace_back(text);
  }
}

LoggingResolver::LoggingResolver(const std::string& address) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(53);
  ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  (void)::bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
  thread_ = std::thread([this] { serve(); });
}

LoggingResolver::~LoggingResolver() {
  stop_ = true;
  thread_.join();
  ::close(socket_);
}

std::vector<std::string> LoggingResolver::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

void LoggingResolver::forget() {
  std::lock_guard lock(mutex_);
  questions_.clear();
}

void LoggingResolver::serve() {
  std::vector<std::uint8_t> buffer(4096);
  while (!stop_) {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                              reinterpret_cast<sockaddr*>(&from), &length);
    // A DNS header takes 12 bytes; anything shorter holds no question and gets no answer.
    if (size < 12) continue;
    std::string name;
    for (std::size_t at = 12; at < static_cast<std::size_t>(size) && buffer[at] != 0;) {
      std::size_t label = buffer[at];
      if (at + 1 + label > static_cast<std::size_t>(size)) break;
      if (!name.empty()) name += ".";
      name.append(reinterpret_cast<const char*>(buffer.data() + at + 1), label);
      at += 1 + label;
    }
    {
      std::lock_guard lock(mutex_);
      questions_.push_back(name);
    }
    // The query itself is turned into the reply, so its id and question stay as the client sent
    // them; a fourth byte of 0x20 becomes 0x23.
    buffer[2] |= 0x80;                                              // a response
    buffer[3] = static_cast<std::uint8_t>((buffer[3] & 0xf0) | 3);  // NXDOMAIN
    ::sendto(socket_, buffer.data(), static_cast<std::size_t>(size), 0,
             reinterpret_cast<sockaddr*>(&from), length);
  }
}

}  // namespace varmello::testing
