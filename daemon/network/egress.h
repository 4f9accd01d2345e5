#pragma once
// The service's face of the outbound egress guard (auth/egress_guard.h): handlers call
// `enforce_outbound_egress` with their service tag before an outside call and answer its
// refusal as it stands (451, code "offline_egress_blocked"). The shared HTTP client runs the same
// guard on every hop by itself, so a call that skips this still cannot leave in local-only mode;
// a refusal met inside the client is answered with `egress_refusal_response` too.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "auth/egress_refusal.h"
#include "daemon/http/response.h"
#include "sync/config/sovereignty.h"

namespace varmello::auth {
class EgressGuard;
}  // namespace varmello::auth

namespace varmello::daemon {

struct AppState;

// The configuration directory the network routes and the guard read: the parent of the
// workspaces directory (the folder itself when it has none).
std::filesystem::path network_config_dir(const AppState& state);

// The program's profile (sync/config/program_network.h): that of the configuration directory
// with the environment's overrides, local-only when the sync settings say so; read afresh.
sync::NetworkSovereigntyProfile load_network_profile(const AppState& state);

// Nothing when the call may go out; else the refusal (already logged and audited).
// The service's guard; a state put together by hand (tests) gets one with the same rules over its
// own folder and audit log.
std::shared_ptr<const auth::EgressGuard> state_egress_guard(AppState& state);

std::optional<http::Response> enforce_outbound_egress(AppState& state, std::string_view service,
                                                      std::string_view url);

// The same verdict for a send that does not go through the shared HTTP client (an outside
// program that downloads, a socket of our own): nothing passes it but this check, so a
// destination let out of the machine is listed in the egress audit here.
std::optional<http::Response> enforce_direct_outbound_egress(AppState& state,
                                                             std::string_view service,
                                                             std::string_view url);

// 451 with {"code", "error", "service", "target"}.
http::Response egress_refusal_response(const auth::EgressRefusal& refusal);

}  // namespace varmello::daemon
