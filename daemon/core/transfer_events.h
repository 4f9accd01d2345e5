#pragma once
// GET "/ws": a WebSocket relaying every transfer event as one JSON text frame. A client that
// falls more than the broadcast's 512 events behind is resynchronised with a "job_updated"
// frame for every current job, newest first, instead of the lost events. The socket reads
// too, so that a client's close frame, its end of the connection or its silence past the
// WebSocket idle time-out (pings unanswered) ends the session at once, not at the next event.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "daemon/http/websocket.h"

namespace varmello::daemon {

struct AppState;

http::HandlerResult ws_handler(AppState& state, http::Request& request);

// The per-connection loop; returns when the client goes, a send fails or the event channel
// closes.
boost::asio::awaitable<void> handle_ws(http::WebSocket socket, AppState state);

}  // namespace varmello::daemon
