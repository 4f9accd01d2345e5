#include "vault/drives/drive_summaries.h"

#include <system_error>

#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSummaryQuery =
    "SELECT d.id, d.hardware_fingerprint, d.fingerprint_confidence, d.generic_bridge_warning,\n"
    "d.volume_uuid, d.manufacturer, d.model, d.serial_masked, d.bus_type, d.is_removable,\n"
    "d.label, d.last_mount_path, d.fs_type, d.total_bytes, d.available_bytes, d.used_bytes,\n"
    "d.folder_count, d.file_count, d.first_seen_ms, d.last_seen_ms,\n"
    "d.last_device_name, d.last_user_sub, d.last_user_label, d.cloud_sync_opt_in, "
    "d.share_policy_json,\n"
    "COALESCE((SELECT MAX(s.scanned_at_ms) FROM drive_snapshots s WHERE s.drive_id = d.id), 0),\n"
    "COALESCE((SELECT s.bitrot_count FROM drive_snapshots s WHERE s.drive_id = d.id ORDER BY "
    "s.scanned_at_ms DESC LIMIT 1), 0),\n"
    "(SELECT COUNT(*) FROM drive_sightings sg WHERE sg.drive_id = d.id AND "
    "sg.was_wiped_or_reformatted = 1),\n"
    "d.custom_name, d.color, d.description, d.physical_location, d.group_name,\n"
    "d.owner_contact_id, d.owner_name\n"
    "FROM drives d\n"
    "ORDER BY d.last_seen_ms DESC";

// Equal when both are non-empty and match with ASCII letters compared without case.
bool same_machine(std::string_view recorded, std::string_view host) {
  return !host.empty() && base::ascii_lowercase(recorded) == base::ascii_lowercase(host);
}

std::uint64_t as_unsigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }

base::Result<DriveSummaryDto> read_summary(db::Statement& row, bool& opt_in_column) {
  DriveSummaryDto s;
  s.id = TRY(row.column_text(0));
  s.hardware_fingerprint = TRY(row.column_text(1));
  s.fingerprint_confidence = TRY(row.column_text(2));
  s.generic_bridge_warning = TRY(row.column_int64(3)) != 0;
  s.volume_uuid = TRY(row.column_text(4));
  s.manufacturer = TRY(row.column_text(5));
  s.model = TRY(row.column_text(6));
  s.serial_masked = TRY(row.column_text(7));
  s.bus_type = TRY(row.column_text(8));
  s.is_removable = TRY(row.column_int64(9)) != 0;
  s.label = TRY(row.column_text(10));
  s.last_mount_path = TRY(row.column_text(11));
  s.fs_type = TRY(row.column_text(12));
  s.total_bytes = as_unsigned(TRY(row.column_int64(13)));
  s.available_bytes = as_unsigned(TRY(row.column_int64(14)));
  s.used_bytes = as_unsigned(TRY(row.column_int64(15)));
  s.folder_count = as_unsigned(TRY(row.column_int64(16)));
  s.file_count = as_unsigned(TRY(row.column_int64(17)));
  s.first_seen_ms = as_unsigned(TRY(row.column_int64(18)));
  s.last_seen_ms = as_unsigned(TRY(row.column_int64(19)));
  s.last_device_name = TRY(row.column_text(20));
  s.last_user_sub = TRY(row.column_text(21));
  s.last_user_label = TRY(row.column_text(22));
  opt_in_column = TRY(row.column_int64(23)) != 0;
  const std::string policy_text = TRY(row.column_text(24));
  s.last_scan_ms = as_unsigned(TRY(row.column_int64(25)));
  s.last_bitrot_count = as_unsigned(TRY(row.column_int64(26)));
  s.wiped_alert_count = as_unsigned(TRY(row.column_int64(27)));
  std::string* user_fields[] = {&s.custom_name,       &s.color,      &s.description,
                                &s.physical_location, &s.group_name, &s.owner_contact_id,
                                &s.owner_name};
  for (int i = 0; i < 7; ++i) *user_fields[i] = row.column_text(28 + i).value_or("");
  auto policy = base::json::read_json<DriveSharePolicy>(policy_text);
  s.share_policy = policy ? std::move(*policy) : DriveSharePolicy::make_default();
  s.cloud_sync_opt_in = opt_in_column || s.share_policy.cloud_sync_opt_in;
  return s;
}

}  // namespace

base::Result<std::vector<DriveSummaryDto>> load_all_drive_summaries(
    VaultManager& vault, std::string_view host, const std::set<std::string>& online_ids) {
  const std::string_view this_host = base::trim_white_space(host);
  std::vector<DriveSummaryDto> summaries;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Statement rows = TRY(lock.connection().prepare(kSummaryQuery));
    while (TRY(rows.step())) {
      bool opt_in_column = false;
      summaries.push_back(TRY(read_summary(rows, opt_in_column)));
    }
  }
  // Mount paths are checked with the lock released: a slow or hung mount must not hold up
  // every other user of the database.
  for (DriveSummaryDto& summary : summaries) {
    const std::string_view recorded = base::trim_white_space(summary.last_device_name);
    const bool elsewhere = !recorded.empty() && !same_machine(recorded, this_host);
    if (online_ids.contains(summary.id)) {
      summary.is_online = true;
    } else if (elsewhere) {
      summary.is_online = false;
    } else {
      std::error_code error;
      summary.is_online =
          !summary.last_mount_path.empty() && fs::exists(fs::path(summary.last_mount_path), error);
    }
  }
  return summaries;
}

base::Result<std::optional<DriveSummaryDto>> find_drive_summary(
    VaultManager& vault, std::string_view drive_id, std::string_view host,
    const std::set<std::string>& online_ids) {
  std::vector<DriveSummaryDto> summaries = TRY(load_all_drive_summaries(vault, host, online_ids));
  for (DriveSummaryDto& summary : summaries) {
    if (summary.id == drive_id) return std::optional<DriveSummaryDto>(std::move(summary));
  }
  return std::optional<DriveSummaryDto>();
}

}  // namespace varmello::vault
