#pragma once
// A TCP reachability check of a mail or SIP server: the egress guard judges the host first (in
// the local-only mode a public host is refused and a name must resolve to a private address),
// then one connection with a time-out and, when asked, one short read of the server's greeting.
// The host connected to is the one the guard judged (the host of "https://{host}:{port}").

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "auth/egress_guard.h"

namespace varmello::daemon {

struct TcpProbeResult {
  enum class Outcome { connected, refused_by_egress, timed_out, failed } outcome;
  // The guard's refusal or the system's error text.
  std::string error;
  // What the server sent within the read time-out (trimmed, invalid UTF-8 replaced).
  std::string greeting;
};

struct TcpProbeRequest {
  std::string host;
  std::uint16_t port = 0;
  std::string egress_service;
  std::chrono::milliseconds connect_timeout{5000};
  // Zero: no read.
  std::size_t read_limit = 0;
  std::chrono::milliseconds read_timeout{3000};
};

boost::asio::awaitable<TcpProbeResult> probe_tcp(std::shared_ptr<const auth::EgressGuard> guard,
                                                 TcpProbeRequest request);

}  // namespace varmello::daemon
