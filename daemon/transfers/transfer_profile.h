#pragma once
// The active profile document as the transfer routes read and change it: the account whose
// profile is active, its file, and read-modify-write of that file under the profile store's
// lock, so that a route, the cloud backup watcher and the profile routes never lose each
// other's changes.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "profile/profile_document.h"

namespace varmello::daemon {

struct AppState;

namespace transfer_profile {

// The active account (the profile service's rule: the signed-in user, else the registry's
// `active_sub`, else none) and its profile file.
struct ActiveProfile {
  std::optional<std::string> sub;
  std::filesystem::path path;
};
boost::asio::awaitable<ActiveProfile> resolve_active_profile(AppState& state);

// The stored document (a fresh one when the file is missing or unreadable), with the default
// cloud endpoint in place of a blank or retired one and `account_sub` set to the active account.
boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> load_active_profile(
    AppState& state);

// Applies `change` to the stored document of `path` under its lock and saves it; the saved
// document. Runs on the blocking pool; a task that ends abnormally is an internal error.
using ProfileChange = std::function<base::Result<void>(profile::VuradProfileConfig&)>;
boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> update_profile(
    std::filesystem::path path, ProfileChange change);

}  // namespace transfer_profile

}  // namespace varmello::daemon
