#pragma once
// The sync settings directory: where it is, the names of the files in it, and its log.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "sync/config/environment.h"

namespace varmello::sync {

// Files directly inside the sync settings directory.
inline constexpr std::string_view kEnvFileName = ".env";
inline constexpr std::string_view kDeviceKeyFileName = "device.key";
inline constexpr std::string_view kUiTokenFileName = "ui_token";
inline constexpr std::string_view kLogFileName = "varmello.log";
inline constexpr std::string_view kPeersFileName = "peers.json";
inline constexpr std::string_view kPeerSnapshotsFileName = "peer_snapshots.json";
inline constexpr std::string_view kStateFileName = "state.json";
inline constexpr std::string_view kPermissionsFileName = "permissions.json";
inline constexpr std::string_view kDashboardUrlFileName = "dashboard_url.txt";
// Locked by the one folder-sync engine that works on the directory (it records its process id).
inline constexpr std::string_view kEngineLockFileName = "sync.lock";

// The repository (owner/name) whose releases the update check reads: the default of the
// VARMELLO_UPDATE_REPO setting and the repository of the standard mode's release feed.
inline constexpr std::string_view kDefaultReleaseRepository = "vurad/quendrial";

// VARMELLO_CONFIG_DIR (set, not blank, used untrimmed); else VARMELLO_MOBILE_HOME joined with
// ".varmello-sync"; else the home folder (HOME, else USERPROFILE) joined with ".config" and
// "varmello"; else "Could not determine home directory". Only computes the path.
base::Result<std::filesystem::path> config_dir(const Environment& env = Environment::process());

// config_dir joined with the file's name, or config_dir's error.
base::Result<std::filesystem::path> peers_file_path(
    const Environment& env = Environment::process());
base::Result<std::filesystem::path> state_file_path(
    const Environment& env = Environment::process());
base::Result<std::filesystem::path> permissions_file_path(
    const Environment& env = Environment::process());
base::Result<std::filesystem::path> dashboard_url_file_path(
    const Environment& env = Environment::process());
base::Result<std::filesystem::path> peer_snapshots_file_path(
    const Environment& env = Environment::process());

// The home folder: HOME, else USERPROFILE (each when set to non-empty text).
base::Result<std::filesystem::path> home_dir(const Environment& env = Environment::process());

// Appends "[%Y-%m-%d %H:%M:%S] TEXT\n" (local time) to "varmello.log" in config_dir, creating
// the directory when missing. Every failure is dropped: logging never stops the caller.
void append_log_line(std::string_view text, const Environment& env = Environment::process());

}  // namespace varmello::sync
