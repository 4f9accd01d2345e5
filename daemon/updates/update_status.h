#pragma once
// The stored update status: marking it with a staged package, and what the check route, the
// loop and the staging share (the configuration folder, the expected digest of a release).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/core/update_records.h"

namespace varmello::daemon {

struct AppState;

// The updater's folder: the parent of the workspaces folder (the folder itself without one).
std::filesystem::path updater_base_dir(const AppState& state);

// Sets the staged fields when the latest newer version has a usable package, else clears them.
void annotate_staged_status(const std::filesystem::path& config_dir, UpdateStatusDto& status);

// The stored status, copied under the read lock.
boost::asio::awaitable<UpdateStatusDto> stored_update_status(AppState& state);
// Replaces the stored status under the write lock.
boost::asio::awaitable<void> store_update_status(AppState& state, UpdateStatusDto status);
// Annotates the stored status in place.
boost::asio::awaitable<void> annotate_stored_status(AppState& state);

// The first newer release of the list, if any.
const ReleaseEntryDto* first_newer_release(const UpdateStatusDto& status);
// The sha256 of the release's asset at `url` (or named as its recommended asset).
std::optional<std::string> expected_release_digest(const ReleaseEntryDto& release,
                                                   const std::string& url);

}  // namespace varmello::daemon
