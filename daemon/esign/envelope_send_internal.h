#pragma once
// The envelope handlers kept in their own source files, for the envelope route table.

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}  // namespace http

// POST /api/tessorin/envelopes (envelope_create_routes.cc).
http::HandlerResult tessorin_create_envelope_handler(AppState& state, http::Request& request);

// POST /api/tessorin/envelopes/{id}/send (envelope_send_routes.cc).
http::HandlerResult tessorin_send_envelope_handler(AppState& state, http::Request& request);

// The envelope's document (envelope_document_routes.cc).
http::HandlerResult tessorin_envelope_pdf_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_upload_pdf_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_prepare_review_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_rovuv_open_handler(AppState& state, http::Request& request);

// The envelope's actions (envelope_action_routes.cc).
http::HandlerResult tessorin_sign_local_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_void_or_remind_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_bulk_send_handler(AppState& state, http::Request& request);
http::HandlerResult tessorin_verify_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
