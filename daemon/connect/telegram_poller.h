#pragma once
// The background Telegram poller: 4 s after start and then 5 s after each pass, one inbound sync
// (with the inbound hook) of every enabled Telegram channel with a stored token and without
// "poll_enabled": false. No pass runs in the local-only network mode or before the terms are
// accepted, and passes of several services in one process never overlap.

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

BackgroundLoop telegram_poller_loop();

// One pass as the loop makes it; false when it was skipped (another pass running, local-only,
// the terms not accepted).
boost::asio::awaitable<bool> run_telegram_poll_pass(AppState& state);

}  // namespace varmello::daemon
