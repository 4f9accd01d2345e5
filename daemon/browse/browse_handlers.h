#pragma once
// The handlers of the file browser's routes, one per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// GET "/api/browse/quick-places" (quick_places_route.cc).
http::HandlerResult browse_quick_places_handler(AppState& state, http::Request& request);
// POST "/api/browse/estimate" (estimate_route.cc).
http::HandlerResult browse_estimate_handler(AppState& state, http::Request& request);
// GET "/api/browse/search" (search_route.cc).
http::HandlerResult browse_search_handler(AppState& state, http::Request& request);
// POST "/api/browse/save-file" (save_file_route.cc).
http::HandlerResult browse_save_file_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
