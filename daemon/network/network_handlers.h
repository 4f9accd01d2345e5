#pragma once
// The handlers of the network routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// The egress log (egress_audit_route.cc).
http::HandlerResult network_egress_audit_handler(AppState& state, http::Request& request);
// The network mode (sovereignty_routes.cc).
http::HandlerResult network_sovereignty_get_handler(AppState& state, http::Request& request);
http::HandlerResult network_sovereignty_put_handler(AppState& state, http::Request& request);
// The relay's credential (relay_credentials_routes.cc).
http::HandlerResult network_relay_credentials_get_handler(AppState& state, http::Request& request);
http::HandlerResult network_relay_credentials_put_handler(AppState& state, http::Request& request);
http::HandlerResult network_relay_credentials_delete_handler(AppState& state,
                                                             http::Request& request);
// The compliance report (compliance_report.cc).
http::HandlerResult network_compliance_report_handler(AppState& state, http::Request& request);
// The marketplace registry index (registry_proxy.cc).
http::HandlerResult network_proxy_registry_handler(AppState& state, http::Request& request);
// Whether a page may be framed (web_embed_probe_route.cc).
http::HandlerResult skarvel_probe_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
