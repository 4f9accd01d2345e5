#pragma once
// Turning the LAN bridge on and off: the settings route of the local API stores the settings,
// stops a running bridge listener and, when the bridge is wanted, binds a new one on all IPv4
// interfaces. The bridge serves its own small table: the root page, the PIN login and the
// forwarding of everything else.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "daemon/http/router.h"

namespace varmello::daemon {

struct AppState;

inline constexpr std::string_view kLanBridgeNote =
    "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.";

struct LanBridgeStatusDto {
  bool enabled = false;
  bool running = false;
  std::uint16_t port = 0;
  std::string pin;
  std::vector<std::string> urls;
  std::string note;
  // While a damaged settings file lies set aside: what happened and the bridge's state now.
  std::optional<std::string> damaged_file_notice;
};
VARMELLO_RECORD(LanBridgeStatusDto, JREQ(enabled), JREQ(running), JREQ(port), JREQ(pin), JREQ(urls),
                JREQ(note), JOMIT(damaged_file_notice));

LanBridgeStatusDto current_bridge_status(AppState& state);

// Binds "0.0.0.0:<port>" and serves the bridge there; records it in the runtime.
boost::asio::awaitable<base::Result<std::uint16_t>> spawn_lan_bridge_listener(AppState& state,
                                                                              std::uint16_t port);

// The bridge's own answer to one request (its three routes).
boost::asio::awaitable<http::Response> serve_bridge_request(AppState& state,
                                                            http::Request& request);

http::HandlerResult lan_bridge_get_handler(AppState& state, http::Request& request);
http::HandlerResult lan_bridge_put_handler(AppState& state, http::Request& request);

class RouteTable;
void mount_lan_bridge_routes(RouteTable& table);

// Stops the bridge with the service: its listener answers the LAN with the service's state, and
// its handlers hold a copy of that state, which holds the listener.
struct BackgroundLoop;
BackgroundLoop lan_bridge_closing_loop();

}  // namespace varmello::daemon
