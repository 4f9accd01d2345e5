#include "daemon/core/service_folders.h"

#include <system_error>

#include "base/path_within.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/crash_log.h"
#include "sync/config/environment.h"
#include "sync/config/settings_dir.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

void add_folder(std::vector<fs::path>& folders, const fs::path& folder) {
  if (folder.empty()) return;
  auto canonical = base::canonical_or_normal(folder);
  // A trailing separator would leave an empty last component that never matches.
  if (!canonical.has_filename() && canonical.has_parent_path() &&
      canonical != canonical.root_path()) {
    canonical = canonical.parent_path();
  }
  for (const auto& known : folders) {
    if (known == canonical) return;
  }
  folders.push_back(std::move(canonical));
}

}  // namespace

std::vector<fs::path> service_own_folders(const AppState& state) {
  std::vector<fs::path> folders;
  add_folder(folders, updater_base_dir(state.workspaces_dir));
  add_folder(folders, state.workspaces_dir);
  add_folder(folders, state.vault_dir);
  add_folder(folders, state.snapshots_dir);
  add_folder(folders, state.locales_dir);
  if (auto sync_dir = sync::config_dir(); sync_dir) add_folder(folders, *sync_dir);
  // The configuration folders under the home folder that hold data, when this run uses another
  // one: the legacy folder an upgrade left behind, or the desktop program's own folder beside a
  // run given --config-dir, keep the keys, the bridge PIN and the databases of that installation.
  for (const fs::path& folder : home_config_dirs_with_data(sync::Environment::process())) {
    add_folder(folders, folder);
  }
  // The panic hook's report, a log of this program whose lines the service itself shows only
  // with the sensitive ones blanked; it lies beside the configuration folder
  // ("~/.config/quendrial-crash") or in the home folder, outside the folders above.
  if (auto crash = crash_hook_folder(sync::Environment::process())) add_folder(folders, *crash);
  // The API token's file may lie anywhere the user chose (a script's own folder, the home
  // folder); whoever reads it holds the whole API.
  if (state.token_file) add_folder(folders, *state.token_file);
  return folders;
}

base::WalledFolders service_folder_wall(const AppState& state) {
  return base::WalledFolders(service_own_folders(state));
}

bool is_inside_service_folders(const AppState& state, const fs::path& canonical_path) {
  return service_folder_wall(state).holds(canonical_path);
}

bool touches_service_folders(const AppState& state, const fs::path& canonical_path) {
  return service_folder_wall(state).touches(canonical_path);
}

std::string save_into_service_folder_text(const fs::path& folder) {
  return "A szolgáltatás saját mappáiba nem menthető fájl (beállítások, kulcsok, adatok): " +
         base::path_to_text(folder) +
         " (A file cannot be saved into the service's own configuration or data folders.)";
}

}  // namespace varmello::daemon
