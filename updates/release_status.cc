#include "updates/release_status.h"

#include "updates/version_store.h"

namespace varmello::updates {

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

}  // namespace varmello::updates
