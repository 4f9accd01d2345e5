// POST "/api/drives/{id}/cloud-sync": backs one drive's files up to the cloud file store, then
// writes the sealed profile document, whose snapshot carries the drives' structure.

#include "daemon/drives/drive_cloud_backup.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/http_client.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drive_profile_push.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"
#include "vault/drives/drive_files.h"
#include "vault/drives/drive_registry.h"
#include "vault/drives/share_policy.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

struct DriveAndFiles {
  std::optional<vault::DriveSummaryDto> drive;
  std::vector<vault::DriveFileEntryDto> files;
};

auto drive_and_files_task(const vault::VaultManager& vault, DriveIdentity identity,
                          std::string drive_id) {
  return [vault = vault.clone(), identity = std::move(identity),
          drive_id = std::move(drive_id)]() mutable -> base::Result<DriveAndFiles> {
    DriveAndFiles out;
    auto drives = TRY(
        vault::list_drives(vault, identity.device_name, identity.user_sub, identity.user_label));
    for (auto& drive : drives) {
      if (drive.id != drive_id) continue;
      out.files =
          TRY(vault::list_drive_files(vault, drive.id, std::nullopt, kDriveBackupEntryLimit));
      out.drive = std::move(drive);
      break;
    }
    return out;
  };
}

// What the loop does with one file: skip it, report why it could not be read, or its bytes.
struct FileRead {
  enum class Outcome { skipped, failed, read } outcome = Outcome::skipped;
  std::string bytes_or_message;
};

bool uploads_in_mode(std::string_view mode) {
  return mode == vault::kDriveModeBackup || mode == vault::kDriveModeBackup3x;
}

// Whether the place on the drive where the file's content really lies (links resolved) is one
// the policy backs up too. A link in a backed-up folder, or a folder swapped for a link since the
// scan, leads to a file whose own path may be kept off the cloud; its content must not go up
// under the link's name.
bool content_place_backs_up(const fs::path& mount, const fs::path& path,
                            const vault::DriveSharePolicy& policy) {
  std::error_code failed;
  const fs::path resolved = fs::canonical(path, failed);
  if (failed) return false;
  const fs::path root = fs::canonical(mount, failed);
  if (failed) return false;
  const fs::path relative = resolved.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  return uploads_in_mode(policy.effective_mode_for_path(relative.generic_string()));
}

// A file whose link leads off the drive, into the service's own folders or to a path that the
// policy does not back up is skipped.
FileRead read_backup_file(const fs::path& mount, const fs::path& path,
                          const vault::DriveSharePolicy& policy,
                          const base::WalledFolders& own_folders) {
  auto info = base::sys::stat(path);
  if (!info || !S_ISREG(info->st_mode) || info->st_size <= 0 ||
      static_cast<std::uint64_t>(info->st_size) > kMaxCloudFileBytes ||
      !drive_file_stays_on_drive(mount, path, own_folders) ||
      !content_place_backs_up(mount, path, policy)) {
    return {};
  }
  auto bytes = base::read_file(path);
  if (!bytes) {
    const base::Error& error = bytes.error();
    return {FileRead::Outcome::failed,
            error.cause() ? error.cause()->to_string() : error.message()};
  }
  return {FileRead::Outcome::read, std::move(*bytes)};
}

auto read_task(fs::path mount, fs::path path, vault::DriveSharePolicy policy,
               base::WalledFolders own_folders) {
  return [mount = std::move(mount), path = std::move(path), policy = std::move(policy),
          own_folders = std::move(own_folders)] {
    return read_backup_file(mount, path, policy, own_folders);
  };
}

bool uploads(const vault::DriveFileEntryDto& entry) {
  return !entry.is_dir && uploads_in_mode(entry.effective_mode);
}

}  // namespace

boost::asio::awaitable<base::Result<DriveCloudSyncResultDto>> backup_drive_files_to_vurad_cloud(
    AppState& state, const auth::HttpClient& client, std::string access_token,
    std::string drive_id) {
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto task = drive_and_files_task(state.vault, identity, drive_id);
  auto listed = co_await blocking_task(std::move(task));
  if (!listed) co_return base::Error::internal(listed.error());
  if (!*listed) co_return std::move(*listed).error();
  if (!(*listed)->drive) co_return base::Error::not_found("Drive not found");
  const vault::DriveSummaryDto drive = std::move(*(*listed)->drive);
  const std::vector<vault::DriveFileEntryDto> files = std::move((*listed)->files);

  DriveCloudSyncResultDto result{.drive_id = drive.id,
                                 .drive_label = drive.label,
                                 .mode = std::string(drive.share_policy.normalized_drive_mode())};
  const std::string folder = drive_cloud_folder_name(drive.label, drive.id);
  for (const auto& entry : files) {
    if (entry.effective_mode != vault::kDriveModeOff) ++result.structure_entries;
  }
  const fs::path root = drive.last_mount_path;
  // A drive that is not attached here (unplugged, last seen on another machine, or swapped for
  // another drive at its mount point) has nothing of its own at its mount path: what lies there
  // now would go up over the drive's backup. Its files count as skipped, as missing ones do.
  const bool attached = drive.is_online;
  const base::WalledFolders own_folders = service_folder_wall(state);
  for (const auto& entry : files) {
    if (!uploads(entry)) continue;
    auto rel_path = sanitize_restore_rel_path(entry.rel_path);
    if (!rel_path || !attached) {
      ++result.skipped_files;
      continue;
    }
    auto read = read_task(root, root / *rel_path, drive.share_policy, own_folders);
    auto file = co_await blocking_task(std::move(read));
    if (!file) {
      result.errors.push_back(*rel_path + ": " + file.error());
      continue;
    }
    if (file->outcome == FileRead::Outcome::skipped) {
      ++result.skipped_files;
      continue;
    }
    if (file->outcome == FileRead::Outcome::failed) {
      result.errors.push_back(*rel_path + ": " + file->bytes_or_message);
      continue;
    }
    const std::string tier(base::trim_white_space(entry.effective_mode) == vault::kDriveModeBackup3x
                               ? kCloudTierBackup3x
                               : kCloudTierBackup);
    auto uploaded = co_await upload_drive_file_bytes_to_vurad(
        std::move(file->bytes_or_message), state, identity.user_sub, client, access_token, folder,
        *rel_path, tier);
    if (!uploaded) {
      result.errors.push_back(*rel_path + ": " + uploaded.error().to_string());
      continue;
    }
    ++result.uploaded_files;
    result.uploaded_bytes += *uploaded;
  }
  result.ok = result.errors.empty();
  co_return result;
}

http::HandlerResult drive_cloud_sync_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  if (auto refused =
          enforce_outbound_egress(state, "cobrelane_cloud_sync", cloud_egress_target(state))) {
    co_return std::move(*refused);
  }
  auto token = co_await acquire_vurad_access_token(state, "Quendrial Cloud feltöltéshez");
  if (!token) co_return std::move(token).error();
  auto make_client = [] {
    return auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(60))
        .with_egress_service("cobrelane_cloud_sync");
  };
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) co_return http::api_err(500, client.error());
  auto result = co_await backup_drive_files_to_vurad_cloud(state, *client, *token, id);
  if (!result) co_return http::api_err(400, result.error());
  co_await push_profile_after_drive_backup(state, *client, *token);
  co_return http::json_response(*result);
}

}  // namespace varmello::daemon
