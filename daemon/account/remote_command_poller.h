#pragma once
// The background poller of the cloud remote commands: a run at once, then every 45 s on that
// grid (missed ticks are skipped), while the network mode is not local-only, cloud sync is on in
// the profile and someone is signed in.

#include <chrono>

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

inline constexpr std::chrono::seconds kRemoteCommandPollPeriod{45};

BackgroundLoop vurad_remote_command_poller_loop();

}  // namespace varmello::daemon
