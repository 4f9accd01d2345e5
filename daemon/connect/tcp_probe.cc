#include "daemon/connect/tcp_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "auth/egress_rules.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::daemon {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<TcpProbeResult> probe_tcp(std::shared_ptr<const auth::EgressGuard> guard,
                                          TcpProbeRequest request) {
  using namespace asio::experimental::awaitable_operators;
  using Outcome = TcpProbeResult::Outcome;
  // The guard judges an address of the host and port; its verdict pins the addresses that a
  // local-only connection may use.
  std::vector<std::string> addresses;
  if (!guard) guard = auth::process_egress_guard();
  const std::string url = "https://" + request.host + ":" + std::to_string(request.port);
  auto verdict = guard->check(request.egress_service, url);
  if (!verdict) co_return TcpProbeResult{Outcome::refused_by_egress, verdict.error().message(), {}};
  addresses = verdict->pinned_addresses;
  // The host connected to is the one the guard judged: the URL's host, not the text as given, so
  // that what a URL reader drops ("127.0.0.1#@name.example") never reaches a name server the
  // guard kept out of the local-only mode.
  const auto judged_url = base::parse_url(url);
  const std::string host = judged_url ? std::string(judged_url->host_name()) : request.host;

  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  boost::system::error_code error;
  std::vector<tcp::endpoint> endpoints;
  if (!addresses.empty()) {
    for (const std::string& address : addresses) {
      auto parsed = asio::ip::make_address(address, error);
      if (!error) endpoints.emplace_back(parsed, request.port);
    }
  } else if (auth::names_this_machine(host)) {
    // "localhost" and every name under it are this machine: no name server is asked about them
    // (the HTTP client reaches them the same way).
    endpoints.emplace_back(asio::ip::address_v4::loopback(), request.port);
    endpoints.emplace_back(asio::ip::address_v6::loopback(), request.port);
  } else {
    tcp::resolver resolver(executor);
    auto resolved = co_await resolver.async_resolve(
        host, std::to_string(request.port), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return TcpProbeResult{Outcome::failed, error.message(), {}};
    for (const auto& entry : resolved) endpoints.push_back(entry.endpoint());
  }
  if (endpoints.empty()) co_return TcpProbeResult{Outcome::failed, "no address", {}};
  // In the local-only mode the connection itself must land on a private address, whatever the
  // name resolved to.
  if (verdict->local_only) {
    const auto outside = std::find_if(endpoints.begin(), endpoints.end(), [](const auto& at) {
      return !auth::is_private_or_vpn_address(at.address().to_string());
    });
    if (outside != endpoints.end()) {
      auto refusal = guard->refuse(request.egress_service, outside->address().to_string());
      co_return TcpProbeResult{Outcome::refused_by_egress, refusal.message(), {}};
    }
  }

  asio::steady_timer timer(executor, request.connect_timeout);
  auto connected = co_await (
      asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, error)) ||
      timer.async_wait(asio::use_awaitable));
  if (connected.index() == 1) co_return TcpProbeResult{Outcome::timed_out, {}, {}};
  if (error) co_return TcpProbeResult{Outcome::failed, error.message(), {}};
  TcpProbeResult result{Outcome::connected, {}, {}};
  if (request.read_limit == 0) co_return result;
  std::string buffer(request.read_limit, '\0');
  asio::steady_timer read_timer(executor, request.read_timeout);
  auto read = co_await (socket.async_read_some(asio::buffer(buffer),
                                               asio::redirect_error(asio::use_awaitable, error)) ||
                        read_timer.async_wait(asio::use_awaitable));
  if (read.index() == 0 && !error) {
    buffer.resize(std::get<0>(read));
    result.greeting = std::string(base::trim_white_space(base::lossy_utf8(buffer)));
  }
  co_return result;
}

}  // namespace varmello::daemon
