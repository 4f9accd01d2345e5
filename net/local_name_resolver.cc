/*
 * Looks a name up in the hosts file and, when it finds no address there, asks by multicast DNS.
 * The question runs on an io_context inside the calling thread, where a receive that arms itself
 * again and a timer share the socket; the call ends once both have finished. Either lookup hands
 * back an empty list for a name it does not know, and resolve_local_name() turns the second one
 * into an error.
 */
#include "net/local_name_resolver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <functional>
#include <sstream>

#include "base/file_io.h"
#include "crypto/random.h"
#include "net/dns_message_internal.h"
#include "net/egress_gate.h"

namespace varmello::net {

namespace asio = boost::asio;

namespace {

void add_unique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

std::vector<std::string> ask_multicast(std::string_view name, const LocalNameOptions& options) {
  std::vector<std::string> found;
  detail::DnsMessage query;
  query.id = static_cast<std::uint16_t>(crypto::random_u64());
  query.questions.push_back({std::string(name), detail::kDnsTypeA, detail::kDnsClassIn});
  query.questions.push_back({std::string(name), detail::kDnsTypeAaaa, detail::kDnsClassIn});
  std::vector<uint8_t> bytes = detail::encode_dns(query);

  asio::io_context context;
  boost::system::error_code error;
  auto group_bytes = options.mdns_group.address_bytes();
  asio::ip::udp::endpoint group;
  if (options.mdns_group.is_ipv4()) {
    asio::ip::address_v4::bytes_type raw{};
    std::copy(group_bytes.begin(), group_bytes.end(), raw.begin());
    group = {asio::ip::address_v4(raw), options.mdns_group.port()};
  } else {
    asio::ip::address_v6::bytes_type raw{};
    std::copy(group_bytes.begin(), group_bytes.end(), raw.begin());
    group = {asio::ip::address_v6(raw), options.mdns_group.port()};
  }
  asio::ip::udp::socket socket(context);
  socket.open(group.protocol(), error);
  if (error) return found;
  // Sent from a port of our own (not 5353): responders answer us directly (one-shot queries).
  socket.send_to(asio::buffer(bytes), group, 0, error);
  if (error) return found;

  std::vector<uint8_t> buffer(9000);
  asio::ip::udp::endpoint sender;
  asio::steady_timer timer(context, options.timeout);
  // A std::function, because the handler has to call it again. The captures by reference hold,
  // since context.run() finishes the handlers before the locals go.
  std::function<void()> receive = [&] {
    socket.async_receive_from(
        asio::buffer(buffer), sender, [&](boost::system::error_code failed, std::size_t size) {
          if (failed) return;
          auto answer = detail::decode_dns({buffer.data(), size});
          if (answer && answer->is_response()) {
            for (const auto& record : answer->answers) {
              if (record.address && detail::dns_name_equal(record.name, name)) {
                add_unique(found, ip_text(*record.address));
              }
            }
          }
          // A reply without a matching address leaves the list empty and the wait goes on; the
          // first one with a match ends it.
          if (!found.empty()) {
            timer.cancel();
            return;
          }
          receive();
        });
  };
  receive();
  // Runs on time-out and on cancel() alike, so the error is ignored: closing the socket aborts a
  // pending receive, and run() returns for lack of work.
  timer.async_wait([&](boost::system::error_code) { socket.close(); });
  context.run();
  return found;
}

}  // namespace

std::vector<std::string> hosts_file_addresses(std::string_view text, std::string_view name) {
  std::vector<std::string> found;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Without a '#', find() gives npos and the whole line stays.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address;
    if (!(words >> address)) continue;
    for (std::string alias; words >> alias;) {
      if (detail::dns_name_equal(alias, name)) {
        // A zone ("fe80::1%eth0") names no address the guard can judge.
        if (address.find('%') == std::string::npos) add_unique(found, address);
        break;
      }
    }
  }
  return found;
}

base::Result<std::vector<std::string>> resolve_local_name(std::string_view name,
                                                          const LocalNameOptions& options) {
  // A file that cannot be read counts as one without the name, so multicast is asked.
  if (auto hosts = base::read_file(options.hosts_file)) {
    auto found = hosts_file_addresses(*hosts, name);
    if (!found.empty()) return found;
  }
  auto found = ask_multicast(name, options);
  if (found.empty()) {
    return base::Error::not_found("no hosts entry and no multicast DNS answer for " +
                                  std::string(name));
  }
  return found;
}

}  // namespace varmello::net
