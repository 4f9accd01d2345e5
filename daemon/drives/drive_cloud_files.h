#pragma once
// What the cloud file store holds of one drive's backup: its keys under "Cobrelane/<folder>"
// turned back into drive-relative paths. Reads only; nothing is opened here.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/drives/drive_records.h"

namespace varmello::auth {
class HttpClient;
}

namespace varmello::daemon {

// The cloud's listing as it sends it.
struct CloudPrefixFileItem {
  std::string key;
  std::string name;
  std::uint64_t size = 0;
  std::string lastModified;
  std::string etag;
};
VARMELLO_RECORD(CloudPrefixFileItem, JREQ(key), JREQ(name), JDEF(size), JDEF(lastModified),
                JDEF(etag));

struct CloudPrefixListResponse {
  std::vector<CloudPrefixFileItem> files;
};
VARMELLO_RECORD(CloudPrefixListResponse, JDEF(files));

struct DriveCloudBackupFileDto {
  std::string key;
  std::string rel_path;
  std::string name;
  std::uint64_t size = 0;
  std::string last_modified;
  std::string etag;
};
VARMELLO_RECORD(DriveCloudBackupFileDto, JREQ(key), JREQ(rel_path), JREQ(name), JREQ(size),
                JREQ(last_modified), JREQ(etag));

struct DriveCloudFilesResponseDto {
  bool ok = true;
  std::string drive_id;
  std::string drive_label;
  std::string cloud_folder;
  std::vector<DriveCloudBackupFileDto> files;
  std::uint64_t total_bytes = 0;
};
VARMELLO_RECORD(DriveCloudFilesResponseDto, JREQ(ok), JREQ(drive_id), JREQ(drive_label),
                JREQ(cloud_folder), JREQ(files), JREQ(total_bytes));

struct CloudDriveFiles {
  std::string folder_name;
  std::vector<DriveCloudBackupFileDto> files;
};

// The most of a listing's answer that is read: a backup holds at most 10,000 entries, each a key
// of at most a path's length with its name, size, date and tag (under 5 KiB), so 64 MiB is far
// more than any listing needs. A longer answer ends the transfer and fails the listing.
inline constexpr std::uint64_t kCloudListingAnswerLimit = std::uint64_t{64} << 20;

// Lists "Cobrelane/<folder>" of the drive, in the cloud's order. Fails with the transport
// error, "Quendrial Cloud listázási hiba ({status}): {body}" or the listing's parse error.
boost::asio::awaitable<base::Result<CloudDriveFiles>> fetch_cloud_drive_files(
    std::string base_url, const auth::HttpClient& client, std::string access_token,
    vault::DriveSummaryDto drive);

}  // namespace varmello::daemon
