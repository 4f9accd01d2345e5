#include "updates/rollbacks.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "auth/login_helpers.h"
#include "base/file_copy.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "crypto/file_digest.h"
#include "updates/program_replacement.h"
#include "updates/update_records.h"

namespace varmello::updates {

namespace fs = std::filesystem;

namespace {

std::string listed_kind(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  std::error_code error;
  if (name.ends_with(".app") && entry.is_directory(error)) return "app_bundle";
  if (name.ends_with(".dmg")) return "installer_dmg";
  if (name.ends_with(".exe")) return "installer_exe";
  if (name.ends_with(".AppImage")) return "appimage";
  return "binary";
}

std::optional<LocalRollbackVersionDto> record_of_folder(const fs::path& folder) {
  if (auto text = base::read_file(folder / kVersionMetaFile)) {
    if (auto record = base::json::read_json<LocalRollbackVersionDto>(*text)) {
      std::error_code error;
      if (fs::exists(fs::path(record->path), error)) return *record;
    }
  }
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name == kVersionMetaFile || name.starts_with('.')) continue;
    // Listed without a record: no digest, so never run (check_package_before_use).
    return LocalRollbackVersionDto{.version = folder.filename().string(),
                                   .saved_at_ms = auth::now_unix_ms(),
                                   .size_bytes = compute_path_bytes(entry.path()),
                                   .kind = listed_kind(entry),
                                   .path = entry.path().string(),
                                   .asset_name = name};
  }
  return std::nullopt;
}

// The record of the running version's copy kept in `folder`, when it still vouches for it.
base::Result<LocalRollbackVersionDto> kept_copy_of_running_version(const fs::path& folder,
                                                                   const fs::path& program) {
  const std::string refused =
      "The running program's file was replaced by an update; the running version can be backed "
      "up after a restart: " +
      program.string();
  auto text = base::read_file(folder / kVersionMetaFile);
  if (!text) return base::Error::conflict(refused);
  auto record = base::json::read_json<LocalRollbackVersionDto>(*text);
  if (!record || !check_package_before_use(record->path, folder, record->sha256)) {
    return base::Error::conflict(refused);
  }
  return *record;
}

}  // namespace

std::uint64_t compute_path_bytes(const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
  }
  if (!fs::is_directory(path, error)) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator it(path, error);
  if (error) return 0;
  for (const fs::directory_entry& entry : it) {
    const std::uint64_t part = compute_path_bytes(entry.path());
    total = part > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + part;
  }
  return total;
}

base::Result<LocalRollbackVersionDto> backup_current_version_locally(const fs::path& config_dir) {
  const std::string folder_name = sanitize_version_folder(kAppVersion);
  const fs::path target = versions_root(config_dir) / folder_name;
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return base::Error::io("Cannot create " + target.string() + ": " + error.message());
  fs::path source;
  std::string kind;
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage && *appimage && fs::is_regular_file(fs::path(appimage), error)) {
    // An update replaced the file in place and this copy still runs the version it started
    // with: the copy taken before the update is the running version, never the new file.
    if (program_file_replaced(appimage)) return kept_copy_of_running_version(target, appimage);
    source = appimage;
    kind = "appimage";
  } else {
    source = fs::read_symlink("/proc/self/exe", error);
    if (error) return base::Error::io("Cannot find the running program: " + error.message());
    kind = "binary";
  }
  std::string name = source.filename().string();
  if (name.empty()) name = kind == "appimage" ? "Quendrial-Zozuz.AppImage" : "quendrial-space";
  const fs::path copy = target / name;
  // An earlier copy of this version is replaced only by a whole one: a copy cut short (a full
  // disk) leaves it, and the "meta.json" that vouches for it, as they were. It is flushed before
  // it takes the place, since it is what the user goes back to when an update fails.
  const fs::path temporary = target / ("." + name + "." + base::random_hex(16) + ".tmp");
  TRY(base::copy_file_atomic_via(source, copy, temporary, base::CopyDurability::flushed));
  auto digest = TRY(crypto::sha256_of_file(copy));
  LocalRollbackVersionDto record{.version = folder_name,
                                 .saved_at_ms = auth::now_unix_ms(),
                                 .size_bytes = compute_path_bytes(copy),
                                 .kind = kind,
                                 .path = copy.string(),
                                 .asset_name = name,
                                 .sha256 = std::move(digest)};
  TRY(base::write_file_atomic(target / kVersionMetaFile, base::json::to_json_pretty(record)));
  return record;
}

std::vector<LocalRollbackVersionDto> list_local_rollbacks(const fs::path& config_dir) {
  std::vector<LocalRollbackVersionDto> records;
  std::error_code error;
  fs::directory_iterator it(versions_root(config_dir), error);
  if (error) return records;
  for (const fs::directory_entry& entry : it) {
    std::error_code entry_error;
    if (!entry.is_directory(entry_error)) continue;
    if (auto record = record_of_folder(entry.path())) records.push_back(std::move(*record));
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.saved_at_ms > b.saved_at_ms; });
  return records;
}

void prune_local_rollbacks(const fs::path& config_dir, std::uint64_t keep) {
  if (keep == 0) keep = 1;
  const std::vector<LocalRollbackVersionDto> records = list_local_rollbacks(config_dir);
  const fs::path root = versions_root(config_dir);
  // The copy of the running version stays whatever its place: an update backs it up and then
  // stores the newer package, which counts first, so with one version kept the pruning would
  // remove the only copy to go back to just before the new package replaces the program.
  const fs::path running = version_folder(config_dir, kAppVersion);
  for (std::size_t i = keep; i < records.size(); ++i) {
    const fs::path folder = fs::path(records[i].path).parent_path();
    if (folder.empty() || !path_inside(folder, root)) continue;
    std::error_code ignored;
    if (fs::equivalent(folder, running, ignored)) continue;
    fs::remove_all(folder, ignored);
  }
}

}  // namespace varmello::updates
