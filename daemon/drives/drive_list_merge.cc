#include "daemon/drives/drive_list_merge.h"

#include "base/text.h"

namespace varmello::daemon {

void merge_remote_drives(std::vector<vault::DriveSummaryDto>& drives,
                         std::vector<vault::DriveSummaryDto> remote) {
  for (auto& drive : remote) {
    vault::DriveSummaryDto* match = nullptr;
    for (auto& listed : drives) {
      if (!listed.hardware_fingerprint.empty() &&
          listed.hardware_fingerprint == drive.hardware_fingerprint &&
          base::ascii_lowercase(listed.last_device_name) ==
              base::ascii_lowercase(drive.last_device_name)) {
        match = &listed;
        break;
      }
    }
    if (!match) {
      drives.push_back(std::move(drive));
      continue;
    }
    if (drive.is_online) match->is_online = true;
    if (match->file_count == 0 && drive.file_count != 0) {
      match->used_bytes = drive.used_bytes;
      match->folder_count = drive.folder_count;
      match->file_count = drive.file_count;
    }
  }
}

}  // namespace varmello::daemon
