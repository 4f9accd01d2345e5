/*
 * Passes an audit event of the vault routes to record_audit_event, together with the vault of the
 * shared state.
 */
#include "daemon/vault/vault_audit_internal.h"

#include <string>

#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"

namespace varmello::daemon {

boost::asio::awaitable<void> vault_audit(AppState& state, std::string_view action,
                                         std::string_view target, nlohmann::json details) {
  // This function is no coroutine, so the views are copied at the call.
  return record_audit_event(state.vault, std::string(action), std::string(target),
                            std::move(details));
}

}  // namespace varmello::daemon
