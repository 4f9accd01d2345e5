#pragma once
// The LAN bridge's forwarding: a request of a session goes to the local API's router in the
// process with the API token, which the LAN browser never sees. Only the routes the thin client
// uses pass (the allow-list below, judged on the percent-decoded path after refusing dot segments,
// encoded "/" and back-slashes); the bridge's own settings are refused in every spelling. The
// file routes pass the file wall first: a session reads only inside the commander's locations and
// never the service's own files.

#include <string_view>

#include "daemon/http/method.h"
#include "daemon/http/router.h"

namespace varmello::daemon {

inline constexpr std::size_t kBridgeBodyLimit = 31'457'280;  // 30 MiB
inline constexpr std::string_view kSessionRequiredText = "LAN Thin-Client PIN belépés szükséges";
inline constexpr std::string_view kSettingsRefusedText =
    "A LAN Web-Híd beállítása csak a gazdagépen módosítható";
inline constexpr std::string_view kRouteRefusedText =
    "Ez az útvonal a LAN Web-Hídon nem érhető el.";

enum class BridgeRoute { forward, settings, refused };

// How the bridge treats `method` on the raw request path (before the query): forwarded (a
// thin-client route), the bridge's own settings (any method, any case, any spelling), or refused.
BridgeRoute classify_bridge_route(std::string_view method, std::string_view raw_path);

// Which forwarded routes take a file location (the query's "uri"), so that the file wall
// (lan_bridge_file_wall.h) judges it first: a folder listing, a file read, or none.
enum class BridgeFileRoute { none, listing, reading };
BridgeFileRoute bridge_file_route(std::string_view method, std::string_view raw_path);

http::HandlerResult lan_bridge_proxy_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
