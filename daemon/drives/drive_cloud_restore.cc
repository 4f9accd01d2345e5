// POST "/api/drives/{id}/cloud-restore": brings one file, or every listed file, of a drive's
// cloud backup back below a folder: each is downloaded, opened here when it is a sealed blob,
// and written below the target. Every relative path, from the request or from the cloud,
// passes sanitize_restore_rel_path, and the writer keeps every file below the target folder.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/json.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drive_cloud_files.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drive_profile_push.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/drives/restore_writer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "vault/privacy/zk_envelope.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The largest object a backup stores: a file at the upload limit, sealed. A restored file is
// held whole in memory between download and write, so a longer answer is cut off as it arrives
// and fails that file, whatever the cloud sends.
constexpr std::uint64_t kMaxRestoredObjectBytes = kMaxCloudFileBytes + vault::kZkBlobMinimumSize;

struct DriveCloudRestoreReq {
  std::optional<std::string> rel_path;
  std::optional<std::string> target_dir;
  bool overwrite = true;
};
VARMELLO_RECORD(DriveCloudRestoreReq, JDEF(rel_path), JDEF(target_dir), JDEF(overwrite));

struct DriveCloudRestoreResultDto {
  bool ok = true;
  std::string drive_id;
  std::string drive_label;
  std::string target_dir;
  std::uint64_t restored_files = 0;
  std::uint64_t restored_bytes = 0;
  std::uint64_t skipped_files = 0;
  std::vector<std::string> errors;
};
VARMELLO_RECORD(DriveCloudRestoreResultDto, JREQ(ok), JREQ(drive_id), JREQ(drive_label),
                JREQ(target_dir), JREQ(restored_files), JREQ(restored_bytes), JREQ(skipped_files),
                JREQ(errors));

struct WorkItem {
  std::string key;
  std::string rel_path;
};

std::string system_text(const base::Error& error) {
  const base::Error* innermost = &error;
  while (innermost->cause()) innermost = innermost->cause();
  return innermost->message();
}

base::Result<void> make_target(const fs::path& target) {
  std::error_code error;
  if (fs::exists(target, error)) return base::ok();
  fs::create_directories(target, error);
  if (error) {
    return base::Error::io(error.message() + " (os error " + std::to_string(error.value()) + ")");
  }
  return base::ok();
}

auto make_target_task(fs::path target) {
  return [target = std::move(target)] { return make_target(target); };
}

auto exists_task(fs::path path) {
  return [path = std::move(path)] { return base::sys::stat(path).has_value(); };
}

// Opens a sealed blob for the account (bytes that are not one pass unchanged), then writes. The
// number of bytes written, or nothing when the name was kept for what stands there.
auto open_and_write_task(const vault::VaultManager& vault, std::string account, std::string key,
                         std::string bytes, fs::path target, std::string rel_path,
                         base::WalledFolders own_folders, AtRestoredName at_name) {
  return [vault = vault.clone(), account = std::move(account), key = std::move(key),
          bytes = std::move(bytes), target = std::move(target), rel_path = std::move(rel_path),
          own_folders = std::move(own_folders),
          at_name]() mutable -> base::Result<std::optional<std::uint64_t>> {
    auto write = [&](std::string_view content) -> base::Result<std::optional<std::uint64_t>> {
      auto written = write_restored_file(target, rel_path, content, own_folders, at_name);
      if (!written) return base::Error::io(system_text(written.error()));
      if (!*written) return std::nullopt;
      return static_cast<std::uint64_t>(content.size());
    };
    const crypto::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (vault::is_zk_cloud_blob(view)) {
      crypto::SecretBuffer plain =
          TRY(vault::open_cloud_blob_for_account(vault, account, key, view));
      return write(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    }
    return write(bytes);
  };
}

}  // namespace

http::HandlerResult drive_cloud_restore_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto body = co_await http::json_body<DriveCloudRestoreReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto refused =
          enforce_outbound_egress(state, "cobrelane_cloud_restore", cloud_egress_target(state))) {
    co_return std::move(*refused);
  }
  auto token = co_await acquire_vurad_access_token(state, "Quendrial Cloud visszaállításhoz");
  if (!token) co_return std::move(token).error();
  auto found = co_await find_drive_by_id(state, id);
  if (!found) co_return http::api_err(500, found.error());
  if (!*found) co_return http::json_response(http::ErrorBody{.error = "Drive not found"}, 404);
  const vault::DriveSummaryDto drive = **found;

  std::string target;
  if (body->target_dir && !base::trim_white_space(*body->target_dir).empty()) {
    target = std::string(base::trim_white_space(*body->target_dir));
  } else if (drive.is_online && !base::trim_white_space(drive.last_mount_path).empty()) {
    target = drive.last_mount_path;
  } else {
    co_return http::api_err(
        400, "A meghajtó nincs csatlakoztatva: válassz célmappát a visszaállításhoz.");
  }
  // Never into the service's own folders, judged before anything is made there; a target that
  // holds them (the home folder) is checked again file by file by the writer.
  const base::WalledFolders own_folders = service_folder_wall(state);
  if (own_folders.holds(base::canonical_or_normal(fs::path(target)))) {
    co_return http::api_err(403, std::string(kRestoreIntoServiceFolderMessage) + ": " + target);
  }
  auto make = make_target_task(target);
  auto made = co_await blocking_task(std::move(make));
  if (!made) co_return http::api_err(500, made.error());
  if (!*made) {
    co_return http::api_err(
        400, "Nem hozható létre a célmappa (" + target + "): " + made->error().message(),
        made->error());
  }

  auto make_client = [] {
    return auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(60))
        .with_egress_service("cobrelane_cloud_restore");
  };
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) co_return http::api_err(500, client.error());
  const std::string folder = drive_cloud_folder_name(drive.label, drive.id);

  std::vector<WorkItem> work;
  if (body->rel_path) {
    auto normalised = sanitize_restore_rel_path(*body->rel_path);
    if (!normalised) co_return http::api_err(400, normalised.error().message());
    work.push_back({drive_cloud_key(folder, *normalised), *normalised});
  } else {
    auto listed = co_await fetch_cloud_drive_files(state.cloud_base_url, *client, *token, drive);
    if (!listed) co_return http::api_err(502, listed.error());
    for (auto& file : listed->files) {
      auto normalised = sanitize_restore_rel_path(file.rel_path);
      if (normalised) work.push_back({std::move(file.key), std::move(*normalised)});
    }
  }

  const std::string account = co_await active_profile_account(state);
  DriveCloudRestoreResultDto result{
      .drive_id = drive.id, .drive_label = drive.label, .target_dir = target};
  for (auto& item : work) {
    if (!body->overwrite) {
      auto check = exists_task(fs::path(target) / item.rel_path);
      auto exists = co_await blocking_task(std::move(check));
      if (exists && *exists) {
        ++result.skipped_files;
        continue;
      }
    }
    auth::HttpRequest download{.method = "GET",
                               .url = state.cloud_base_url + std::string(kCloudFilePath) +
                                      "?key=" + encode_query_value(item.key),
                               .headers = {{"Authorization", "Bearer " + *token, true}},
                               .max_body_bytes = kMaxRestoredObjectBytes};
    auto answer = co_await client->send(std::move(download));
    if (!answer) {
      const auth::HttpError& failed = answer.error();
      // A body cut off at the limit says so ("answer body larger than ... bytes").
      const bool cut_off = failed.kind == auth::HttpErrorKind::body && !failed.detail.empty();
      result.errors.push_back(item.rel_path + ": " + failed.text() +
                              (cut_off ? ": " + failed.detail : std::string()));
      continue;
    }
    if (!answer->success()) {
      result.errors.push_back(item.rel_path + ": HTTP " + auth::status_with_reason(answer->status) +
                              " " + answer->text());
      continue;
    }
    // Without overwrite, an entry made at the name during the download is kept too.
    auto write = open_and_write_task(
        state.vault, account, item.key, std::move(answer->body), target, item.rel_path, own_folders,
        body->overwrite ? AtRestoredName::replace : AtRestoredName::keep);
    auto written = co_await blocking_task(std::move(write));
    if (!written) {
      result.errors.push_back(item.rel_path + ": " + written.error());
      continue;
    }
    if (!*written) {
      result.errors.push_back(item.rel_path + ": " + written->error().to_string());
      continue;
    }
    if (!**written) {
      ++result.skipped_files;
      continue;
    }
    ++result.restored_files;
    result.restored_bytes += ***written;
  }
  result.ok = result.errors.empty();
  co_return http::json_response(result);
}

}  // namespace varmello::daemon
