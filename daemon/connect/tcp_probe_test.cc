// The TCP reachability check of mail and SIP servers against a loopback listener, under a guard
// in the local-only mode: what it connects to, and what it refuses before any packet.

#include "daemon/connect/tcp_probe.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "sync/config/environment.h"
#include "testing/loopback_server.h"

namespace varmello::daemon {
namespace {

using Outcome = TcpProbeResult::Outcome;

std::shared_ptr<const auth::EgressGuard> local_only_guard() {
  return std::make_shared<const auth::EgressGuard>(auth::EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", "local_only"}})});
}

TcpProbeResult probe(const std::shared_ptr<const auth::EgressGuard>& guard, std::string host,
                     std::uint16_t port) {
  boost::asio::io_context io;
  TcpProbeRequest request{.host = std::move(host),
                          .port = port,
                          .egress_service = "draevolinth_smtp",
                          .connect_timeout = std::chrono::seconds(10)};
  auto future =
      boost::asio::co_spawn(io, probe_tcp(guard, std::move(request)), boost::asio::use_future);
  io.run();
  return future.get();
}

// A name under ".localhost" is this machine: it is reached on loopback without asking a name
// server (which knows no such name), as the HTTP client reaches it; an address spelled out on
// loopback too; a public host is refused by the guard before anything is sent.
TEST(TcpProbeTest, LocalOnlyModeReachesThisMachineAndRefusesOutsideHosts) {
  varmello::testing::LoopbackServer server(
      [](http::Request&) -> http::HandlerResult { co_return http::text_response(200, "ok"); });
  auto guard = local_only_guard();
  const std::vector<std::pair<std::string, Outcome>> cases = {
      {"mail-probe.localhost", Outcome::connected},
      {"Mail-Probe.LOCALHOST", Outcome::connected},
      {"localhost", Outcome::connected},
      {"127.0.0.1", Outcome::connected},
      // What the guard judged is what is reached: text past the host that a URL reader drops
      // is never handed to a name server.
      {"127.0.0.1#@mail-probe.example", Outcome::connected},
      {"127.0.0.1/@mail-probe.example", Outcome::connected},
      {"smtp.example.com", Outcome::refused_by_egress},
      {"203.0.113.9", Outcome::refused_by_egress},
  };
  for (const auto& [host, outcome] : cases) {
    SCOPED_TRACE(host);
    auto result = probe(guard, host, server.port());
    EXPECT_EQ(result.outcome, outcome) << result.error;
  }
  EXPECT_EQ(guard->log()->snapshot().total_blocked, 2u);
}

}  // namespace
}  // namespace varmello::daemon
