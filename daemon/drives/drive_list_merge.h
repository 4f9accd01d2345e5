#pragma once
// How the drive list folds the other machines' drives into this machine's: a remote drive that
// is the same disk seen by the same machine (equal non-empty hardware fingerprint, device name
// equal ignoring ASCII case) only updates the row already listed; any other is appended.

#include <vector>

#include "vault/drives/drive_records.h"

namespace varmello::daemon {

// Merges each remote drive, in order, into `drives` (local rows first, then the remote rows
// appended before it): a match becomes online when the remote row is online, and takes the
// remote counts when it has no files of its own.
void merge_remote_drives(std::vector<vault::DriveSummaryDto>& drives,
                         std::vector<vault::DriveSummaryDto> remote);

}  // namespace varmello::daemon
