/*
 * Reads and edits what the vault database keeps about one drive: its catalogued entries, its
 * sharing policy and its descriptive texts. Listings take the policy from the drive summary and
 * apply it to the rows, and the structure export is built on that same listing. Both ways of
 * changing a policy end in store_sharing, which normalises it and returns what was stored. The
 * writers work under the storage module's database lock, and TRY hands a failure straight back to
 * the caller.
 */
#include "vault/drives/drive_files.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "vault/db/record_rows.h"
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

// The sharing columns of a drive row.
struct DriveSharing {
  std::string id;
  bool cloud_sync_opt_in = false;
  DriveSharePolicy share_policy;  // "share_policy_json"
};
VARMELLO_RECORD(DriveSharing, JREQ(id), JREQ(cloud_sync_opt_in), JREQ(share_policy));

constexpr std::string_view kLenientPolicy[] = {"share_policy"};

// Stores `policy` in canonical form (its mode the drive mode, the opt-in following the mode) on
// the locked connection.
base::Result<DriveSharePolicy> store_sharing(db::Connection& connection, std::string_view drive_id,
                                             DriveSharePolicy policy) {
  const std::string_view mode = policy.normalized_drive_mode();
  policy.cloud_sync_mode = std::string(mode);
  // The opt-in a caller passes is overridden: "backup" with opt-in false is stored as true, "off"
  // with opt-in true as false.
  policy.cloud_sync_opt_in = mode != kDriveModeOff;
  const DriveSharing sharing{std::string(drive_id), policy.cloud_sync_opt_in, policy};
  TRY(db::execute_record(connection,
                         "UPDATE drives SET cloud_sync_opt_in = :cloud_sync_opt_in, "
                         "share_policy_json = :share_policy_json WHERE id = :id",
                         sharing));
  // An UPDATE that matches no id still succeeds, so the row count is what reveals a missing drive.
  if (connection.changes() == 0) return base::Error::not_found("Drive not found");
  return policy;
}

// The descriptive columns of a drive row that users fill in.
struct DriveDescription {
  std::string id;
  std::string custom_name;
  std::string color;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_name;
};
VARMELLO_RECORD(DriveDescription, JREQ(id), JREQ(custom_name), JREQ(color), JREQ(description),
                JREQ(physical_location), JREQ(group_name), JREQ(owner_contact_id),
                JREQ(owner_name));

// The file's rule and mode under the drive's policy.
void apply_policy(DriveFileEntryDto& entry, const DriveSharePolicy& policy) {
  // Exact path match. With the rule docs=backup, "docs" gets explicit_rule "backup", while
  // "docs/Report.PDF" gets none and still has effective_mode "backup" from its folder.
  if (auto rule = policy.file_rules.find(entry.rel_path); rule != policy.file_rules.end()) {
    entry.explicit_rule = rule->second;
  }
  entry.effective_mode = std::string(policy.effective_mode_for_path(entry.rel_path));
}

}  // namespace

base::Result<std::vector<DriveFileEntryDto>> list_drive_files(
    VaultManager& vault, std::string_view drive_id, const std::optional<std::string>& filter,
    std::uint64_t limit) {
  const DriveSummaryDto summary = TRY(require_drive(vault, drive_id));
  // The paths are lower-cased by the same full Unicode rules in the statement.
  const std::string needle = unicode_lowercase(base::trim_white_space(filter.value_or("")));
  // A limit of 0 becomes 1 and 50000 becomes 20000. Clamping before the cast also keeps a huge
  // unsigned value from turning negative.
  const auto bounded =
      static_cast<std::int64_t>(std::clamp<std::uint64_t>(limit, 1, kMaxDriveFileListRows));

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement rows = TRY(lock.connection().prepare(
      needle.empty()
          ? "SELECT rel_path, name, is_dir, size, modified_ms, extension, blake3 FROM entries "
            "WHERE volume_id = ?1 ORDER BY is_dir DESC, rel_path ASC LIMIT ?2"
          : "SELECT rel_path, name, is_dir, size, modified_ms, extension, blake3 FROM entries "
            "WHERE volume_id = ?1 AND unicode_lower(rel_path) LIKE ?2 "
            "ORDER BY is_dir DESC, rel_path ASC "
            "LIMIT ?3"));
  TRY(rows.bind(1, drive_id));
  // The placeholder numbers shift with the statement: ?2 is the limit without a filter and the
  // pattern with one, so this test must match the one that chose the SQL.
  if (needle.empty()) {
    TRY(rows.bind(2, bounded));
  } else {
    TRY(rows.bind(2, "%" + needle + "%"));
    TRY(rows.bind(3, bounded));
  }
  std::vector<DriveFileEntryDto> entries;
  TRY(db::visit_readable_rows<DriveFileEntryDto>(rows, [&](DriveFileEntryDto entry) {
    // The statement selects neither explicit_rule nor effective_mode; they are filled here from
    // the policy.
    apply_policy(entry, summary.share_policy);
    entries.push_back(std::move(entry));
  }));
  return entries;
}

base::Result<DriveSharePolicy> set_drive_file_rule(VaultManager& vault, std::string_view drive_id,
                                                   std::string_view rel_path,
                                                   std::string_view mode) {
  std::string_view path = base::trim_white_space(rel_path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Blanks and slashes alone leave nothing: " / " trims to "/" and then to an empty path. A
  // trailing slash stays, so "photos/raw/" and "photos/raw" are different keys.
  if (path.empty()) return base::Error::invalid("rel_path cannot be empty");
  const std::string_view trimmed_mode = base::trim_white_space(mode);
  // "inherit" passes here although it is never stored as a rule; it means removal below. " Backup
  // " trims to "Backup" and is refused, as case counts.
  if (trimmed_mode != "inherit" && !is_drive_mode(trimmed_mode)) {
    return base::Error::invalid("Invalid file rule mode '" + std::string(trimmed_mode) +
                                "': expected inherit|off|structure_only|backup|backup_3x");
  }
  // The policy is read and written back under one hold of the lock, so that two rule changes
  // on one drive at once (the interface and the cloud's remote commands) both stay.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement row = TRY(lock.connection().prepare(
      "SELECT id, cloud_sync_opt_in, share_policy_json FROM drives WHERE id = ?1"));
  TRY(row.bind(1, drive_id));
  if (!TRY(row.step())) return base::Error::not_found("Drive not found");
  // A damaged stored policy reads as the default one, as the drive summaries read it.
  const db::RowReader<DriveSharing> reader(row, kLenientPolicy);
  DriveSharePolicy policy = TRY(reader.read()).share_policy;
  if (trimmed_mode == "inherit") {
    // Removing a rule that does not exist is no error; the policy is still written back in
    // canonical form.
    if (auto rule = policy.file_rules.find(path); rule != policy.file_rules.end()) {
      policy.file_rules.erase(rule);
    }
  } else {
    policy.file_rules.insert_or_assign(std::string(path), std::string(trimmed_mode));
  }
  // Uses the connection already locked here rather than update_drive_sharing, which would ask for
  // the lock again while it is held.
  return store_sharing(lock.connection(), drive_id, std::move(policy));
}

base::Result<DriveSharePolicy> update_drive_sharing(VaultManager& vault, std::string_view drive_id,
                                                    DriveSharePolicy policy) {
  // The stored policy is replaced whole, without reading the old one, so a rule missing from
  // `policy` is lost.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return store_sharing(lock.connection(), drive_id, std::move(policy));
}

base::Result<std::vector<DriveStructureEntryDto>> list_drive_structure_entries(
    VaultManager& vault, std::string_view drive_id) {
  const std::vector<DriveFileEntryDto> files =
      TRY(list_drive_files(vault, drive_id, std::nullopt, kStructureExportRows));
  std::vector<DriveStructureEntryDto> entries;
  for (const DriveFileEntryDto& file : files) {
    // Dropped after the row limit was applied: 5000 rows with 1000 of them off give 4000 entries,
    // and later paths are not fetched to fill up.
    if (file.effective_mode == kDriveModeOff) continue;
    // Filled by position, so the order must follow the members of DriveStructureEntryDto; swapping
    // size and modified_ms would still compile.
    entries.push_back({file.rel_path, file.is_dir, file.size, file.modified_ms, file.blake3,
                       file.effective_mode});
  }
  return entries;
}

base::Result<DriveSummaryDto> update_drive_metadata(VaultManager& vault, std::string_view drive_id,
                                                    const UpdateDriveMetadataRequest& request) {
  {
    // One lock spans the read and the UPDATE, so no other holder of it can change the row in
    // between and have its change overwritten. The block ends before the summary is reloaded,
    // which releases it.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    std::optional<DriveDescription> current = TRY(db::query_record<DriveDescription>(
        connection,
        "SELECT id, custom_name, color, description, physical_location, group_name, "
        "owner_contact_id, owner_name FROM drives WHERE id = ?1",
        drive_id));
    if (!current) return base::Error::not_found("Drive not found");
    // A value given replaces the stored one, trimmed; one left out keeps it.
    const auto take = [](std::string& stored, const std::optional<std::string>& given) {
      // Blank text counts as given: "   " trims to "" and clears the field.
      if (given) stored = std::string(base::trim_white_space(*given));
    };
    take(current->custom_name, request.custom_name);
    take(current->color, request.color);
    take(current->description, request.description);
    take(current->physical_location, request.physical_location);
    take(current->group_name, request.group_name);
    take(current->owner_contact_id, request.owner_contact_id);
    take(current->owner_name, request.owner_name);
    TRY(db::execute_record(connection,
                           "UPDATE drives SET custom_name = :custom_name, color = :color, "
                           "description = :description, physical_location = :physical_location, "
                           "group_name = :group_name, owner_contact_id = :owner_contact_id, "
                           "owner_name = :owner_name WHERE id = :id",
                           *current));
  }
  // The lock is free again by now, so the row may have gone since the UPDATE; the separate message
  // below tells that case apart.
  auto summary = TRY(find_drive_summary(vault, drive_id));
  if (!summary) return base::Error::not_found("Drive not found after metadata update");
  return std::move(*summary);
}

}  // namespace varmello::vault
