#pragma once
// The background poller of the cloud remote commands: a run at once, then every 45 s on that
// grid (missed ticks are skipped), while the network mode in force is not local-only (the
// profile's mode, local-only too while the terms are not accepted), cloud sync is on in the
// profile and someone is signed in.

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include "daemon/core/background_loops.h"

namespace varmello::auth {
class HttpClient;
}  // namespace varmello::auth

namespace varmello::daemon {

struct AppState;

inline constexpr std::chrono::seconds kRemoteCommandPollPeriod{45};

BackgroundLoop vurad_remote_command_poller_loop();

// One tick of the poller: skipped without asking anyone (the cloud, the identity service or the
// egress guard) unless the conditions above hold; else one poll-and-execute run, its result
// dropped.
boost::asio::awaitable<void> poll_remote_commands_once(AppState& state,
                                                       const auth::HttpClient& client);

}  // namespace varmello::daemon
