#include "daemon/network/relay_status.h"

#include <memory>
#include <variant>
#include <vector>

#include "daemon/core/app_state.h"
#include "net/endpoint.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

namespace {

int relay_state_severity(net::RelayState state) {
  switch (state) {
    case net::RelayState::none:
      return 0;
    case net::RelayState::connected:
      return 1;
    case net::RelayState::connecting:
      return 2;
    case net::RelayState::unreachable:
      return 3;
  }
  return 0;
}

}  // namespace

boost::asio::awaitable<std::optional<sync::RelayStatusDto>> running_relay_status(
    const AppState& state) {
  std::vector<net::RelayStatus> statuses;
  if (state.remote_p2p && state.remote_p2p->endpoint()) {
    statuses.push_back(state.remote_p2p->endpoint()->relay_status());
  }
  if (state.sync) {
    auto target = co_await state.sync->embedded_or_bridge();
    if (target) {
      if (const auto* handle = std::get_if<std::shared_ptr<sync::DashboardHandle>>(&*target);
          handle && *handle) {
        if (auto status = (*handle)->relay->status()) statuses.push_back(std::move(*status));
      }
    }
  }
  if (statuses.empty()) co_return std::nullopt;
  const net::RelayStatus* worst = &statuses.front();
  for (const auto& status : statuses) {
    if (relay_state_severity(status.state) > relay_state_severity(worst->state)) worst = &status;
  }
  co_return sync::relay_status_record(*worst);
}

}  // namespace varmello::daemon
