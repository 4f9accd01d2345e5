#pragma once
// The transfer cloud-backup watcher: a background loop of the service (not when it runs
// isolated) that follows the transfer manager's job events and, each time a job settles in a
// new status (paused, completed, completed with errors, cancelled, failed) or is deleted,
// pushes the newest 20 transfer audit rows, with the job's snapshot when the job completed or
// asked for its state to be backed up (`sync_state_to_cloud`), through
// `push_transfer_profile_updates_to_cloud`. Events are handled one at a time; outcomes are
// dropped.

#include <boost/asio/awaitable.hpp>

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

struct AppState;

// Runs until `stop` is raised (a push in progress finishes first) or the event channel closes.
boost::asio::awaitable<void> run_transfer_cloud_backup_watcher(AppState state, StopFlag stop);

// The watcher's entry in the service's loop table.
BackgroundLoop transfer_cloud_backup_watcher_loop();

}  // namespace varmello::daemon
