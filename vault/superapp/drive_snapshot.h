#pragma once
// The drives of the super-app snapshot: one entry per drive registry row, with its share policy
// as an object and, for drives that take part in cloud sync, their cloud-governed paths.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/share_policy.h"

namespace varmello::vault {

class VaultManager;

struct DriveCloudMetaDto {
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
  std::uint64_t first_seen_ms = 0;
  std::uint64_t last_seen_ms = 0;
  std::string last_device_name;
  std::string last_user_sub;
  std::string last_user_label;
  bool cloud_sync_opt_in = false;
  DriveSharePolicy share_policy;
  std::string custom_name;
  std::string color;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_name;
  std::vector<DriveStructureEntryDto> structure_entries;
  friend bool operator==(const DriveCloudMetaDto&, const DriveCloudMetaDto&) = default;
};
VARMELLO_RECORD(DriveCloudMetaDto, JREQ(id), JREQ(hardware_fingerprint),
                JREQ(fingerprint_confidence), JREQ(generic_bridge_warning), JREQ(volume_uuid),
                JREQ(manufacturer), JREQ(model), JREQ(serial_masked), JREQ(bus_type),
                JREQ(is_removable), JREQ(label), JREQ(last_mount_path), JREQ(fs_type),
                JREQ(total_bytes), JREQ(first_seen_ms), JREQ(last_seen_ms), JREQ(last_device_name),
                JREQ(last_user_sub), JREQ(last_user_label), JREQ(cloud_sync_opt_in),
                JREQ(share_policy), JDEF(custom_name), JDEF(color), JDEF(description),
                JDEF(physical_location), JDEF(group_name), JDEF(owner_contact_id), JDEF(owner_name),
                JDEF(structure_entries));

// Every registry row, most recently seen first; rows that do not read are left out, a policy
// that does not read is the default one, and a drive whose opt-in is set or whose drive mode is
// not "off" carries its first 5,000 paths whose mode is not "off" (none when that listing fails).
base::Result<std::vector<DriveCloudMetaDto>> export_drive_cloud_meta(VaultManager& vault);

}  // namespace varmello::vault

// Its reader and writer are compiled once (drive_snapshot.cc).
VARMELLO_EXTERN_CODEC(varmello::vault::DriveCloudMetaDto);
