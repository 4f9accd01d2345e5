#pragma once
// The settings and key files whose damage the page must keep telling, whatever view is open:
// "partners.json" and "lan_bridge.json" set aside by a read and not saved again since, a
// "cloud_sync_key.bin" that is there and gives no key, and the damaged files the last list of
// the workspaces or the locales left out (and in place). /api/health carries them among its
// notices, each while its cause lasts.

#include <filesystem>
#include <string>
#include <vector>

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

struct DamagedStateFileNotice {
  // "partners_damaged", "lan_bridge_damaged", "cloud_sync_key_damaged" or
  // "record_files_skipped" (`file` the folder, `reason` the skipped files' names)
  std::string kind;
  std::filesystem::path file;
  std::filesystem::path set_aside;  // empty when no copy was made
  std::string reason;
  std::string message;
};

struct StateFileFolders {
  std::filesystem::path vault_dir;                    // "lan_bridge.json", "cloud_sync_key.bin"
  std::filesystem::path config_dir;                   // "partners.json"
  std::vector<std::filesystem::path> record_folders;  // the workspaces and the locales
};

// Reads the files: run it on the blocking pool.
std::vector<DamagedStateFileNotice> damaged_state_file_notices(vault::VaultManager& vault,
                                                               const StateFileFolders& folders);

}  // namespace varmello::daemon
