#pragma once
// The handlers of the mesh peer routes (mesh_routes.cc).

#include "daemon/network/network_handlers.h"

namespace varmello::daemon {

http::HandlerResult network_mesh_get_handler(AppState& state, http::Request& request);
http::HandlerResult network_mesh_add_peer_handler(AppState& state, http::Request& request);
http::HandlerResult network_mesh_remove_peer_handler(AppState& state, http::Request& request);
http::HandlerResult network_mesh_gossip_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
