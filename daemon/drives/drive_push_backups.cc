#include "daemon/drives/drive_push_backups.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "auth/http_client.h"
#include "base/log.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/drive_cloud_backup.h"
#include "daemon/drives/drive_identity.h"
#include "vault/drives/drive_registry.h"

namespace varmello::daemon {

namespace {

bool is_backup_mode(std::string_view mode) {
  return mode == vault::kDriveModeBackup || mode == vault::kDriveModeBackup3x;
}

auto list_task(const vault::VaultManager& vault, const DriveIdentity& identity) {
  return [vault = vault.clone(), device_name = identity.device_name, user_sub = identity.user_sub,
          user_label = identity.user_label]() mutable {
    return vault::list_drives(vault, device_name, user_sub, user_label);
  };
}

}  // namespace

bool drive_backs_up_with_profile_push(const vault::DriveSummaryDto& drive) {
  if (!drive.is_online) return false;
  if (is_backup_mode(drive.share_policy.normalized_drive_mode())) return true;
  const auto& rules = drive.share_policy.file_rules;
  return std::any_of(rules.begin(), rules.end(),
                     [](const auto& rule) { return is_backup_mode(rule.second); });
}

boost::asio::awaitable<void> back_up_drives_after_profile_push(AppState& state,
                                                               const auth::HttpClient& client,
                                                               std::string access_token) {
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto task = list_task(state.vault, identity);
  auto listed = co_await blocking_task(std::move(task));
  if (!listed || !*listed) {
    base::log_warn("drive backups after the cloud profile push skipped",
                   {{"error", listed ? (*listed).error().to_string() : listed.error()}});
    crypto::secure_zero(access_token);
    co_return;
  }
  const std::vector<vault::DriveSummaryDto> drives = std::move(**listed);
  for (const auto& drive : drives) {
    if (!drive_backs_up_with_profile_push(drive)) continue;
    auto backup = backup_drive_files_to_vurad_cloud(state, client, access_token, drive.id);
    auto result = co_await std::move(backup);
    if (!result) {
      base::log_warn("drive backup after the cloud profile push failed",
                     {{"drive", drive.id}, {"error", result.error().to_string()}});
    } else if (!result->ok) {
      base::log_warn("drive backup after the cloud profile push left files out",
                     {{"drive", drive.id}, {"errors", std::to_string(result->errors.size())}});
    }
  }
  crypto::secure_zero(access_token);
}

}  // namespace varmello::daemon
