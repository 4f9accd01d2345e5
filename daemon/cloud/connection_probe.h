#pragma once
// The reachability probe of a stored connection: which endpoint its provider kind names, and
// the probe itself. File-transfer servers ("ftp", "ftps", "sftp") get a plain TCP connection to
// host and port; every other kind one unauthenticated GET, where any HTTP answer counts as
// reachable. No credential is read or sent.
//
// Every probe passes the outbound egress guard first, like every other call of the service to
// a host outside the machine: in the local-only network mode a public host, or a name that
// resolves to a public address, is refused (logged and audited by the guard) before a packet
// leaves.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "auth/egress_refusal.h"
#include "vault/cloud_connections/cloud_connection_records.h"

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::daemon {

// The egress guard's service tag of the probes.
inline constexpr std::string_view kCloudProbeEgressService = "astrevina_connection_test";

// The public endpoints the HTTP probes reach, by provider kind.
struct CloudProbeEndpoints {
  std::string dropbox = "https://api.dropboxapi.com/2/";
  std::string onedrive = "https://graph.microsoft.com/v1.0/";
  std::string google_drive = "https://www.googleapis.com/drive/v3/about";
  std::string quendrial_vurad;  // empty: the maker's cloud service's "/api/health"
  std::string s3_global = "https://s3.amazonaws.com";
};

struct CloudProbeTarget {
  enum class Kind { tcp, http };
  Kind kind = Kind::http;
  // tcp: the trimmed host and the port (21 when the stored one is 0).
  std::string host;
  std::uint16_t port = 0;
  // http: the address of the GET.
  std::string url;
};

// The probe a connection gets; provider kinds are matched exactly, letter case included.
CloudProbeTarget choose_probe_target(const vault::CloudConnectionDto& connection,
                                     const CloudProbeEndpoints& endpoints = {});

struct CloudProbeOutcome {
  std::string status;  // "connected" or "error"
  std::string detail;
};

using CloudProbeResult = std::expected<CloudProbeOutcome, auth::EgressRefusal>;

// Blocking (resolution and a connect of at most 4 s): run it on the blocking pool.
CloudProbeResult tcp_probe(const auth::EgressGuard& guard, std::string_view host,
                           std::uint16_t port);

// One GET with a 5 s overall time-out, on a client of its own.
boost::asio::awaitable<CloudProbeResult> http_probe(std::shared_ptr<const auth::EgressGuard> guard,
                                                    std::string url);

}  // namespace varmello::daemon
