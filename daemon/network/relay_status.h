#pragma once
// The relay of the network mode as this service's running peer endpoints reach it: the peer
// node's and the folder-sync engine's, read live from the endpoints.

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "sync/service/dashboard_records.h"

namespace varmello::daemon {

struct AppState;

// The status of the endpoint that fares worst (unreachable, then connecting, connected, none),
// so that a relay one of them cannot reach is told; nothing while no endpoint runs.
boost::asio::awaitable<std::optional<sync::RelayStatusDto>> running_relay_status(
    const AppState& state);

}  // namespace varmello::daemon
