#pragma once
// The whole local service: the service core with every API module mounted. The core cannot
// name the modules (they use its shared state), so the assembly lives here, above both:
//
//   auto handle = co_await start_daemon(std::move(config), DaemonOptions{});
//   std::cout << route_table_json(service_route_table());

#include <boost/asio/awaitable.hpp>

#include <vector>

#include "base/result.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

struct AppState;

// Every module's routes, in table order.
RouteTable service_route_table();

// Every loop of the service, in start order.
std::vector<BackgroundLoop> service_background_loops();

// Puts in place the calls one module makes into another through the state (the drive backups
// after a cloud profile push), on a state just built.
void attach_service_modules(AppState& state);
// Installs the peer-message handlers of the modules (the remote machine update).
boost::asio::awaitable<void> install_peer_handlers(AppState& state);

// start_daemon with the service's own table, loops and module calls; `options.routes` and
// `options.loops`, when given, replace the table and the loops.
boost::asio::awaitable<base::Result<DaemonHandle>> start_daemon(DaemonConfig config,
                                                                DaemonOptions options);

}  // namespace varmello::daemon
