#include "vault/drives/drive_files.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/drives/drive_summaries.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

base::Result<DriveSummaryDto> require_drive(VaultManager& vault, std::string_view drive_id) {
  auto summary = TRY(find_drive_summary(vault, drive_id));
  if (!summary) return base::Error::not_found("Drive not found");
  return std::move(*summary);
}

base::Result<DriveFileEntryDto> read_file_row(db::Statement& row, const DriveSharePolicy& policy) {
  DriveFileEntryDto entry;
  entry.rel_path = TRY(row.column_text(0));
  entry.name = TRY(row.column_text(1));
  entry.is_dir = TRY(row.column_int64(2)) != 0;
  entry.size = static_cast<std::uint64_t>(TRY(row.column_int64(3)));
  entry.modified_ms = static_cast<std::uint64_t>(TRY(row.column_int64(4)));
  entry.extension = TRY(row.column_text(5));
  if (!row.column_is_null(6)) entry.blake3 = TRY(row.column_text(6));
  if (auto rule = policy.file_rules.find(entry.rel_path); rule != policy.file_rules.end()) {
    entry.explicit_rule = rule->second;
  }
  entry.effective_mode = std::string(policy.effective_mode_for_path(entry.rel_path));
  return entry;
}

}  // namespace

base::Result<std::vector<DriveFileEntryDto>> list_drive_files(
    VaultManager& vault, std::string_view drive_id, const std::optional<std::string>& filter,
    std::uint64_t limit) {
  const DriveSummaryDto summary = TRY(require_drive(vault, drive_id));
  const std::string needle = unicode_lowercase(base::trim_white_space(filter.value_or("")));
  const auto bounded =
      static_cast<std::int64_t>(std::clamp<std::uint64_t>(limit, 1, kMaxDriveFileListRows));

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement rows = TRY(lock.connection().prepare(
      needle.empty()
          ? "SELECT rel_path, name, is_dir, size, modified_ms, extension, blake3 FROM entries "
            "WHERE volume_id = ?1 ORDER BY is_dir DESC, rel_path ASC LIMIT ?2"
          : "SELECT rel_path, name, is_dir, size, modified_ms, extension, blake3 FROM entries "
            "WHERE volume_id = ?1 AND lower(rel_path) LIKE ?2 ORDER BY is_dir DESC, rel_path ASC "
            "LIMIT ?3"));
  TRY(rows.bind(1, drive_id));
  if (needle.empty()) {
    TRY(rows.bind(2, bounded));
  } else {
    TRY(rows.bind(2, "%" + needle + "%"));
    TRY(rows.bind(3, bounded));
  }
  std::vector<DriveFileEntryDto> entries;
  while (rows.step().value_or(false)) {
    if (auto entry = read_file_row(rows, summary.share_policy))
      entries.push_back(std::move(*entry));
  }
  return entries;
}

base::Result<DriveSharePolicy> set_drive_file_rule(VaultManager& vault, std::string_view drive_id,
                                                   std::string_view rel_path,
                                                   std::string_view mode) {
  std::string_view path = base::trim_white_space(rel_path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return base::Error::invalid("rel_path cannot be empty");
  const std::string_view trimmed_mode = base::trim_white_space(mode);
  if (trimmed_mode != "inherit" && !is_drive_mode(trimmed_mode)) {
    return base::Error::invalid("Invalid file rule mode '" + std::string(trimmed_mode) +
                                "': expected inherit|off|structure_only|backup|backup_3x");
  }
  DriveSharePolicy policy = TRY(require_drive(vault, drive_id)).share_policy;
  if (trimmed_mode == "inherit") {
    if (auto rule = policy.file_rules.find(path); rule != policy.file_rules.end()) {
      policy.file_rules.erase(rule);
    }
  } else {
    policy.file_rules.insert_or_assign(std::string(path), std::string(trimmed_mode));
  }
  return update_drive_sharing(vault, drive_id, std::move(policy));
}

base::Result<DriveSharePolicy> update_drive_sharing(VaultManager& vault, std::string_view drive_id,
                                                    DriveSharePolicy policy) {
  const std::string_view mode = policy.normalized_drive_mode();
  policy.cloud_sync_mode = std::string(mode);
  policy.cloud_sync_opt_in = mode != kDriveModeOff;
  const std::string text = base::json::to_json(policy);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(
      "UPDATE drives SET cloud_sync_opt_in = ?2, share_policy_json = ?3 WHERE id = ?1", drive_id,
      policy.cloud_sync_opt_in, text));
  if (lock.connection().changes() == 0) return base::Error::not_found("Drive not found");
  return policy;
}

base::Result<std::vector<DriveStructureEntryDto>> list_drive_structure_entries(
    VaultManager& vault, std::string_view drive_id) {
  const std::vector<DriveFileEntryDto> files =
      TRY(list_drive_files(vault, drive_id, std::nullopt, kStructureExportRows));
  std::vector<DriveStructureEntryDto> entries;
  for (const DriveFileEntryDto& file : files) {
    if (file.effective_mode == kDriveModeOff) continue;
    entries.push_back({file.rel_path, file.is_dir, file.size, file.modified_ms, file.blake3,
                       file.effective_mode});
  }
  return entries;
}

base::Result<DriveSummaryDto> update_drive_metadata(VaultManager& vault, std::string_view drive_id,
                                                    const UpdateDriveMetadataRequest& request) {
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    db::Statement current = TRY(
        connection.prepare("SELECT custom_name, color, description, physical_location, group_name, "
                           "owner_contact_id, owner_name FROM drives WHERE id = ?1"));
    TRY(current.bind(1, drive_id));
    if (!TRY(current.step())) return base::Error::not_found("Drive not found");
    const std::array<const std::optional<std::string>*, 7> given = {
        &request.custom_name,       &request.color,      &request.description,
        &request.physical_location, &request.group_name, &request.owner_contact_id,
        &request.owner_name};
    std::array<std::string, 7> values;
    for (int i = 0; i < 7; ++i) {
      values[i] =
          *given[i] ? std::string(base::trim_white_space(**given[i])) : TRY(current.column_text(i));
    }
    TRY(current.reset());
    TRY(connection.execute(
        "UPDATE drives SET custom_name=?2, color=?3, description=?4, physical_location=?5, "
        "group_name=?6, owner_contact_id=?7, owner_name=?8 WHERE id=?1",
        drive_id, values[0], values[1], values[2], values[3], values[4], values[5], values[6]));
  }
  auto summary = TRY(find_drive_summary(vault, drive_id));
  if (!summary) return base::Error::not_found("Drive not found after metadata update");
  return std::move(*summary);
}

}  // namespace varmello::vault
