#include "daemon/drives/drive_list_merge.h"

#include <string_view>

namespace varmello::daemon {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void merge_remote_drives(std::vector<vault::DriveSummaryDto>& drives,
                         std::vector<vault::DriveSummaryDto> remote) {
  for (auto& drive : remote) {
    vault::DriveSummaryDto* match = nullptr;
    for (auto& listed : drives) {
      if (!listed.hardware_fingerprint.empty() &&
          listed.hardware_fingerprint == drive.hardware_fingerprint &&
          same_ignoring_ascii_case(listed.last_device_name, drive.last_device_name)) {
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
