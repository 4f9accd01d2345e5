/*
 * Plain value types that carry drive data between the database, the vault functions and JSON. Each
 * struct is followed by a VARMELLO_RECORD line that registers its fields, so a new field has to be
 * added in both places. The records do no checking of their own: status words, ids and counts hold
 * whatever the filler puts there. Numbers and flags start at 0 and false and texts start empty, so
 * a partly filled record has no indeterminate values. An optional marks a value that may be
 * absent.
 */
#pragma once
// The records through which the drive registry is seen: the summary of one drive, its
// sightings, snapshots and change events, the detail record, the scan's request, progress and
// result, the file list rows and the update requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/drives/share_policy.h"

namespace varmello::vault {

struct DriveSummaryDto {
  std::string id;
  std::string hardware_fingerprint;
  std::string fingerprint_confidence;
  bool generic_bridge_warning = false;
  std::string volume_uuid;
  std::string manufacturer;
  std::string model;
  std::string serial_masked;
  std::string bus_type;
  bool is_removable = false;
  std::string label;
  std::string last_mount_path;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t file_count = 0;
  std::uint64_t first_seen_ms = 0;
  std::uint64_t last_seen_ms = 0;
  std::string last_device_name;
  std::string last_user_sub;
  std::string last_user_label;
  bool is_online = false;
  // Held a second time inside share_policy. store_sharing writes both from the same mode, so they
  // have to change together.
  bool cloud_sync_opt_in = false;
  DriveSharePolicy share_policy;
  std::uint64_t last_scan_ms = 0;
  std::uint64_t last_bitrot_count = 0;
  std::uint64_t wiped_alert_count = 0;
  // From here to owner_name are the seven texts users fill in, the ones update_drive_metadata
  // writes.
  std::string custom_name;
  std::string color;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_name;

  // Compares every member, so two readings of one drive differ as soon as, say, available_bytes or
  // last_seen_ms has moved. A new member needs an == of its own, or this one is deleted.
  friend bool operator==(const DriveSummaryDto&, const DriveSummaryDto&) = default;
};
VARMELLO_RECORD(DriveSummaryDto, JREQ(id), JREQ(hardware_fingerprint), JREQ(fingerprint_confidence),
                JREQ(generic_bridge_warning), JREQ(volume_uuid), JREQ(manufacturer), JREQ(model),
                JREQ(serial_masked), JREQ(bus_type), JREQ(is_removable), JREQ(label),
                JREQ(last_mount_path), JREQ(fs_type), JREQ(total_bytes), JREQ(available_bytes),
                JREQ(used_bytes), JREQ(folder_count), JREQ(file_count), JREQ(first_seen_ms),
                JREQ(last_seen_ms), JREQ(last_device_name), JREQ(last_user_sub),
                JREQ(last_user_label), JREQ(is_online), JREQ(cloud_sync_opt_in), JREQ(share_policy),
                JREQ(last_scan_ms), JREQ(last_bitrot_count), JREQ(wiped_alert_count),
                JDEF(custom_name), JDEF(color), JDEF(description), JDEF(physical_location),
                JDEF(group_name), JDEF(owner_contact_id), JDEF(owner_name));

struct DriveSightingDto {
  std::string id;
  std::string drive_id;
  std::string device_name;
  std::string os;
  std::string user_sub;
  std::string user_label;
  std::string mount_path;
  std::uint64_t seen_at_ms = 0;
  bool was_wiped_or_reformatted = false;
};
VARMELLO_RECORD(DriveSightingDto, JREQ(id), JREQ(drive_id), JREQ(device_name), JREQ(os),
                JREQ(user_sub), JREQ(user_label), JREQ(mount_path), JREQ(seen_at_ms),
                JREQ(was_wiped_or_reformatted));

// The counts are plain stored numbers; nothing here derives them from the change events, so the
// filler has to keep the two in step.
struct DriveSnapshotDto {
  std::string id;
  std::string drive_id;
  std::string device_name;
  std::string user_sub;
  std::uint64_t scanned_at_ms = 0;
  std::uint64_t file_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t added_count = 0;
  std::uint64_t modified_count = 0;
  std::uint64_t deleted_count = 0;
  std::uint64_t renamed_count = 0;
  std::uint64_t bitrot_count = 0;

  friend bool operator==(const DriveSnapshotDto&, const DriveSnapshotDto&) = default;
};
VARMELLO_RECORD(DriveSnapshotDto, JREQ(id), JREQ(drive_id), JREQ(device_name), JREQ(user_sub),
                JREQ(scanned_at_ms), JREQ(file_count), JREQ(folder_count), JREQ(total_bytes),
                JREQ(added_count), JREQ(modified_count), JREQ(deleted_count), JREQ(renamed_count),
                JREQ(bitrot_count));

struct DriveChangeEventDto {
  std::string id;
  std::string snapshot_id;
  std::string drive_id;
  std::string event_type;  // "added", "modified", "deleted", "renamed" or "bitrot"
  std::string rel_path;
  // Not optional: an event with no earlier path can only leave this empty, and JSON then carries
  // "" rather than null. The two hash texts below work the same way, unlike the optional blake3 of
  // LargestFileDto.
  std::string old_rel_path;
  std::uint64_t size = 0;
  std::string old_blake3;
  std::string new_blake3;
  std::uint64_t detected_at_ms = 0;

  friend bool operator==(const DriveChangeEventDto&, const DriveChangeEventDto&) = default;
};
VARMELLO_RECORD(DriveChangeEventDto, JREQ(id), JREQ(snapshot_id), JREQ(drive_id), JREQ(event_type),
                JREQ(rel_path), JREQ(old_rel_path), JREQ(size), JREQ(old_blake3), JREQ(new_blake3),
                JREQ(detected_at_ms));

struct LargestFileDto {
  std::string name;
  std::string rel_path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string extension;
  std::optional<std::string> blake3;
};
VARMELLO_RECORD(LargestFileDto, JREQ(name), JREQ(rel_path), JREQ(size), JREQ(modified_ms),
                JREQ(extension), JREQ(blake3));

struct LargestFolderDto {
  std::string folder_path;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};
VARMELLO_RECORD(LargestFolderDto, JREQ(folder_path), JREQ(file_count), JREQ(total_bytes));

struct FileTypeStatDto {
  std::string category;
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};
VARMELLO_RECORD(FileTypeStatDto, JREQ(category), JREQ(file_count), JREQ(total_bytes));

// Holds everything by value, so copying it copies all six lists; move it where the source is no
// longer needed.
struct DriveDetailDto {
  DriveSummaryDto summary;
  std::vector<LargestFileDto> largest_files;
  std::vector<LargestFolderDto> largest_folders;
  std::vector<FileTypeStatDto> type_breakdown;
  std::vector<DriveSightingDto> sightings;
  std::vector<DriveSnapshotDto> snapshots;
  std::vector<DriveChangeEventDto> change_events;
};
VARMELLO_RECORD(DriveDetailDto, JREQ(summary), JREQ(largest_files), JREQ(largest_folders),
                JREQ(type_breakdown), JREQ(sightings), JREQ(snapshots), JREQ(change_events));

// The optional texts tell "not given" from an empty text. device_name and the two user texts
// cannot: left out, they are just empty.
struct DriveScanRequest {
  std::optional<std::string> drive_id;
  std::optional<std::string> mount_path;
  std::optional<std::string> label;
  bool force_rehash = false;
  bool write_marker = false;
  std::string device_name;
  std::string user_sub;
  std::string user_label;
};
VARMELLO_RECORD(DriveScanRequest, JREQ(drive_id), JREQ(mount_path), JREQ(label), JDEF(force_rehash),
                JDEF(write_marker), JDEF(device_name), JDEF(user_sub), JDEF(user_label));

// One shape serves all three stages of DriveScanProgressDto, so a counter that a stage does not
// set stays 0.
struct DriveScanStageStatus {
  // Starts as empty text, which is none of these words, so it has to be set before the record is
  // handed out.
  std::string status;  // "pending", "running", "completed" or "failed"
  std::string detail;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t files_seen = 0;
  std::uint64_t folders_seen = 0;
  std::uint64_t bytes_seen = 0;
  std::string current_path;
  std::uint64_t hashed_files = 0;
  std::uint64_t skipped_unchanged = 0;
  std::uint64_t bitrot_count = 0;
};
VARMELLO_RECORD(DriveScanStageStatus, JREQ(status), JREQ(detail), JREQ(elapsed_ms),
                JREQ(files_seen), JREQ(folders_seen), JREQ(bytes_seen), JREQ(current_path),
                JREQ(hashed_files), JREQ(skipped_unchanged), JREQ(bitrot_count));

struct DriveScanProgressDto {
  std::string scan_id;
  std::string drive_id;
  std::string label;
  std::string mount_path;
  bool force_rehash = false;
  std::string status;  // "running", then "completed" or "failed"
  std::uint64_t started_at_ms = 0;
  // Optional, so that a scan with no end time is not mistaken for one that ended at 0.
  std::optional<std::uint64_t> finished_at_ms;
  std::optional<std::string> error;
  DriveScanStageStatus stage_hardware;
  DriveScanStageStatus stage_tree;
  DriveScanStageStatus stage_hash;
};
VARMELLO_RECORD(DriveScanProgressDto, JREQ(scan_id), JREQ(drive_id), JREQ(label), JREQ(mount_path),
                JREQ(force_rehash), JREQ(status), JREQ(started_at_ms), JREQ(finished_at_ms),
                JREQ(error), JREQ(stage_hardware), JREQ(stage_tree), JREQ(stage_hash));

struct DriveScanResultDto {
  DriveSummaryDto summary;
  DriveSnapshotDto snapshot;
  // Kept beside the snapshot because DriveSnapshotDto has no count of hashed files.
  std::uint64_t hashed_files = 0;
};
VARMELLO_RECORD(DriveScanResultDto, JREQ(summary), JREQ(snapshot), JREQ(hashed_files));

// Filled in two steps by list_drive_files: the row gives the members up to blake3, then the policy
// gives the last two. An entry taken straight from such a row has an empty effective_mode.
struct DriveFileEntryDto {
  std::string rel_path;
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::string extension;
  std::optional<std::string> blake3;
  // Set when a rule names exactly this path; a mode that comes from a parent folder or from the
  // drive leaves it null.
  std::optional<std::string> explicit_rule;
  std::string effective_mode;
};
VARMELLO_RECORD(DriveFileEntryDto, JREQ(rel_path), JREQ(name), JREQ(is_dir), JREQ(size),
                JREQ(modified_ms), JREQ(extension), JREQ(blake3), JREQ(explicit_rule),
                JREQ(effective_mode));

// Built from braces by list_drive_structure_entries and readable from a JSON array, so member
// order and registration order both carry meaning: ["p",false,1,2,null,"backup"] puts 1 in size
// and 2 in modified_ms.
struct DriveStructureEntryDto {
  std::string rel_path;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::optional<std::string> blake3;
  std::string sync_mode;

  friend bool operator==(const DriveStructureEntryDto&, const DriveStructureEntryDto&) = default;
};
VARMELLO_RECORD(DriveStructureEntryDto, JREQ(rel_path), JREQ(is_dir), JREQ(size), JREQ(modified_ms),
                JREQ(blake3), JREQ(sync_mode));

// Carries a full policy, not a change to one. update_drive_sharing stores a policy whole, so rules
// absent from it are gone afterwards; set_drive_file_rule is the way to alter a single path.
struct UpdateDriveSharingRequest {
  DriveSharePolicy share_policy;
};
VARMELLO_RECORD(UpdateDriveSharingRequest, JREQ(share_policy));

// Each field given (not null) replaces the stored text, trimmed; absent or null keeps it.
struct UpdateDriveMetadataRequest {
  // {"color":"  #ff8800  "} stores "#ff8800" and leaves custom_name alone, while
  // {"custom_name":""} clears it.
  std::optional<std::string> custom_name;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<std::string> physical_location;
  std::optional<std::string> group_name;
  std::optional<std::string> owner_contact_id;
  std::optional<std::string> owner_name;
};
// JDEF on each field lets a request name just those it changes; a request that gives none succeeds
// and rewrites the row as it was.
VARMELLO_RECORD(UpdateDriveMetadataRequest, JDEF(custom_name), JDEF(color), JDEF(description),
                JDEF(physical_location), JDEF(group_name), JDEF(owner_contact_id),
                JDEF(owner_name));

struct CloudInventoryStatusDto {
  std::uint64_t free_quota_bytes = 0;
  std::uint64_t estimated_bundle_bytes = 0;
  std::uint64_t opted_in_drive_count = 0;
  std::uint64_t total_drive_count = 0;
  std::string exported_bundle_path;
  std::uint64_t last_exported_ms = 0;
  // Not worked out here from the two byte counts: a record left at its defaults has an estimate of
  // 0 against a quota of 0 and still says false, so the filler must set it.
  bool within_free_quota = false;
  std::string credit_ledger_url;
  std::string portal_url;
};
VARMELLO_RECORD(CloudInventoryStatusDto, JREQ(free_quota_bytes), JREQ(estimated_bundle_bytes),
                JREQ(opted_in_drive_count), JREQ(total_drive_count), JREQ(exported_bundle_path),
                JREQ(last_exported_ms), JREQ(within_free_quota), JREQ(credit_ledger_url),
                JREQ(portal_url));

}  // namespace varmello::vault
