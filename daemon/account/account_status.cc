#include "daemon/account/account_status.h"

#include "auth/egress_guard.h"
#include "auth/egress_rules.h"
#include "auth/service.h"
#include "daemon/core/app_state.h"

namespace varmello::daemon {

bool identity_service_offline(const AppState& state, std::string_view issuer_url) {
  if (!state.egress_guard || !state.egress_guard->local_only()) return false;
  const std::string host = auth::extract_host_for_egress(issuer_url);
  return host.empty() || !auth::is_private_or_vpn_host(host);
}

boost::asio::awaitable<auth::QuendrialSessionStatusDto> account_status(AppState& state) {
  auto status = co_await state.auth->status();
  status.offline = identity_service_offline(state, status.issuer_url);
  co_return status;
}

}  // namespace varmello::daemon
