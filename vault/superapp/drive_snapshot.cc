/*
 * Builds the drive list of the snapshot in two passes: first every registry row is read under the
 * database lock, then the lock is released and the paths of each participating drive are looked up
 * one drive at a time. The drive record's JSON codec is also defined here.
 */
#include "vault/superapp/drive_snapshot.h"

#include <array>

#include "vault/db/record_rows.h"
#include "vault/drives/drive_files.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The policy arrives as its stored text; the row keeps the default policy when it does not
// read, and the user's texts read leniently.
constexpr std::array<std::string_view, 8> kLenient = {
    "share_policy",      "custom_name",      "color",     "description", "group_name",
    "physical_location", "owner_contact_id", "owner_name"};

}  // namespace

base::Result<std::vector<DriveCloudMetaDto>> export_drive_cloud_meta(VaultManager& vault) {
  std::vector<DriveCloudMetaDto> drives;
  {
    // The lock lives only for this block, because the listing below takes the vault itself, not
    // this connection. The statement is declared after the lock and so is gone before the lock is
    // released.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    // The rowid settles the order of drives last seen in the same millisecond, the later row
    // first.
    db::Statement statement = TRY(lock.connection().prepare(
        "SELECT id, hardware_fingerprint, fingerprint_confidence, generic_bridge_warning, "
        "volume_uuid, manufacturer, model, serial_masked, bus_type, is_removable, label, "
        "last_mount_path, fs_type, total_bytes, first_seen_ms, last_seen_ms, last_device_name, "
        "last_user_sub, last_user_label, cloud_sync_opt_in, share_policy_json, custom_name, "
        "color, description, physical_location, group_name, owner_contact_id, owner_name "
        "FROM drives ORDER BY last_seen_ms DESC, rowid DESC"));
    TRY(db::visit_readable_rows<DriveCloudMetaDto>(
        statement, [&](DriveCloudMetaDto&& drive) { drives.push_back(std::move(drive)); },
        kLenient));
  }
  for (auto& drive : drives) {
    // Both conditions are needed to skip a drive: one opted in with mode "off" still gets its
    // paths, and so does one not opted in whose mode is something else.
    if (!drive.cloud_sync_opt_in && drive.share_policy.normalized_drive_mode() == kDriveModeOff) {
      continue;
    }
    // No TRY here, so that one drive's failed listing does not cost the whole export.
    auto entries = list_drive_structure_entries(vault, drive.id);
    if (entries) drive.structure_entries = std::move(*entries);
  }
  return drives;
}

}  // namespace varmello::vault

VARMELLO_DEFINE_CODEC(varmello::vault::DriveCloudMetaDto);
