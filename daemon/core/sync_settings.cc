/*
 * Builds a settings-only dashboard straight from a running embedded engine's handle, and hands
 * over to the service's own dashboard call in every other case.
 */
#include "daemon/core/sync_settings.h"

#include <memory>
#include <variant>

#include "base/text.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

boost::asio::awaitable<sync::SyncDashboardDto> sync_settings_of(const sync::SyncService& service) {
  auto target = co_await service.embedded_or_bridge();
  if (target) {
    // An empty target, another alternative of the variant and a null handle all fall through to
    // the dashboard call at the end.
    if (const auto* handle = std::get_if<std::shared_ptr<sync::DashboardHandle>>(&*target);
        handle && *handle) {
      const sync::Config& config = (*handle)->config;
      sync::SyncDashboardDto settings;
      settings.engine_mode = "embedded";
      settings.status = (*handle)->status.current();
      settings.key = config.key;
      settings.role = config.role == sync::Role::Host ? "host" : "peer";
      settings.device_name = config.device_name;
      settings.sync_dir = base::path_to_text(config.sync_dir);
      settings.sync_interval_secs = config.sync_interval_secs;
      co_return settings;
    }
  }
  co_return co_await service.dashboard();
}

}  // namespace varmello::daemon
