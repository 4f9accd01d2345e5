/*
 * Chooses the folders and the token the service starts with. An explicit base goes through
 * under(), while defaults() asks config_base_dir(), which weighs the environment variables first
 * and then what is already on disk under the home folder. The functions only look at the disk and
 * create nothing, so the answer can change once a folder appears or receives data.
 */
#include "daemon/core/config.h"

#include <sys/stat.h>

#include <utility>

#include "base/ids.h"
#include "base/syscall.h"
#include "sync/config/environment.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
  auto info = base::sys::stat(path);
  return info && S_ISREG(info->st_mode);
}

bool names_directory(const fs::path& path) {
  auto info = base::sys::stat(path);
  return info && S_ISDIR(info->st_mode);
}

// Uses lstat, not stat, so a symbolic link counts as existing even when its target is gone.
bool exists_at_all(const fs::path& path) { return base::sys::lstat(path).has_value(); }

}  // namespace

// Reads neither the environment nor the disk. The fields not set here keep their member
// initializers, such as the default bind address.
DaemonConfig DaemonConfig::under(const fs::path& base) {
  DaemonConfig config;
  config.api_token = generate_session_token();
  config.locales_dir = base / "locales";
  config.workspaces_dir = base / "workspaces";
  config.vault_dir = base / "vault";
  config.snapshots_dir = base / "snapshots";
  return config;
}

DaemonConfig DaemonConfig::defaults() {
  DaemonConfig config;
  config.api_token = generate_session_token();
  // Four lookups, one per folder: the lookup keeps no cache.
  config.locales_dir = config_base_dir() / "locales";
  config.workspaces_dir = config_base_dir() / "workspaces";
  config.vault_dir = config_base_dir() / "vault";
  config.snapshots_dir = config_base_dir() / "snapshots";
  return config;
}

fs::path config_base_dir() { return config_base_dir(sync::Environment::process()); }

namespace {

// The two configuration folders under the home folder: the program's own and the legacy one.
std::pair<fs::path, fs::path> home_config_dirs(const sync::Environment& env) {
  fs::path home;
  // USERPROFILE is asked only when HOME is unset. With neither, the folders are relative to the
  // working directory, as "./.config/quendrial".
  if (auto value = env.raw("HOME")) {
    home = *value;
  } else if (auto profile = env.raw("USERPROFILE")) {
    home = *profile;
  } else {
    home = ".";
  }
  return {home / ".config" / "quendrial", home / ".config" / "varmello2"};
}

}  // namespace

fs::path config_base_dir(const sync::Environment& env) {
  // A set but blank primary variable skips the legacy one: it means "use the default".
  if (auto primary = env.text("QUENDRIAL_CONFIG_DIR")) {
    // The value is used as written, not trimmed: " /srv/q " keeps both spaces. A blank value falls
    // through to the home folders, because the else branch with the legacy variable is already
    // ruled out.
    if (env.non_blank("QUENDRIAL_CONFIG_DIR")) return fs::path(*primary);
  } else if (auto legacy = env.non_blank("VARMELLO2_CONFIG_DIR")) {
    return fs::path(*legacy);
  }
  const auto [primary, legacy] = home_config_dirs(env);
  // The order decides ties: data in both folders picks the primary one, and an empty legacy folder
  // still beats a primary folder without data. The last line is reached only when the legacy
  // folder does not exist.
  if (dir_has_initialized_data(primary)) return primary;
  if (dir_has_initialized_data(legacy)) return legacy;
  if (exists_at_all(legacy)) return legacy;
  return primary;
}

bool dir_has_initialized_data(const fs::path& folder) {
  return names_regular_file(folder / "vault" / "catalog.db") ||
         names_regular_file(folder / "profiles" / "registry.json") ||
         names_directory(folder / "workspaces");
}

std::vector<fs::path> home_config_dirs_with_data(const sync::Environment& env) {
  std::vector<fs::path> folders;
  const auto [primary, legacy] = home_config_dirs(env);
  // The primary folder comes first in the result. An empty result means neither folder holds data.
  for (const fs::path& folder : {primary, legacy}) {
    if (dir_has_initialized_data(folder)) folders.push_back(folder);
  }
  return folders;
}

fs::path updater_base_dir(const fs::path& workspaces_dir) {
  // The root is its own parent; a one-component relative path has the empty parent.
  return workspaces_dir.parent_path();
}

std::string generate_session_token() { return base::random_hex(48); }

bool is_presentable_api_token(std::string_view token) {
  if (token.empty()) return false;
  for (unsigned char c : token) {
    // The range excludes the space (0x20) and DEL (0x7f). A letter such as "é" in UTF-8 is the
    // bytes 0xC3 0xA9, both above 0x7e, so it is refused.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace varmello::daemon
