#pragma once
// The update status the service holds: the updater's folder, and reading, replacing and marking
// the stored status with its staged package (what the check route, the loop and the staging
// share).

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "updates/release_status.h"
#include "updates/update_records.h"

namespace varmello::daemon {

struct AppState;

// The updater's folder: the parent of the workspaces folder (the folder itself without one).
std::filesystem::path updater_base_dir(const AppState& state);

// The stored status, copied under the read lock.
boost::asio::awaitable<updates::UpdateStatusDto> stored_update_status(AppState& state);
// Replaces the stored status under the write lock.
boost::asio::awaitable<void> store_update_status(AppState& state, updates::UpdateStatusDto status);
// Annotates the stored status in place.
boost::asio::awaitable<void> annotate_stored_status(AppState& state);

}  // namespace varmello::daemon
