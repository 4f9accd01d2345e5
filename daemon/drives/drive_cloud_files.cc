// GET "/api/drives/{id}/cloud-files": the files the drive's cloud backup holds.

#include "daemon/drives/drive_cloud_files.h"

#include <chrono>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/saturating.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

// Answers which files the cloud store holds for one drive by turning stored keys back into
// drive-relative paths. The handler passes the egress check, gets an access token, looks the drive
// up and builds a client, and each step ends the request with its own answer if it fails. The
// fetch coroutine then sends one GET, keeps the keys under the drive's folder and returns them
// with the folder name. The handler adds up the sizes and replies in JSON.
boost::asio::awaitable<base::Result<CloudDriveFiles>> fetch_cloud_drive_files(
    std::string base_url, const auth::HttpClient& client, std::string access_token,
    vault::DriveSummaryDto drive) {
  CloudDriveFiles out{.folder_name = drive_cloud_folder_name(drive.label, drive.id)};
  const std::string prefix = std::string(kDriveCloudPrefix) + out.folder_name;
  auth::HttpRequest request{
      .method = "GET",
      .url = base_url + std::string(kCloudFilePath) + "?prefix=" + encode_query_value(prefix),
      .headers = {{"Authorization", "Bearer " + access_token, true}},
      .max_body_bytes = kCloudListingAnswerLimit};
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return answer.error().to_error();
  // Checked before the body is parsed, so an error page is reported with its status and text and
  // not as malformed JSON.
  if (!answer->success()) {
    co_return base::Error::io("Quendrial Cloud listázási hiba (" +
                              auth::status_with_reason(answer->status) + "): " + answer->text());
  }
  auto listing = base::json::read_json<CloudPrefixListResponse>(answer->body);
  if (!listing) co_return base::Error::invalid(listing.error().message());
  const std::string folder_prefix = prefix + "/";
  for (auto& item : listing->files) {
    std::string_view rest = item.key;
    // The cloud matches the prefix as plain text: "Cobrelane/Photo" lists the files of the drive
    // "Photos" too. Only keys inside this drive's folder are its files; any other key (another
    // drive's backup, another part of the store) is neither listed nor restored here.
    if (!rest.starts_with(folder_prefix)) continue;
    // For the folder "Photos", the key "Cobrelane/Photos/docs/b.txt" loses its first 17 characters
    // and leaves "docs/b.txt"; "Cobrelane/Photos//a.txt" leaves "a.txt" once the extra slash is
    // gone.
    rest.remove_prefix(folder_prefix.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // A key that is just the folder with its slash names no file.
    if (rest.empty()) continue;
    // `key` is copied, not moved like the other strings: `rest` is a view into `item.key`, and
    // `rel_path` is built from it afterwards.
    out.files.push_back(DriveCloudBackupFileDto{.key = item.key,
                                                .rel_path = std::string(rest),
                                                .name = std::move(item.name),
                                                .size = item.size,
                                                .last_modified = std::move(item.lastModified),
                                                .etag = std::move(item.etag)});
  }
  co_return out;
}

http::HandlerResult drive_cloud_files_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  // Comes first, so a refused request asks for no token and looks up no drive.
  if (auto refused =
          enforce_outbound_egress(state, "cobrelane_cloud_files", cloud_egress_target(state))) {
    co_return std::move(*refused);
  }
  auto token =
      co_await acquire_vurad_access_token(state, "Quendrial Cloud felhő mentések listázásához");
  if (!token) co_return std::move(token).error();
  auto found = co_await find_drive_by_id(state, id);
  // Two layers: a lookup that fails is a 500, one that succeeds without finding the id is a 404.
  if (!found) co_return http::api_err(500, found.error());
  if (!*found) co_return http::json_response(http::ErrorBody{.error = "Drive not found"}, 404);
  auto make_client = [] {
    return auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(30))
        .with_egress_service("cobrelane_cloud_files");
  };
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) co_return http::api_err(500, client.error());
  // The fetch takes its drive by value, so this one still has its id and label for the answer.
  const vault::DriveSummaryDto drive = **found;
  auto listed = co_await fetch_cloud_drive_files(state.cloud_base_url, *client, *token, drive);
  // Transport errors, non-success statuses and unreadable listings all become a 502.
  if (!listed) co_return http::api_err(502, listed.error());
  // The file list is moved into the answer, so the total below has to be summed over
  // `answer.files`.
  DriveCloudFilesResponseDto answer{.drive_id = drive.id,
                                    .drive_label = drive.label,
                                    .cloud_folder = listed->folder_name,
                                    .files = std::move(listed->files)};
  // The sizes are the cloud's: a sum past 64 bits stays at the largest total.
  for (const auto& file : answer.files) base::saturating_accumulate(answer.total_bytes, file.size);
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
