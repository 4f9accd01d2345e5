// POST "/api/browse/save-file": writes a file the interface sends, as text or Base64, into a
// chosen or the default folder, keeping existing files unless told to replace them.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/browse/browse_handlers.h"
#include "daemon/browse/browse_records.h"
#include "daemon/browse/save_file.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

namespace {

// Equals 64 * 1024 * 1024 and applies to the decoded bytes; the same content as Base64 is about a
// third longer.
constexpr std::size_t kMaxSaveBytes = 67'108'864;
constexpr std::string_view kDataUrlMarker = ";base64,";

// Holds either the bytes or a refusal text for the client. Content that is absent altogether is
// told apart by content_of returning nullopt.
struct DecodedContent {
  std::string bytes;
  std::optional<std::string> refusal;
};

// The content of the request: the Base64 field (a data URL's payload accepted) over the text.
std::optional<DecodedContent> content_of(const BrowseSaveFileReq& request) {
  // Presence decides, not length: a Base64 field that is there but cannot be decoded is refused,
  // without falling back to the text.
  if (request.content_base64) {
    std::string_view text = base::trim_white_space(*request.content_base64);
    // Cuts everything up to and including the marker: "data:image/png;base64,AAAA" leaves "AAAA".
    // Text without the marker is decoded as it stands.
    if (auto marker = text.find(kDataUrlMarker); marker != std::string_view::npos) {
      text.remove_prefix(marker + kDataUrlMarker.size());
    }
    auto decoded = base::base64_decode(text);
    if (!decoded) {
      return DecodedContent{.refusal = "Invalid base64 payload: " + decoded.error().message()};
    }
    return DecodedContent{.bytes = std::string(decoded->begin(), decoded->end())};
  }
  // An empty text is still content and produces an empty file.
  if (request.content_text) return DecodedContent{.bytes = *request.content_text};
  return std::nullopt;
}

// Records the final path, name and byte count, not the content.
boost::asio::awaitable<void> audit_saved_file(AppState& state, const SavedFile& saved,
                                              std::size_t bytes) {
  return record_audit_event(state.vault, "file_saved", base::path_to_text(saved.path),
                            nlohmann::json{{"filename", saved.filename}, {"bytes", bytes}});
}

}  // namespace

// Answers 400 for missing or undecodable content, 413 above the size limit, 403 for a refused
// folder, 400 for other write errors and 500 when the blocking task itself fails.
http::HandlerResult browse_save_file_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<BrowseSaveFileReq>(request);
  if (!body) co_return std::move(body).error();

  auto content = content_of(*body);
  if (!content) co_return http::api_err(400, "Provide either content_text or content_base64");
  if (content->refusal) co_return http::api_err(400, *content->refusal);
  if (content->bytes.size() > kMaxSaveBytes) {
    co_return http::api_err(413, "File exceeds 64 MB universal save limit");
  }

  // Taken before the bytes are moved into the task, since the moved-from string no longer tells
  // the size.
  const std::size_t size = content->bytes.size();
  // Never over the service's own settings, keys or database, by any path that leads there.
  auto write_task = [req = std::move(*body), bytes = std::move(content->bytes),
                     walls = service_folder_wall(state)] {
    // `walls` is a member of the closure, so the pointer to it stays valid for the whole write.
    return write_bytes_to_target_dir(req.dest_dir, req.default_subdir, req.filename, bytes,
                                     req.overwrite.value_or(false), &walls);
  };
  auto outcome = co_await blocking_task(std::move(write_task));
  // The outer result belongs to the task, the inner one to the write; both must be checked before
  // `**outcome` is read.
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) {
    const bool refused = outcome->error().kind() == base::ErrorKind::permission;
    co_return http::api_err(refused ? 403 : 400, outcome->error());
  }
  const SavedFile& saved = **outcome;

  co_await audit_saved_file(state, saved, size);
  const std::string local_uri = core::VfsUri::local(saved.path).canonical();
  // Name and paths come from the write's result, not from the request, because the name may have
  // been made safe or numbered to keep an existing file. Without a parent folder, the file's own
  // URI stands in for the parent's.
  BrowseSaveFileRes answer{
      .bytes = size,
      .filename = saved.filename,
      .local_uri = local_uri,
      .parent_uri = saved.path.has_parent_path()
                        ? core::VfsUri::local(saved.path.parent_path()).canonical()
                        : local_uri,
      .saved_path = base::path_to_text(saved.path)};
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
