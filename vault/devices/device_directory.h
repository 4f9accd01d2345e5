#pragma once
// The device directory: the machines on which the user's account has been seen, one row of the
// `devices` table each, with the details the user edits and the users seen signed in there.
// Entries are merged by one rule that every writer shares; the store has no delete.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;
namespace db {
class Connection;
}

inline constexpr std::string_view kDefaultDeviceColor = "#1d6fe0";
inline std::string default_device_color() { return std::string(kDefaultDeviceColor); }

struct DeviceLoginRecordDto {
  std::string user_sub;
  std::string user_name;
  std::string user_email;
  std::uint64_t last_seen_ms = 0;
  std::optional<bool> is_owner;

  friend bool operator==(const DeviceLoginRecordDto&, const DeviceLoginRecordDto&) = default;
};
VARMELLO_RECORD(DeviceLoginRecordDto, JREQ(user_sub), JDEF(user_name), JDEF(user_email),
                JDEF(last_seen_ms), JDEF(is_owner));

struct DeviceDirectoryDto {
  std::string id;
  std::string device_name;
  std::string custom_name;
  std::string color = default_device_color();
  std::string os;
  std::string peer_id;
  std::string owner_sub;
  std::string owner_name;
  std::string owner_email;
  std::vector<DeviceLoginRecordDto> logged_in_users;
  std::uint64_t last_seen_ms = 0;
  std::string notes;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_company_id;
  std::vector<std::string> allowed_contact_ids;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const DeviceDirectoryDto&, const DeviceDirectoryDto&) = default;
};
VARMELLO_RECORD(DeviceDirectoryDto, JREQ(id), JREQ(device_name), JDEF(custom_name), JDEF(color),
                JDEF(os), JDEF(peer_id), JDEF(owner_sub), JDEF(owner_name), JDEF(owner_email),
                JDEF(logged_in_users), JDEF(last_seen_ms), JDEF(notes), JDEF(description),
                JDEF(physical_location), JDEF(group_name), JDEF(owner_contact_id),
                JDEF(owner_company_id), JDEF(allowed_contact_ids), JDEF(updated_at_ms));

// The user-editable part of an entry; also the body of the service's device save route.
struct DeviceCustomizationReq {
  std::string id;
  std::string device_name;
  std::string custom_name;
  std::string color;
  std::string notes;
  std::string description;
  std::string physical_location;
  std::string group_name;
  std::string owner_contact_id;
  std::string owner_name;
  std::string owner_company_id;
  std::vector<std::string> allowed_contact_ids;
};
VARMELLO_RECORD(DeviceCustomizationReq, JDEF(id), JREQ(device_name), JDEF(custom_name), JDEF(color),
                JDEF(notes), JDEF(description), JDEF(physical_location), JDEF(group_name),
                JDEF(owner_contact_id), JDEF(owner_name), JDEF(owner_company_id),
                JDEF(allowed_contact_ids));

// The trimmed text when it is "#" and six hexadecimal digits (case kept), else "#1d6fe0".
std::string sanitize_device_color(std::string_view color);

// Existing entries first, then incoming; one per trimmed subject (blank ones dropped), the
// newer time bringing its non-blank name and e-mail; newest first, ties by subject.
std::vector<DeviceLoginRecordDto> merge_device_logins(std::vector<DeviceLoginRecordDto> existing,
                                                      std::vector<DeviceLoginRecordDto> incoming);

// The whole directory, most recently seen first, then by device name. Rows that do not read
// are left out.
base::Result<std::vector<DeviceDirectoryDto>> list_devices(VaultManager& vault);

// Merges `device` into the directory on a connection whose lock the caller holds: the entry with
// its id, or else with its device name ignoring ASCII case, or a new one. With `force` the
// incoming details win; otherwise only a strictly newer `updated_at_ms` wins, and one more than
// base::kMaxForeignClockAheadMs ahead of `now_ms` never wins (a new entry stores it as now). Fails
// with "Device id or device_name is required".
base::Result<DeviceDirectoryDto> upsert_device_conn(db::Connection& connection,
                                                    const DeviceDirectoryDto& device, bool force,
                                                    std::uint64_t now_ms);
base::Result<DeviceDirectoryDto> upsert_device(VaultManager& vault,
                                               const DeviceDirectoryDto& device);

// Overwrites the user-editable details of one machine (even with empty values).
base::Result<DeviceDirectoryDto> update_device_details(VaultManager& vault,
                                                       const DeviceCustomizationReq& request);

// Changes the entry whose device name is `device_name` ignoring ASCII case (a new entry of that
// name when there is none) as it is stored, under one lock from the read to the write: a save
// made meanwhile is never replaced by a copy read before it, and the change holds whatever the
// stored time stamp (it becomes now).
base::Result<DeviceDirectoryDto> change_device_entry(
    VaultManager& vault, std::string_view device_name,
    const std::function<void(DeviceDirectoryDto&)>& change);

}  // namespace varmello::vault
