#pragma once
// The zero-knowledge backup of one drive's files to the cloud file store: every catalogued
// file whose mode is "backup" or "backup_3x" is sealed on this machine and uploaded, one after
// another. The route, the cloud profile push and the cloud remote commands share it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::auth {
class HttpClient;
}

namespace varmello::daemon {

struct AppState;

struct DriveCloudSyncResultDto {
  bool ok = true;
  std::string drive_id;
  std::string drive_label;
  std::string mode;
  std::uint64_t structure_entries = 0;
  std::uint64_t uploaded_files = 0;
  std::uint64_t uploaded_bytes = 0;
  std::uint64_t skipped_files = 0;
  std::vector<std::string> errors;
};
VARMELLO_RECORD(DriveCloudSyncResultDto, JREQ(ok), JREQ(drive_id), JREQ(drive_label), JREQ(mode),
                JREQ(structure_entries), JREQ(uploaded_files), JREQ(uploaded_bytes),
                JREQ(skipped_files), JREQ(errors));

// At most this many catalogue entries, folders included, are considered per run.
inline constexpr std::uint64_t kDriveBackupEntryLimit = 10'000;

// Fails with "Drive not found", or when the registry or catalogue cannot be read. Per-file
// failures land in `errors` (path, ": ", message); unusable, missing, empty or oversized files
// count as skipped.
boost::asio::awaitable<base::Result<DriveCloudSyncResultDto>> backup_drive_files_to_vurad_cloud(
    AppState& state, const auth::HttpClient& client, std::string access_token,
    std::string drive_id);

}  // namespace varmello::daemon
