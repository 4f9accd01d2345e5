// Previews and raw reads. Local files are answered from the disk in blocks as the answer is
// written (daemon/http's file answer), whole up to the raw view limit or one range of at most
// 4 MiB; only regular files are opened.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/files/byte_range_query.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/http/active_content.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/file_response.h"
#include "vfs/listing_helpers.h"
#include "vfs/router.h"

namespace varmello::daemon {

namespace {

constexpr std::uint64_t kRawViewLimit = 67'108'864;
constexpr std::string_view kRangeReadFailed = "Failed to read local file range";

bool is_visible_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::string mime_of(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  return vfs::mime_type_for_name(base::is_valid_utf8(name) ? name : "");
}

// The whole local file, streamed: the provider's checks and texts, and a regular file only.
base::Result<http::Response> whole_local_file(const std::filesystem::path& path) {
  const std::string shown = base::path_to_text(path);
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) {
    return base::Error::not_found("Cannot stat " + shown)
        .with_cause(base::Error::io(http::os_error_text(error)));
  }
  if (std::filesystem::is_directory(status)) {
    return base::Error::invalid("Cannot read directory as raw file: " + shown);
  }
  TRY(refuse_special_file(path));
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > kRawViewLimit) {
    return base::Error::invalid("File '" + shown + "' exceeds the " +
                                std::to_string(kRawViewLimit / 1'048'576) + " MB raw view limit");
  }
  auto answer = http::file_response(path, std::nullopt, mime_of(path));
  if (!answer) {
    return base::Error::io("Failed to read " + shown).with_cause(std::move(answer).error());
  }
  return std::move(*answer);
}

// One range of a local file, or 416; every read failure is the one fixed text.
http::Response local_file_range(const std::filesystem::path& path, std::string_view header) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return http::api_err(400, kRangeReadFailed);
  }
  auto range = parse_byte_range(header, static_cast<std::uint64_t>(info.st_size));
  if (!range) return http::text_response(416, "Invalid Range");
  const std::string canonical =
      "bytes=" + std::to_string(range->start) + "-" + std::to_string(range->end);
  auto answer = http::file_response(path, canonical, mime_of(path));
  if (!answer || answer->status != 206) return http::api_err(400, kRangeReadFailed);
  return std::move(*answer);
}

}  // namespace

http::HandlerResult vfs_preview_handler(AppState&, http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused)
    co_return http::api_err(400, refused.error());
  if (auto path = local_path_of(query->uri)) {
    auto check = [path = *path] { return refuse_special_file(path); };
    auto checked = co_await blocking_value(std::move(check), 400, 400);
    if (!checked) co_return std::move(checked).error();
  }
  vfs::VfsRouter router;
  auto preview_task = router.preview(query->uri);
  auto preview = co_await std::move(preview_task);
  if (!preview) co_return http::api_err(400, preview.error());
  co_return http::json_response(*preview);
}

namespace {

// The raw answer before the active-content guard.
http::HandlerResult raw_answer(http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused)
    co_return http::api_err(400, refused.error());
  std::optional<std::filesystem::path> local = local_path_of(query->uri);
  auto range_header = request.header("range");
  if (local && range_header && is_visible_text(*range_header)) {
    auto work = [path = *local, header = std::string(*range_header)] {
      return local_file_range(path, header);
    };
    auto outcome = co_await blocking_task(std::move(work));
    if (!outcome) co_return http::api_err(400, kRangeReadFailed);
    co_return std::move(*outcome);
  }
  if (local) {
    auto work = [path = *local] { return whole_local_file(path); };
    auto outcome = co_await blocking_value(std::move(work), 400, 400);
    if (!outcome) co_return std::move(outcome).error();
    co_return std::move(*outcome);
  }
  vfs::VfsRouter router;
  auto raw_task = router.read_raw_bytes(query->uri, kRawViewLimit);
  auto raw = co_await std::move(raw_task);
  if (!raw) co_return http::api_err(400, raw.error());
  co_return http::bytes_response(raw->mime_type, std::move(raw->bytes));
}

}  // namespace

http::HandlerResult vfs_raw_handler(AppState&, http::Request& request) {
  http::Response answer = co_await raw_answer(request);
  // A raw file is the user's or a peer's bytes: whatever of it a browser could run as a page
  // (opened in a tab of its own, the token in its address) runs without script.
  http::sandbox_active_content(answer);
  co_return answer;
}

}  // namespace varmello::daemon
