#pragma once
// Background staging: after a check finds a newer release that is not staged yet, at most one
// task downloads, verifies and stores it (stage only) for a later install.

#include <boost/asio/awaitable.hpp>

#include "daemon/core/app_state.h"

namespace varmello::daemon {

// Starts the task unless the preferences say "manual", the network mode is local-only or a
// staging task already runs. Returns at once; the task runs on the caller's executor.
boost::asio::awaitable<void> maybe_spawn_background_staging(AppState state);

// Whether a staging task runs now (for tests).
bool update_staging_in_flight();

}  // namespace varmello::daemon
