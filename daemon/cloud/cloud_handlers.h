#pragma once
// The handlers of the cloud-storage connection routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// List, create, change and delete (connection_routes.cc).
http::HandlerResult cloud_connections_list_handler(AppState& state, http::Request& request);
http::HandlerResult cloud_connections_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult cloud_connections_update_handler(AppState& state, http::Request& request);
http::HandlerResult cloud_connections_delete_handler(AppState& state, http::Request& request);

// The reachability test (connection_test_route.cc).
http::HandlerResult cloud_connections_test_handler(AppState& state, http::Request& request);

// Mount into a local folder and unmount (mount_routes.cc).
http::HandlerResult cloud_connections_mount_handler(AppState& state, http::Request& request);
http::HandlerResult cloud_connections_unmount_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
