#pragma once
// The catalog's notice on the page (the `notices` of /api/health, vault/catalog_recovery.h):
// DELETE "/api/health/notices/catalog" dismisses the noted recovery (its set-aside copy stays),
// POST "/api/health/notices/catalog/empty-catalog" makes the new, empty catalog the user asked
// for in place of the one found missing at the start.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// {"ok":true} when a notice was removed, {"ok":false} when there was none.
http::HandlerResult health_catalog_notice_dismiss_handler(AppState& state, http::Request& request);

// {"ok":true}; 409 when the catalog is not missing or a file has come back in its place.
http::HandlerResult health_catalog_create_empty_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
