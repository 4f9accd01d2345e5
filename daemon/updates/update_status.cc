/*
 * Serves one status record in AppState to concurrent coroutines, with its lock held around each
 * access.
 */
#include "daemon/updates/update_status.h"

#include "daemon/core/app_state.h"

namespace varmello::daemon {

std::filesystem::path updater_base_dir(const AppState& state) {
  const std::filesystem::path parent = state.workspaces_dir.parent_path();
  // A bare "workspaces" has an empty parent and is used itself; "/data/workspaces" gives "/data".
  return parent.empty() ? state.workspaces_dir : parent;
}

boost::asio::awaitable<updates::UpdateStatusDto> stored_update_status(AppState& state) {
  auto guard = co_await state.update_status->lock.read();
  co_return state.update_status->value;
}

boost::asio::awaitable<void> store_update_status(AppState& state, updates::UpdateStatusDto status) {
  auto guard = co_await state.update_status->lock.write();
  state.update_status->value = std::move(status);
}

boost::asio::awaitable<void> annotate_stored_status(AppState& state) {
  const std::filesystem::path dir = updater_base_dir(state);
  // One write lock spans the whole edit; a separate read and store could overwrite a newer status.
  auto guard = co_await state.update_status->lock.write();
  updates::annotate_staged_status(dir, state.update_status->value);
}

}  // namespace varmello::daemon
