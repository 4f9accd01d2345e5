#pragma once
// The routes of the profile document, the accounts of this machine, export and import, the
// history, the terms acceptance and the cloud push and pull.

#include <boost/asio/awaitable.hpp>

namespace varmello::daemon {

class RouteTable;
struct AppState;

void mount_profiles_routes(RouteTable& table);

// Whether the current terms are accepted, by the rule the status route answers with (the state
// file or the active profile's copy). When only the profile carries the acceptance, the state
// file is written from it, so that every reader of the file (the start-up gate of the
// endpoints) agrees with what the user sees.
boost::asio::awaitable<bool> settle_terms_acceptance(AppState& state);

}  // namespace varmello::daemon
