#pragma once
// The client side of the bridge to a separately running sync service on the loopback interface:
// finding it (the probe), its dashboard, and the POST requests that steer it. Every request
// builds its own client with one whole-request time-out, and is sent only after the listener on
// the bridge port proved to belong to this process's user.

#include <boost/asio/awaitable.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_value.h"
#include "base/result.h"
#include "sync/config/environment.h"
#include "sync/service/dashboard_records.h"

namespace varmello::sync {

inline constexpr std::uint16_t kBridgePort = 47831;

// Where the bridged service is and how long each request may take. Tests point it at an
// ephemeral port.
struct BridgeOptions {
  std::uint16_t port = kBridgePort;
  // The user the listener on `port` must belong to; this process's user when unset.
  std::optional<uid_t> expected_owner;
  std::chrono::milliseconds probe_timeout{400};
  std::chrono::milliseconds dashboard_timeout{4000};
  std::chrono::milliseconds post_empty_timeout{5000};
  std::chrono::milliseconds post_json_timeout{10000};

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  uid_t owner() const;
};

// What the running mode keeps of a bridged service.
struct BridgeTarget {
  std::string url;
  std::string token;
  BridgeOptions options;
};

struct BridgedState {
  BridgeTarget target;
  std::string sync_dir;  // as the probe's dashboard reply reported it
};

// Nothing when the local service itself is bound to the bridge port, when the listener there
// belongs to another user (it is not sent the token), or when no compatible service answers
// within the probe time-out.
boost::asio::awaitable<std::optional<BridgedState>> probe_v056_bridge(std::uint16_t daemon_port,
                                                                      BridgeOptions options,
                                                                      Environment env);

boost::asio::awaitable<base::Result<BridgeDashboardDto>> fetch_bridged_dashboard(
    BridgeTarget target);

// POST `body` (compact JSON) to url + path; a 2xx reply decoded as a generic value. A failing
// status gives the reply's "error" string, or "Bridge HTTP <status>: <body>".
boost::asio::awaitable<base::Result<base::json::Value>> bridge_post_json(BridgeTarget target,
                                                                         std::string path,
                                                                         base::json::Value body);
// The same, decoded as the key-set reply.
boost::asio::awaitable<base::Result<BridgeKeySetResp>> bridge_post_key_set(BridgeTarget target,
                                                                           base::json::Value body);
// POST without a body; any status but 2xx fails.
boost::asio::awaitable<base::Result<void>> bridge_post_empty(BridgeTarget target, std::string path);

}  // namespace varmello::sync
