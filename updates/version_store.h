#pragma once
// The version folder store: "versions" in the configuration folder, one folder per version with
// its package and "meta.json". Staged downloads and backups of the running version share it.
// A package named by a "meta.json" is opened or run only when it lies inside that version's
// folder and its SHA-256 matches the one recorded when it was stored.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/result.h"

namespace varmello::updates {

inline constexpr std::string_view kVersionsFolder = "versions";
inline constexpr std::string_view kVersionMetaFile = "meta.json";

struct LocalRollbackVersionDto {
  std::string version;
  std::uint64_t saved_at_ms = 0;
  std::uint64_t size_bytes = 0;
  std::string kind;
  std::string path;
  std::string asset_name;
  // The package's SHA-256 when it was stored (lower-case hex); absent for records that predate
  // it and for folders listed without a record: such packages are listed but never run.
  std::optional<std::string> sha256;
  friend bool operator==(const LocalRollbackVersionDto&, const LocalRollbackVersionDto&) = default;
};
VARMELLO_RECORD(LocalRollbackVersionDto, JREQ(version), JREQ(saved_at_ms), JREQ(size_bytes),
                JREQ(kind), JREQ(path), JREQ(asset_name), JDEF(sha256));

struct InstallUpdateRes {
  bool ok = true;
  std::string path;
  bool launched = false;
  std::string mode;
  std::string detail;
};
VARMELLO_RECORD(InstallUpdateRes, JREQ(ok), JREQ(path), JREQ(launched), JREQ(mode), JREQ(detail));

std::string sanitize_version_folder(std::string_view version);
// Whether `version` names a version of its own: once trimmed it holds an ASCII letter or digit.
// sanitize_version_folder turns a text with none (".", "..", blanks, signs only) into the running
// version's folder, so such a text must not reach a route that deletes or runs a stored version.
bool names_a_version(std::string_view version);
std::filesystem::path versions_root(const std::filesystem::path& config_dir);
std::filesystem::path version_folder(const std::filesystem::path& config_dir,
                                     std::string_view version);
// "installer_dmg", "installer_exe", "appimage" or "binary" by the file name.
std::string package_kind_for_name(std::string_view name);

struct StagedPackage {
  std::filesystem::path path;
  std::string asset_name;
  std::optional<std::string> sha256;
};
// The usable package recorded for `version`: a non-empty file (or a folder) inside the version's
// own folder. Reads files; never fails.
std::optional<StagedPackage> find_staged_update_package(const std::filesystem::path& config_dir,
                                                        std::string_view version);

// Whether `path` lies inside `folder` once both are resolved (symbolic links followed).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Refuses a package outside `folder` or whose digest differs from `recorded` (or none is
// recorded): "A csomag nem a verzió mappájában van" / "A csomag ellenőrzőösszege nem egyezik".
base::Result<void> check_package_before_use(const std::filesystem::path& package,
                                            const std::filesystem::path& folder,
                                            const std::optional<std::string>& recorded);

// Hands a package to the system (blocking). An ".AppImage" run silently as an AppImage replaces
// the running file and starts it ("in_place_appimage"); anything else goes to "xdg-open"
// ("interactive_open"). Answers (mode, detail) or the failure text.
std::expected<std::pair<std::string, std::string>, std::string> apply_downloaded_or_cached_package(
    const std::filesystem::path& package, bool silent);

}  // namespace varmello::updates
