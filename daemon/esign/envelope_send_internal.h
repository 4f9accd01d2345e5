#pragma once
// The envelope handlers kept in their own source files, for the envelope route table.

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}  // namespace http

// POST /api/tessorin/envelopes/{id}/send (envelope_send_routes.cc).
http::HandlerResult tessorin_send_envelope_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
