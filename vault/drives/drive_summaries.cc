#include "vault/drives/drive_summaries.h"

#include <set>
#include <system_error>

#include "base/text.h"
#include "vault/db/record_rows.h"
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
    "COALESCE((SELECT MAX(s.scanned_at_ms) FROM drive_snapshots s WHERE s.drive_id = d.id), 0) "
    "AS last_scan_ms,\n"
    "COALESCE((SELECT s.bitrot_count FROM drive_snapshots s WHERE s.drive_id = d.id ORDER BY "
    "s.scanned_at_ms DESC, s.rowid DESC LIMIT 1), 0) AS last_bitrot_count,\n"
    "(SELECT COUNT(*) FROM drive_sightings sg WHERE sg.drive_id = d.id AND "
    "sg.was_wiped_or_reformatted = 1) AS wiped_alert_count,\n"
    "d.custom_name, d.color, d.description, d.physical_location, d.group_name,\n"
    "d.owner_contact_id, d.owner_name\n"
    "FROM drives d\n"
    "ORDER BY d.last_seen_ms DESC, d.rowid DESC";

// Equal when both are non-empty and match with ASCII letters compared without case.
bool same_machine(std::string_view recorded, std::string_view host) {
  return !host.empty() && base::ascii_lowercase(recorded) == base::ascii_lowercase(host);
}

// A mount path compared as a folder: a trailing "/" makes no difference.
std::string mount_key(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// The descriptive fields users fill in read as empty when damaged, and a damaged share policy as
// the default one: neither hides the drive.
constexpr std::string_view kLenientFields[] = {
    "custom_name",      "color",      "description", "physical_location", "group_name",
    "owner_contact_id", "owner_name", "share_policy"};

base::Result<DriveSummaryDto> read_summary(const db::RowReader<DriveSummaryDto>& reader) {
  DriveSummaryDto s = TRY(reader.read());
  s.cloud_sync_opt_in = s.cloud_sync_opt_in || s.share_policy.cloud_sync_opt_in;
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
    const db::RowReader<DriveSummaryDto> reader(rows, kLenientFields);
    while (TRY(rows.step())) summaries.push_back(TRY(read_summary(reader)));
  }
  // The mount paths of the drives found attached: another drive last seen at one of them is
  // not there, whatever the path holds now (a swapped drive mounted where it used to be).
  std::set<std::string> taken_paths;
  for (const DriveSummaryDto& summary : summaries) {
    if (online_ids.contains(summary.id)) taken_paths.insert(mount_key(summary.last_mount_path));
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
      summary.is_online = !summary.last_mount_path.empty() &&
                          !taken_paths.contains(mount_key(summary.last_mount_path)) &&
                          fs::exists(fs::path(summary.last_mount_path), error);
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
