#pragma once
// The handlers of the file routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

using HandlerResult = boost::asio::awaitable<http::Response>;

}  // namespace varmello::daemon
