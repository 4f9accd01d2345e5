/*
 * Turns what a hardware probe reports into rows of the drives table and, for the drive list, rows
 * of drive_sightings. Both entry points run the probe and look at the file system first, and only
 * then take the database lock. The list handles its whole batch in one transaction: it reads what
 * is stored under the fingerprint, refreshes or inserts the row, then decides whether a sighting
 * is due. The folder path picks the deepest mount containing the path and uses that drive only if
 * the path is the mount itself; otherwise it makes up a row for the folder. The hardware
 * fingerprint is the identity in both paths, and the row id is derived from it.
 */
#include "vault/drives/drive_registry.h"

#include <set>
#include <system_error>

#include "base/ids.h"
#include "base/text.h"
#include "vault/catalog/catalog_text.h"
#include "vault/db/record_rows.h"
#include "vault/drives/drive_summaries.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// These texts are stored in the drives table, so changing one affects new rows only; the update
// statement rewrites them just for drives the probe reports.
constexpr std::string_view kFolderManufacturer = "Lokális mappa";
constexpr std::string_view kFolderFallbackLabel = "Kiválasztott tároló";
// Must stay the same character as the one compared in kUpdateDrive, where it means that no serial
// is known.
constexpr std::string_view kRegistryNoSerial = "\u2014";

// The three literal zeros are used_bytes, folder_count and file_count, and the later one is
// cloud_sync_opt_in. Starting file_count at 0 matters: register_detected_drive never calls a drive
// wiped while that count is 0.
constexpr std::string_view kInsertDrive =
    "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, "
    "generic_bridge_warning, volume_uuid, manufacturer, model, serial_masked, bus_type, "
    "is_removable, label, last_mount_path, fs_type, total_bytes, available_bytes, used_bytes, "
    "folder_count, file_count, first_seen_ms, last_seen_ms, last_device_name, last_user_sub, "
    "last_user_label, cloud_sync_opt_in, share_policy_json) VALUES (:id, :hardware_fingerprint, "
    ":fingerprint_confidence, :generic_bridge_warning, :volume_uuid, :manufacturer, :model, "
    ":serial_masked, :bus_type, :is_removable, :label, :last_mount_path, :fs_type, "
    ":total_bytes, :available_bytes, 0, 0, 0, :first_seen_ms, :last_seen_ms, "
    ":last_device_name, :last_user_sub, :last_user_label, 0, :share_policy_json)";

// Refreshes a known drive without losing details that a poorer probe leaves out: an empty volume
// UUID, a dash for the serial or a total of 0 keeps the stored value. The other listed columns are
// overwritten, including the label, so a label given at registration lasts only until the drive is
// next listed. Columns not named here, such as first_seen_ms, file_count, cloud_sync_opt_in and
// share_policy_json, keep their stored values.
constexpr std::string_view kUpdateDrive =
    "UPDATE drives SET fingerprint_confidence = :fingerprint_confidence, generic_bridge_warning "
    "= :generic_bridge_warning, volume_uuid = CASE WHEN :volume_uuid <> '' THEN :volume_uuid "
    "ELSE volume_uuid END, manufacturer = :manufacturer, model = :model, serial_masked = CASE "
    "WHEN :serial_masked <> '\u2014' THEN :serial_masked ELSE serial_masked END, bus_type = "
    ":bus_type, is_removable = :is_removable, label = :label, last_mount_path = "
    ":last_mount_path, fs_type = :fs_type, total_bytes = CASE WHEN :total_bytes > 0 THEN "
    ":total_bytes ELSE total_bytes END, available_bytes = :available_bytes, last_seen_ms = "
    ":last_seen_ms, last_device_name = :last_device_name, last_user_sub = :last_user_sub, "
    "last_user_label = :last_user_label WHERE id = :id";

// The drive row that registration writes for an attached drive: seen now on this machine, no
// counts yet, not opted in, the default share policy.
DriveSummaryDto registered_row(std::string_view id, const DetectedHardwareDrive& drive,
                               std::string_view label, std::uint64_t now,
                               const MachineContext& machine) {
  DriveSummaryDto row;
  row.id = std::string(id);
  row.hardware_fingerprint = drive.hardware_fingerprint;
  row.fingerprint_confidence = drive.fingerprint_confidence;
  row.generic_bridge_warning = drive.generic_bridge_warning;
  row.volume_uuid = drive.volume_uuid;
  row.manufacturer = drive.manufacturer;
  row.model = drive.model;
  row.serial_masked = drive.serial_masked;
  row.bus_type = drive.bus_type;
  row.is_removable = drive.is_removable;
  row.label = std::string(label);
  row.last_mount_path = drive.mount_path;
  row.fs_type = drive.fs_type;
  row.total_bytes = drive.total_bytes;
  row.available_bytes = drive.available_bytes;
  // The same row feeds the insert and the update, but only the insert names first_seen_ms, so a
  // refresh does not move the first date.
  row.first_seen_ms = row.last_seen_ms = now;
  row.last_device_name = machine.device_name;
  row.last_user_sub = machine.user_sub;
  row.last_user_label = machine.user_label;
  row.share_policy = DriveSharePolicy::make_default();
  return row;
}

// Shared by the drive list and the folder registration. The label is passed apart from the drive
// because the folder registration may replace the probe's label with the caller's.
base::Result<void> insert_drive(db::Connection& connection, std::string_view id,
                                const DetectedHardwareDrive& drive, std::string_view label,
                                std::uint64_t now, const MachineContext& machine) {
  return db::execute_record(connection, kInsertDrive,
                            registered_row(id, drive, label, now, machine));
}

// What registration reads of a drive already known by its fingerprint.
struct KnownDrive {
  std::string id;
  // The UUID stored at the last write, which must be read before the update replaces it, or a
  // change could no longer be noticed.
  std::string volume_uuid;
  // Zero means there is nothing recorded that could have been lost.
  std::int64_t file_count = 0;
};
VARMELLO_RECORD(KnownDrive, JREQ(id), JREQ(volume_uuid), JREQ(file_count));

// Whether listing the folder succeeds and finds nothing at all. A failed listing is not empty.
bool root_is_empty(const std::string& mount_path) {
  // The error_code form reports an unreadable or missing mount through the variable instead of
  // throwing. An iterator equal to the end iterator straight after opening means no entries; a
  // single hidden file or system folder is enough to make the root count as not empty.
  std::error_code error;
  fs::directory_iterator it(fs::path(mount_path), error);
  return !error && it == fs::directory_iterator();
}

struct LatestSighting {
  std::string device_name;
  std::string user_sub;
  std::string mount_path;
  std::int64_t seen_at_ms = 0;
};
VARMELLO_RECORD(LatestSighting, JREQ(device_name), JREQ(user_sub), JREQ(mount_path),
                JREQ(seen_at_ms));

// Gives the newest sighting of the drive, or nothing if it has none. Two sightings can carry the
// same millisecond, so rowid settles the tie in favour of the higher one.
base::Result<std::optional<LatestSighting>> latest_sighting(db::Connection& connection,
                                                            std::string_view drive_id) {
  return db::query_record<LatestSighting>(
      connection,
      "SELECT device_name, user_sub, mount_path, seen_at_ms FROM drive_sightings\n"
      "WHERE drive_id = ?1 ORDER BY seen_at_ms DESC, rowid DESC LIMIT 1",
      drive_id);
}

// Decides whether the last sighting still stands for this one. Only the latest row is compared, so
// a drive moving from machine A to B and back to A within the hour gets a new sighting on each
// move.
bool sighting_is_fresh(const std::optional<LatestSighting>& latest, const MachineContext& machine,
                       const std::string& mount_path, std::uint64_t now) {
  if (!latest) return false;
  if (latest->device_name != machine.device_name || latest->user_sub != machine.user_sub ||
      latest->mount_path != mount_path) {
    return false;
  }
  // The subtraction is signed and clamped at 0 because the clock may have been set back. With a
  // sighting at 5000 and now at 4000 the age is -1000, which becomes 0 and counts as fresh;
  // unsigned arithmetic would wrap to a huge age instead. The limit is inclusive: 3,600,000 ms is
  // fresh, 3,600,001 is not.
  const std::int64_t age = static_cast<std::int64_t>(now) - latest->seen_at_ms;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(age, 0)) <= kSightingIntervalMs;
}

// One attached drive inside the drive list's transaction; returns its id.
base::Result<std::string> register_detected_drive(db::Connection& connection,
                                                  const DetectedHardwareDrive& drive,
                                                  bool root_empty, std::uint64_t now,
                                                  const MachineContext& machine) {
  const std::optional<KnownDrive> known = TRY(db::query_record<KnownDrive>(
      connection, "SELECT id, volume_uuid, file_count FROM drives WHERE hardware_fingerprint = ?1",
      drive.hardware_fingerprint));
  std::string id;
  bool wiped = false;
  if (known) {
    id = known->id;
    const bool held_files = known->file_count != 0;
    // Both UUIDs must be present, since a probe that could not read one proves nothing about the
    // volume.
    const bool uuid_changed = !known->volume_uuid.empty() && !drive.volume_uuid.empty() &&
                              known->volume_uuid != drive.volume_uuid;
    // A changed UUID is flagged once, because the update below stores the new one. An empty root
    // is flagged again on each listing for as long as the stored file_count stays above 0.
    wiped = held_files && (uuid_changed || root_empty);
    TRY(db::execute_record(connection, kUpdateDrive,
                           registered_row(id, drive, drive.label, now, machine)));
  } else {
    id = drive_id_for_fingerprint(drive.hardware_fingerprint);
    TRY(insert_drive(connection, id, drive, drive.label, now, machine));
  }
  const auto latest = TRY(latest_sighting(connection, id));
  // A wipe is recorded even when the last sighting is fresh; otherwise reformatting a drive within
  // the hour on the same machine would leave no trace.
  if (wiped || !sighting_is_fresh(latest, machine, drive.mount_path, now)) {
    DriveSightingDto sighting;
    sighting.id = base::new_uuid_v4();
    sighting.drive_id = id;
    sighting.device_name = machine.device_name;
    sighting.os = std::string(kSightingOs);
    sighting.user_sub = machine.user_sub;
    sighting.user_label = machine.user_label;
    sighting.mount_path = drive.mount_path;
    sighting.seen_at_ms = now;
    sighting.was_wiped_or_reformatted = wiped;
    TRY(db::execute_record(
        connection,
        "INSERT INTO drive_sightings (id, drive_id, device_name, os, user_sub, user_label, "
        "mount_path, seen_at_ms, was_wiped_or_reformatted)\nVALUES (:id, :drive_id, "
        ":device_name, :os, :user_sub, :user_label, :mount_path, :seen_at_ms, "
        ":was_wiped_or_reformatted)",
        sighting));
  }
  return id;
}

// Turns "/mnt/usb//" into "/mnt/usb" and "/" into an empty string, which the callers have to allow
// for.
std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// The same path, component by component: a trailing "/" makes no difference.
bool same_path(const std::string& a, const std::string& b) {
  const std::string stripped_a = strip_trailing_slashes(a);
  const std::string stripped_b = strip_trailing_slashes(b);
  // Both "/" and an empty path strip to nothing, so the originals are checked too: "/" equals
  // "//", but an empty path equals nothing, not even another empty one.
  return stripped_a == stripped_b && (!stripped_a.empty() || (!a.empty() && !b.empty()));
}

// Yields "b" for "/a/b/", and nothing for "/", "." or "..", which would make no useful label.
std::optional<std::string> registry_last_component(const std::string& path) {
  const std::string stripped = strip_trailing_slashes(path);
  const std::size_t slash = stripped.rfind('/');
  std::string name = slash == std::string::npos ? stripped : stripped.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

MachineContext effective_machine_context(std::string_view device_name, std::string_view user_sub,
                                         std::string_view user_label) {
  MachineContext machine;
  machine.device_name = std::string(base::trim_white_space(device_name));
  if (machine.device_name.empty()) machine.device_name = "local-node";
  machine.user_sub = std::string(base::trim_white_space(user_sub));
  if (machine.user_sub.empty()) machine.user_sub = "local";
  machine.user_label = std::string(base::trim_white_space(user_label));
  // Has to come after the subject's own default, so that a blank label with a blank subject ends
  // up as "local" and not empty.
  if (machine.user_label.empty()) machine.user_label = machine.user_sub;
  return machine;
}

std::string drive_id_for_fingerprint(std::string_view fingerprint) {
  // A fingerprint shorter than 12 characters is used whole. Because the id holds only a prefix,
  // lookups in this code go by the full fingerprint.
  return "DRV-" + base::ascii_uppercase(fingerprint.substr(0, 12));
}

base::Result<std::vector<DriveSummaryDto>> list_drives(VaultManager& vault,
                                                       std::string_view device_name,
                                                       std::string_view user_sub,
                                                       std::string_view user_label) {
  return list_drives(vault, device_name, user_sub, user_label, system_hardware_probe());
}

base::Result<std::vector<DriveSummaryDto>> list_drives(VaultManager& vault,
                                                       std::string_view device_name,
                                                       std::string_view user_sub,
                                                       std::string_view user_label,
                                                       const HardwareProbe& probe) {
  // The probe runs before the clock is read and before any lock, so a slow probe neither blocks
  // the database nor makes the timestamp stale. One timestamp then serves the whole batch.
  const std::vector<DetectedHardwareDrive> detected = probe();
  const std::uint64_t now = vault.now_ms();
  const MachineContext machine = effective_machine_context(device_name, user_sub, user_label);
  // Every look at the file system happens before the database lock is taken.
  std::vector<bool> empty_roots;
  // Filled in the order of the detected drives, because the loop under the lock pairs the two
  // vectors by index.
  for (const DetectedHardwareDrive& drive : detected) {
    empty_roots.push_back(root_is_empty(drive.mount_path));
  }
  // A set, so a drive reported at two mount points under one fingerprint appears once.
  std::set<std::string> attached;
  {
    // Declared before the transaction so that it is destroyed after it. Any TRY that fails below
    // returns before the commit, and none of the batch is kept. The block ends before the
    // summaries are loaded, so the lock is no longer held there.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Transaction transaction = TRY(db::Transaction::begin(lock.connection()));
    for (std::size_t i = 0; i < detected.size(); ++i) {
      attached.insert(TRY(
          register_detected_drive(lock.connection(), detected[i], empty_roots[i], now, machine)));
    }
    TRY(transaction.commit());
  }
  return load_all_drive_summaries(vault, machine.device_name, attached);
}

base::Result<std::string> register_or_find_drive_for_path(
    VaultManager& vault, std::string_view path, const std::optional<std::string>& label,
    std::string_view device_name, std::string_view user_sub, std::string_view user_label) {
  return register_or_find_drive_for_path(vault, path, label, device_name, user_sub, user_label,
                                         system_hardware_probe());
}

base::Result<std::string> register_or_find_drive_for_path(
    VaultManager& vault, std::string_view path, const std::optional<std::string>& label,
    std::string_view device_name, std::string_view user_sub, std::string_view user_label,
    const HardwareProbe& probe) {
  std::error_code error;
  // Resolves symbolic links and relative parts, so a link to a mount point is recognised as that
  // mount. Canonicalising fails for a path that does not exist, and then the text is used as
  // given.
  const fs::path canonical = fs::canonical(fs::path(path), error);
  const std::string resolved = error ? std::string(path) : base::path_to_text(canonical);
  const std::vector<DetectedHardwareDrive> detected = probe();

  const DetectedHardwareDrive* chosen = nullptr;
  for (const DetectedHardwareDrive& drive : detected) {
    const std::string& mount = drive.mount_path;
    // The added slash keeps "/mnt/usb" from claiming "/mnt/usb2". The root mount strips to an
    // empty string, so its prefix is "/" and it matches every absolute path.
    const bool candidate =
        resolved == mount || resolved.starts_with(strip_trailing_slashes(mount) + "/");
    // The longest mount wins: for "/mnt/usb/photos", "/mnt/usb" beats "/". Of two equally long
    // matches the later one in probe order is taken.
    if (candidate && (chosen == nullptr || mount.size() >= chosen->mount_path.size())) {
      chosen = &drive;
    }
  }
  DetectedHardwareDrive row;
  // Being inside a drive is not enough. A subfolder of a mounted drive gets an identity of its
  // own, with its own row.
  if (chosen != nullptr && same_path(resolved, chosen->mount_path)) {
    row = *chosen;
  } else {
    std::string folder_label;
    if (!is_blank(label)) {
      folder_label = *label;
    } else {
      folder_label = registry_last_component(resolved).value_or(std::string(kFolderFallbackLabel));
    }
    // A folder has no serial or size to offer, so those arguments are empty and 0, and the
    // resolved path goes in where a volume UUID would.
    HardwareFingerprint fingerprint =
        compute_hardware_fingerprint("Local", folder_label, "", resolved, 0, folder_label);
    row.hardware_fingerprint = std::move(fingerprint.fingerprint);
    row.fingerprint_confidence = std::move(fingerprint.confidence);
    row.generic_bridge_warning = fingerprint.generic_bridge_warning;
    row.volume_uuid = resolved;
    row.manufacturer = std::string(kFolderManufacturer);
    row.model = folder_label;
    row.serial_masked = std::string(kRegistryNoSerial);
    row.bus_type = "Folder";
    row.label = folder_label;
    row.fs_type = "local";
  }
  // The caller's label also wins over the probe's for a mounted drive. It is stored untrimmed;
  // only a blank one is ignored.
  const std::string label_column = is_blank(label) ? row.label : *label;
  // Stores the resolved spelling as the mount path, also for a chosen drive whose probed mount
  // ends in a slash.
  row.mount_path = resolved;
  const MachineContext machine = effective_machine_context(device_name, user_sub, user_label);
  const std::uint64_t now = vault.now_ms();

  // Taken only once the path, the probe and the fingerprint are done. It is held across both the
  // lookup and the insert, so that no other holder of the lock can add the same fingerprint in
  // between.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  const std::optional<KnownDrive> known = TRY(db::query_record<KnownDrive>(
      lock.connection(), "SELECT id FROM drives WHERE hardware_fingerprint = ?1",
      row.hardware_fingerprint));
  if (known) return known->id;
  const std::string id = drive_id_for_fingerprint(row.hardware_fingerprint);
  TRY(insert_drive(lock.connection(), id, row, label_column, now, machine));
  return id;
}

}  // namespace varmello::vault
