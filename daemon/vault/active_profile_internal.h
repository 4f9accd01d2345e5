#pragma once
// The account whose profile is active, as the cloud-sync-key routes need it. With no login
// service in the program there is no session profile, so it is the "active_sub" of the profile
// registry ("profiles/registry.json" in the configuration directory), read on the blocking
// pool; nothing when the file, the key or a text value is missing. Never fails.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<std::optional<std::string>> resolve_active_profile_sub(AppState& state);

}  // namespace varmello::daemon
