#pragma once
// The sync settings a module reads from the sync service (device name, key, folder, interval,
// role and the engine's status), without the rest of the dashboard: for a running engine they
// come from its configuration, while the whole dashboard walks the sync folder and lists every
// file, far too much for loops that read a device name every few seconds.

#include <boost/asio/awaitable.hpp>

#include "sync/service/dashboard_records.h"

namespace varmello::sync {
class SyncService;
}

namespace varmello::daemon {

// A dashboard whose settings and status are those `dashboard()` gives; for a running engine its
// peers, folders, files and trash are left empty. A bridge or a switched-off service gives its
// dashboard whole.
boost::asio::awaitable<sync::SyncDashboardDto> sync_settings_of(const sync::SyncService& service);

}  // namespace varmello::daemon
