#include "daemon/updates/update_status.h"

#include "daemon/core/app_state.h"
#include "daemon/updates/version_store.h"

namespace varmello::daemon {

std::filesystem::path updater_base_dir(const AppState& state) {
  const std::filesystem::path parent = state.workspaces_dir.parent_path();
  return parent.empty() ? state.workspaces_dir : parent;
}

void annotate_staged_status(const std::filesystem::path& config_dir, UpdateStatusDto& status) {
  if (status.update_available && status.latest_version) {
    if (auto staged = find_staged_update_package(config_dir, *status.latest_version)) {
      status.staged_version = status.latest_version;
      status.staged_asset_name = staged->asset_name;
      return;
    }
  }
  status.staged_version.reset();
  status.staged_asset_name.reset();
}

boost::asio::awaitable<UpdateStatusDto> stored_update_status(AppState& state) {
  auto guard = co_await state.update_status->lock.read();
  co_return state.update_status->value;
}

boost::asio::awaitable<void> store_update_status(AppState& state, UpdateStatusDto status) {
  auto guard = co_await state.update_status->lock.write();
  state.update_status->value = std::move(status);
}

boost::asio::awaitable<void> annotate_stored_status(AppState& state) {
  const std::filesystem::path dir = updater_base_dir(state);
  auto guard = co_await state.update_status->lock.write();
  annotate_staged_status(dir, state.update_status->value);
}

const ReleaseEntryDto* first_newer_release(const UpdateStatusDto& status) {
  for (const ReleaseEntryDto& release : status.releases) {
    if (release.is_newer) return &release;
  }
  return nullptr;
}

std::optional<std::string> expected_release_digest(const ReleaseEntryDto& release,
                                                   const std::string& url) {
  for (const ReleaseAssetDto& asset : release.assets) {
    if (asset.download_url == url ||
        (release.recommended_asset_name && asset.name == *release.recommended_asset_name)) {
      return asset.sha256;
    }
  }
  return std::nullopt;
}

}  // namespace varmello::daemon
