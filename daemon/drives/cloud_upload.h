#pragma once
// The upload path of the cloud service's zero-knowledge file store: every byte is sealed on
// this machine for the account before it leaves, so the store only ever holds ciphertext. And
// the names drive files take there: "Cobrelane/<drive folder>/<relative path>".
//
// None of these functions obtains credentials or builds its client: the caller passes the
// access token and the client (built through build_http_client with its own time-outs).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/walled_folders.h"
#include "profile/cloud_folder_name.h"

namespace varmello::auth {
class HttpClient;
}

namespace varmello::daemon {

struct AppState;

inline constexpr std::string_view kCloudFilePath = "/api/v1/vurad-sync/file";
inline constexpr std::string_view kDriveCloudPrefix = "Cobrelane/";
inline constexpr std::string_view kCloudTierBackup = "cloud_2x";
inline constexpr std::string_view kCloudTierBackup3x = "hetzner_3x";
inline constexpr std::string_view kZkAeadHeaderValue = "qvzk1-chacha20poly1305";
// The single-file upload takes regular files of 1 byte to 24 MiB.
inline constexpr std::uint64_t kMaxCloudFileBytes = 25'165'824;
inline constexpr std::string_view kCloudUserAgent = "Quendrial/2.32.0";
// The most of the cloud's answer to a file upload that is read: the answer is a short status
// document, its text only ever shown in an error, so 1 MiB is far more than it holds. A longer
// answer ends the transfer and fails that file.
inline constexpr std::uint64_t kCloudUploadAnswerLimit = std::uint64_t{1} << 20;

// The address the drive cloud routes' egress check names: the cloud service's file API.
std::string cloud_egress_target(const AppState& state);

// ASCII letters, digits and "-", ".", "_", "~" kept; every other byte as "%XX" (upper case).
std::string encode_query_value(std::string_view text);

// The drive's folder in the cloud (the same rule names this machine in the device directory).
using profile::drive_cloud_folder_name;

// The normal form of a drive-relative path: no backslash, NUL, CR or LF anywhere; white space
// and leading "/" trimmed; empty pieces dropped; no "." or ".." piece; pieces joined by "/".
// Everything written under a chosen folder from the cloud's names passes through here first.
base::Result<std::string> sanitize_restore_rel_path(std::string_view rel_path);

// Whether `file` (a drive's mount folder joined with a relative path) may leave for the cloud:
// its canonical path, links resolved, lies inside the canonical mount folder and outside every
// one of `own_folders` (the service's own folders, by path and by identity). A link on the drive
// must not hand the cloud a file from elsewhere on this machine. A file that cannot be resolved
// does not pass. Blocking (file system).
bool drive_file_stays_on_drive(const std::filesystem::path& mount,
                               const std::filesystem::path& file,
                               const base::WalledFolders& own_folders);

// "Cobrelane/<folder>/<relative path>".
std::string drive_cloud_key(std::string_view folder_name, std::string_view rel_path);

// Seals `payload` for `account_id` under `storage_key` (its associated data) and PUTs it; the
// sealed length (payload + 34 bytes) on a 2xx answer.
boost::asio::awaitable<base::Result<std::uint64_t>> upload_vurad_blob_bytes(
    std::string payload, AppState& state, std::string account_id, const auth::HttpClient& client,
    std::string access_token, std::string storage_key, std::string tier);

// The same for one drive file under "Cobrelane/<folder>/<relative path>".
boost::asio::awaitable<base::Result<std::uint64_t>> upload_drive_file_bytes_to_vurad(
    std::string file_bytes, AppState& state, std::string account_id, const auth::HttpClient& client,
    std::string access_token, std::string folder_name, std::string rel_path, std::string tier);

// One file of a registered drive, given by drive id and relative path (as received): found on
// the drive's mount path, 1 byte to 24 MiB, sealed for the acting account and uploaded.
boost::asio::awaitable<base::Result<std::uint64_t>> upload_single_drive_file_to_vurad_cloud(
    AppState& state, const auth::HttpClient& client, std::string access_token, std::string drive_id,
    std::string rel_path, std::string tier);

}  // namespace varmello::daemon
