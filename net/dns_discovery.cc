#include "net/dns_discovery.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "base/blocking.h"
#include "base/strand_spawn.h"
#include "crypto/random.h"
#include "net/dns_message_internal.h"
#include "net/egress_gate.h"
#include "net/udp_socket_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;

namespace {

std::optional<SocketAddress> system_name_server() {
  std::ifstream file("/etc/resolv.conf");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    if (words >> keyword >> address && keyword == "nameserver") {
      if (auto parsed = SocketAddress::from_ip(address, 53)) return *parsed;
    }
  }
  return std::nullopt;
}

// Whether a datagram came from `server`'s address and port.
bool sent_by(const detail::ReceivedDatagram& datagram, const SocketAddress& server) {
  auto from = detail::from_raw(datagram.from.get(), datagram.from.length);
  if (!from || from->family() != server.family() || from->port() != server.port()) return false;
  return std::ranges::equal(from->address_bytes(), server.address_bytes());
}

bool valid_origin(std::string_view origin) {
  if (origin.empty() || origin.size() > 190 || origin.front() == '.' || origin.back() == '.') {
    return false;
  }
  return std::all_of(origin.begin(), origin.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

Result<std::shared_ptr<DnsDiscovery>> DnsDiscovery::create(DnsDiscoveryOptions options) {
  if (!valid_origin(options.origin)) {
    return Error::invalid("invalid DNS origin '" + options.origin + "'");
  }
  auto server = options.server ? options.server : system_name_server();
  if (!server) return Error::not_found("no name server configured in /etc/resolv.conf");
  return std::shared_ptr<DnsDiscovery>(new DnsDiscovery(std::move(options.origin), *server));
}

std::string DnsDiscovery::record_name(const NodeId& node_id) const {
  return "_varmello." + node_id.to_base32() + "." + origin_;
}

Result<void> DnsDiscovery::admit() const {
  // The question is about a name under the origin, which the name server asks the origin's
  // servers about: both must be places the mode allows.
  for (std::string url : {"dns://" + origin_, "dns://" + server_.to_string()}) {
    auto permit = admit_outbound(kDnsDiscoveryService, url);
    if (!permit) return Error::permission(denial_text(permit.error()));
  }
  return {};
}

asio::awaitable<Result<std::vector<SocketAddress>>> DnsDiscovery::resolve(
    NodeId node_id, std::chrono::steady_clock::time_point deadline) {
  // The guard may read a file or ask the local network about a name: off the event loop.
  auto check = [this] { return admit(); };
  Result<void> admitted = co_await base::blocking(std::move(check));
  if (!admitted) co_return admitted.error();
  auto executor = co_await asio::this_coro::executor;
  SocketAddress any =
      server_.is_ipv4() ? SocketAddress::ipv4({0, 0, 0, 0}, 0) : SocketAddress::ipv6({}, 0);
  auto bound = detail::UdpSocket::bind(executor, any, {});
  if (!bound) co_return bound.error();
  auto socket = *bound;
  detail::DnsMessage query;
  query.id = static_cast<std::uint16_t>(crypto::random_u64());
  query.flags = 0x0100;  // recursion desired
  std::string name = record_name(node_id);
  query.questions.push_back({name, detail::kDnsTypeTxt, detail::kDnsClassIn});
  auto bytes = detail::encode_dns(query);
  auto to = detail::to_raw(server_, socket->family());
  std::vector<uint8_t> buffer(4096);
  auto retry_gap = std::chrono::milliseconds(500);
  bool first_question = true;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each repeat of the question is judged again: a switch to the local-only mode while the
    // lookup waits ends it here, refused and audited, instead of letting it go on asking.
    if (!first_question) {
      auto again = [this] { return admit(); };
      Result<void> still = co_await base::blocking(std::move(again));
      if (!still) {
        socket->close();
        co_return still.error();
      }
    }
    first_question = false;
    if (auto sent = socket->send(to, bytes); !sent) co_return sent.error();
    auto retry_at = std::min(deadline, std::chrono::steady_clock::now() + retry_gap);
    retry_gap *= 2;
    // Answers until the retry time; anything that is not ours is ignored.
    while (std::chrono::steady_clock::now() < retry_at) {
      asio::steady_timer timer(executor, retry_at);
      auto ready = co_await (base::co_spawn_on(socket->strand(), socket->wait_readable()) ||
                             timer.async_wait(asio::use_awaitable));
      if (ready.index() == 1) break;
      for (;;) {
        auto received = socket->try_receive(buffer);
        if (!received || !*received) break;
        // Only the server asked answers: the question's id travels in the clear, so anyone who
        // sees it could otherwise hand the lookup addresses of their choosing.
        if (!sent_by(**received, server_)) continue;
        auto answer = detail::decode_dns({buffer.data(), (*received)->size});
        if (!answer || !answer->is_response() || answer->id != query.id) continue;
        std::vector<SocketAddress> addresses;
        for (const auto& record : answer->answers) {
          if (record.type != detail::kDnsTypeTxt || !detail::dns_name_equal(record.name, name)) {
            continue;
          }
          for (const auto& address : detail::addresses_from_txt(record.txt)) {
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
              addresses.push_back(address);
            }
          }
        }
        socket->close();
        co_return addresses;  // an answer without our record: not found
      }
    }
  }
  socket->close();
  co_return std::vector<SocketAddress>{};
}

}  // namespace varmello::net
