/*
 * Sends one file of an attached drive to the cloud as a blob sealed by the vault beforehand. The
 * single-file upload finds the drive, cleans the relative path and reads the file on the blocking
 * pool; the bytes then pass through a layer that builds the storage key to one that seals them and
 * sends the PUT request. Path cleaning works on the text alone, while the containment check
 * resolves the real file, so reading depends on both. Each step returns a Result, and a failure
 * before the request ends the upload with nothing sent.
 */
#include "daemon/drives/cloud_upload.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/file_io.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/drive_identity.h"
#include "vault/privacy/zk_envelope.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The storage key goes into the sealing as well as into the upload address, so both have to be
// given the same string.
auto seal_task(const vault::VaultManager& vault, std::string account_id, std::string key,
               std::string payload) {
  return [vault = vault.clone(), account_id = std::move(account_id), key = std::move(key),
          payload = std::move(payload)]() mutable {
    // This is only a view into the payload, which therefore has to stay unchanged until the
    // sealing returns.
    const crypto::ByteView bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                 payload.size());
    auto sealed = vault::seal_cloud_blob_for_account(vault, account_id, key, bytes);
    // The plaintext buffer is wiped after the sealing has read it and before the result is looked
    // at, so a sealing that returns an error wipes it too.
    crypto::secure_zero(payload);
    return sealed;
  };
}

// The system's own text of a failed call ("No such file or directory (os error 2)").
std::string system_message(const base::Error& error) {
  return error.cause() ? error.cause()->to_string() : error.message();
}

// The drive file as the single-file upload takes it: a regular file of 1 byte to 24 MiB that
// stays on the drive (drive_file_stays_on_drive).
base::Result<std::string> read_drive_file(const fs::path& mount, const fs::path& path,
                                          const std::string& rel_path,
                                          const base::WalledFolders& own_folders) {
  // The stat comes before the containment check because that check also answers false for a file
  // that does not exist; in the other order a missing file would be reported as a permission
  // error.
  auto info = base::sys::stat(path);
  if (!info) {
    return base::Error::not_found("Fájl nem található " + base::path_to_text(path) + ": " +
                                  system_message(info.error()));
  }
  if (!drive_file_stays_on_drive(mount, path, own_folders)) {
    return base::Error::permission(
        "A fájl a meghajtón kívülre vagy a szolgáltatás saját mappáiba mutat: " + rel_path);
  }
  // The sign is tested before the cast, as a negative size would turn into a huge unsigned one.
  // Folders and empty files get the same message as files over the limit.
  if (!S_ISREG(info->st_mode) || info->st_size <= 0 ||
      static_cast<std::uint64_t>(info->st_size) > kMaxCloudFileBytes) {
    return base::Error::invalid("Érvénytelen vagy túl nagy fájl (>24 MB): " + rel_path);
  }
  return base::read_file(path);
}

auto read_task(fs::path mount, fs::path path, std::string rel_path,
               base::WalledFolders own_folders) {
  return [mount = std::move(mount), path = std::move(path), rel_path = std::move(rel_path),
          own_folders = std::move(own_folders)] {
    return read_drive_file(mount, path, rel_path, own_folders);
  };
}

}  // namespace

std::string cloud_egress_target(const AppState& state) {
  return state.cloud_base_url + "/api/v1/files";
}

// Percent-encodes every byte except ASCII letters, digits and the four marks below, so a slash in
// a storage key becomes %2F and cannot be mistaken for part of the address.
std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (base::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      // Without the unsigned cast a byte above 0x7F could be negative and index outside kHex. The
      // byte 0xC3 gives 12 and 3, written as %C3.
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// Turns a relative path into plain pieces joined by single slashes: " /a//b/ " is trimmed, loses
// its leading slash, drops the empty pieces and comes out as "a/b".
base::Result<std::string> sanitize_restore_rel_path(std::string_view rel_path) {
  // The length 4 is given because the literal contains a NUL, which would otherwise end it after
  // the backslash. The test runs before trimming, so a trailing line break is refused, not
  // silently removed.
  if (rel_path.find_first_of(std::string_view("\\\0\r\n", 4)) != std::string_view::npos) {
    return base::Error::invalid("Érvénytelen karakter az útvonalban: " + std::string(rel_path));
  }
  std::string_view rest = base::trim_white_space(rel_path);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return base::Error::invalid("Az útvonal nem lehet üres");
  std::string out;
  for (std::string_view piece : base::split(rest, '/')) {
    if (piece.empty()) continue;
    // Only a whole piece counts as a step: "a/../b" is refused, while "a..b" is an ordinary name.
    if (piece == "." || piece == "..") {
      return base::Error::invalid("Útvonal-visszalépés ('..') nem engedélyezett: " +
                                  std::string(rel_path));
    }
    if (!out.empty()) out.push_back('/');
    out.append(piece);
  }
  if (out.empty()) return base::Error::invalid("Az útvonal nem lehet üres");
  return out;
}

// Resolves links on both sides before comparing, so a link on the drive that points elsewhere is
// judged by its target. Any path that cannot be resolved counts as not on the drive.
bool drive_file_stays_on_drive(const fs::path& mount, const fs::path& file,
                               const base::WalledFolders& own_folders) {
  std::error_code failed;
  const fs::path resolved = fs::canonical(file, failed);
  if (failed) return false;
  // The mount is resolved too; if it were itself reached through a link, the resolved file would
  // not lie under its unresolved spelling.
  const fs::path root = fs::canonical(mount, failed);
  if (failed || !base::path_is_within(resolved, root)) return false;
  return !own_folders.holds(resolved);
}

// Folder "Photos" and path "a/b.txt" give the prefix followed by "Photos/a/b.txt".
std::string drive_cloud_key(std::string_view folder_name, std::string_view rel_path) {
  return std::string(kDriveCloudPrefix) + std::string(folder_name) + "/" + std::string(rel_path);
}

// The strings are taken by value because the coroutine outlives the caller's temporaries; state
// and client are references and have to live until it finishes.
boost::asio::awaitable<base::Result<std::uint64_t>> upload_vurad_blob_bytes(
    std::string payload, AppState& state, std::string account_id, const auth::HttpClient& client,
    std::string access_token, std::string storage_key, std::string tier) {
  auto task = seal_task(state.vault, std::move(account_id), storage_key, std::move(payload));
  auto sealed = co_await blocking_task(std::move(task));
  // There are two layers of failure: the outer one is the blocking task itself, the inner one the
  // vault's refusal to seal.
  if (!sealed) co_return base::Error::internal(sealed.error());
  if (!*sealed) {
    co_return base::Error::invalid(
        "Zero-Knowledge fájltitkosítás nem érhető el — lépj be Quendrial ID-vel vagy oldd fel a "
        "Vaultot (" +
        sealed->error().to_string() + ")");
  }
  const std::vector<std::uint8_t>& blob = **sealed;
  auth::HttpRequest request{.method = "PUT",
                            .url = state.cloud_base_url + std::string(kCloudFilePath) +
                                   "?key=" + encode_query_value(storage_key) +
                                   "&tier=" + encode_query_value(tier),
                            .headers = {{"Authorization", "Bearer " + access_token, true},
                                        {"Content-Type", "application/octet-stream"},
                                        {"x-quendrial-security-tier", tier},
                                        {"x-quendrial-zk-aead", std::string(kZkAeadHeaderValue)}},
                            .body = std::string(blob.begin(), blob.end()),
                            .max_body_bytes = kCloudUploadAnswerLimit};
  // This has to follow the building of the request, which copies the token into its header; wiped
  // earlier, the header would carry zeros.
  crypto::secure_zero(access_token);
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return answer.error().to_error();
  // An answer that arrived with a failing status is an error as well, carrying the status and the
  // server's text.
  if (!answer->success()) {
    co_return base::Error::io("HTTP " + auth::status_with_reason(answer->status) + " " +
                              answer->text());
  }
  // The count is that of the sealed blob, not of the file that was read.
  co_return static_cast<std::uint64_t>(blob.size());
}

boost::asio::awaitable<base::Result<std::uint64_t>> upload_drive_file_bytes_to_vurad(
    std::string file_bytes, AppState& state, std::string account_id, const auth::HttpClient& client,
    std::string access_token, std::string folder_name, std::string rel_path, std::string tier) {
  std::string key = drive_cloud_key(folder_name, rel_path);
  co_return co_await upload_vurad_blob_bytes(std::move(file_bytes), state, std::move(account_id),
                                             client, std::move(access_token), std::move(key),
                                             std::move(tier));
}

boost::asio::awaitable<base::Result<std::uint64_t>> upload_single_drive_file_to_vurad_cloud(
    AppState& state, const auth::HttpClient& client, std::string access_token, std::string drive_id,
    std::string rel_path, std::string tier) {
  auto found = co_await find_drive_by_id(state, drive_id);
  if (!found) co_return std::move(found).error();
  // A drive that is not attached here has no files at its mount path: another drive mounted
  // there now is not read in its name.
  if (!*found || !(*found)->is_online)
    co_return base::Error::not_found("A meghajtó nem található ezen a gépen: " + drive_id);
  const vault::DriveSummaryDto drive = std::move(**found);
  // The cleaned path is used both to open the file and to form its storage key, so different
  // spellings of one path end up under one key.
  auto normalised = sanitize_restore_rel_path(rel_path);
  if (!normalised) co_return std::move(normalised).error();
  const fs::path mount = drive.last_mount_path;
  auto read = read_task(mount, mount / *normalised, *normalised, service_folder_wall(state));
  auto bytes = co_await blocking_task(std::move(read));
  if (!bytes) co_return base::Error::internal(bytes.error());
  if (!*bytes) co_return std::move(*bytes).error();
  const std::string folder = drive_cloud_folder_name(drive.label, drive.id);
  // The identity is looked up only once the file has been read; its user_sub is the account the
  // blob is sealed for.
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  co_return co_await upload_drive_file_bytes_to_vurad(std::move(**bytes), state, identity.user_sub,
                                                      client, std::move(access_token), folder,
                                                      std::move(*normalised), std::move(tier));
}

}  // namespace varmello::daemon
