#pragma once
// GET "/api/health": tells a client that the service answers and which service it is.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// {"engine":"quendrial-daemon","ok":true,"version":"2.32.0"}, and after a start that set a
// damaged catalog aside a "notices" list saying so (file, copy, what was recovered, message);
// the catalog's stay until dismissed (catalog_notice_routes.h).
http::HandlerResult health_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
