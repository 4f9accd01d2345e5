// The attachment routes: staging uploads and local files, handing an attachment to this
// machine's user inline or as a download, and saving it into a folder.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

#include "base/start_up_code.h"
#include "base/text.h"
#include "chat/attachment_store.h"
#include "core/local_paths.h"
#include "core/vfs_uri.h"
#include "daemon/browse/save_file.h"
#include "daemon/chat/attachment_retrieval.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {
namespace {

// The value is kept as text, and talk_get_attachment_handler accepts exactly "true", "yes" or "1".
// So "?download=1" forces a download, while "?download=TRUE" is treated like a missing value.
struct TalkAttachmentGetQuery {
  std::optional<std::string> download;
};
VARMELLO_RECORD(TalkAttachmentGetQuery, JDEF(download));

// All three are optional, and a request without a Content-Type header leaves them all unset: the
// attachment then keeps its own name, no folder is passed on and overwriting is off.
struct SaveTalkAttachmentReq {
  std::optional<std::string> dest_dir;
  std::optional<std::string> filename;
  std::optional<bool> overwrite;
};
VARMELLO_RECORD(SaveTalkAttachmentReq, JDEF(dest_dir), JDEF(filename), JDEF(overwrite));

// Sent only after the file was written. A failed save is answered with an API error instead, so ok
// is true in each answer that carries this record.
struct SavedAttachmentDto {
  std::string filename;
  std::string local_uri;
  bool ok = true;
  std::string parent_uri;
  std::string saved_path;
  std::string sha256;
};
VARMELLO_RECORD(SavedAttachmentDto, JREQ(filename), JREQ(local_uri), JREQ(ok), JREQ(parent_uri),
                JREQ(saved_path), JREQ(sha256));

// Tab and the printable ASCII range 0x20 to 0x7e pass; CR, LF, other control characters, DEL and
// bytes above 0x7e do not. A name with "é" fails, since its UTF-8 bytes C3 A9 lie above 0x7e. An
// empty value passes.
bool is_header_safe(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return c == '\t' ||
           (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7e);
  });
}

// Turns an option that is blank after trimming into "not given", so that "   " as a file name
// falls back to the attachment's own name just as a missing one does.
std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string text(base::trim_white_space(*value));
  if (text.empty()) return std::nullopt;
  return text;
}

// The first file a request attaches by path that is one of the service's own (its settings,
// keys, databases), judged by canonical path: an attached file is copied for, or read out to,
// every machine of the chat, so these never leave by this road.
std::optional<std::filesystem::path> service_file_attached(const AppState& state,
                                                           const std::vector<std::string>& uris) {
  for (const std::string& uri : uris) {
    auto path = core::parse_local_uri_path(base::trim_white_space(uri));
    // An entry that does not parse as a local path is not judged here; it goes on to
    // stage_talk_attachments with the rest.
    if (!path) continue;
    std::error_code error;
    // Resolving links and ".." first means a link in a harmless folder is judged by the file it
    // points to. canonical() also fails for a path that does not exist, and such an entry is
    // passed over here.
    const std::filesystem::path file = std::filesystem::canonical(*path, error);
    if (error || !std::filesystem::is_regular_file(file, error)) continue;
    // Returns the path as the request gave it, not the resolved one, so the refusal names what the
    // user typed.
    if (is_inside_service_folders(state, file)) return *path;
  }
  return std::nullopt;
}

// The check for service files runs before any staging, so a single refused entry turns down the
// whole request with 403 and nothing of it is staged.
http::HandlerResult talk_upload_attachments_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<chat::UploadTalkAttachmentsReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto refused = service_file_attached(state, body->uris)) {
    co_return http::api_err(
        403, "A csatolmány nem lehet a szolgáltatás saját fájlja (beállítások, kulcsok, adatok): " +
                 base::path_to_text(*refused) +
                 " (An attachment may not be one of the service's own configuration or data "
                 "files.)");
  }
  // Without a peer node the id is passed on as an empty string.
  const std::string node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string();
  // The work owns copies of all it needs, including the time, and so does not reach back into
  // state while it runs. It is mutable because the record is moved out of it.
  auto work = [dir = state.vault_dir, node_id, record = std::move(*body),
               now = state.vault.now_ms()]() mutable {
    return chat::stage_talk_attachments(dir, node_id, std::move(record), now);
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult talk_get_attachment_handler(AppState& state, http::Request& request) {
  auto query = http::query<TalkAttachmentGetQuery>(request);
  if (!query) co_return std::move(query).error();
  // Whatever the reason an attachment cannot be had, the caller gets 404 with the reason as text.
  auto available =
      co_await ensure_talk_attachment_available(state, std::string(request.path_param("att_id")));
  if (!available) co_return http::api_err(404, available.error());
  // A reference into available, which has to outlive it. Further down only the bytes are moved
  // out, so the name and type can still be read.
  chat::AttachmentContent& content = available->content;
  const std::string download = query->download.value_or("");
  const bool as_download = download == "true" || download == "yes" || download == "1";
  // Inline display needs both no download request and a type that is_safe_inline_raster_image
  // accepts. A picture type it accepts, asked for with "?download=1", becomes "attachment", and so
  // does a type it rejects even without the query.
  const std::string disposition =
      std::string(as_download || !chat::is_safe_inline_raster_image(content.mime) ? "attachment"
                                                                                  : "inline") +
      "; filename=\"" + sanitize_filename(content.name) + "\"";
  http::Response response = http::bytes_response("", std::move(content.bytes));
  // Drops the headers bytes_response set, so the response carries just the ones added below.
  response.headers.clear();
  // The type can come from another machine's record. One with characters outside the header range
  // is left out rather than written into the header block.
  if (is_header_safe(content.mime)) response.set_header("Content-Type", content.mime);
  if (is_header_safe(disposition)) response.set_header("Content-Disposition", disposition);
  // Tells the browser to keep to the declared type instead of guessing one from the bytes.
  response.set_header("X-Content-Type-Options", "nosniff");
  // The browser may reuse the answer for an hour (3600 seconds); shared caches may not store it.
  response.set_header("Cache-Control", "private, max-age=3600");
  co_return response;
}

http::HandlerResult talk_save_attachment_handler(AppState& state, http::Request& request) {
  SaveTalkAttachmentReq options;
  // The body is optional. It is parsed only when a Content-Type header is present, and once it is,
  // a body that does not parse ends the request before the attachment is fetched.
  if (request.header("content-type")) {
    auto body = co_await http::json_body<SaveTalkAttachmentReq>(request);
    if (!body) co_return std::move(body).error();
    options = std::move(*body);
  }
  const std::string id(request.path_param("att_id"));
  auto available = co_await ensure_talk_attachment_available(state, id);
  if (!available) co_return http::api_err(404, available.error());
  // A name from the request wins over the attachment's own. This has to come before the work below
  // takes the bytes; sha256 stays behind in available for the answer.
  std::string name = present(options.filename).value_or(available->content.name);
  // The content and its name may come from another machine: never over the service's own files.
  auto work = [dest = present(options.dest_dir), name = std::move(name),
               bytes = std::move(available->content.bytes),
               overwrite = options.overwrite.value_or(false), walls = service_folder_wall(state)] {
    // walls is held by the closure itself, so the pointer stays valid for the whole call.
    return write_bytes_to_target_dir(dest, std::string("Quendrial-Murrowen"), name, bytes,
                                     overwrite, &walls);
  };
  auto written = co_await blocking_task(std::move(work));
  // There are two layers of result. The outer one fails when the task itself did not finish,
  // answered with 500. The inner one is the write's own outcome: a permission error becomes 403
  // and any other 400.
  if (!written) co_return http::api_err(500, written.error());
  if (!*written) {
    const bool refused = written->error().kind() == base::ErrorKind::permission;
    co_return http::api_err(refused ? 403 : 400, written->error());
  }
  const SavedFile* saved = &**written;
  // A path with no parent, such as a bare "photo.png", stands in for its own parent, so parent_uri
  // is not built from an empty path.
  const std::filesystem::path parent =
      saved->path.has_parent_path() ? saved->path.parent_path() : saved->path;
  SavedAttachmentDto answer{
      .filename = saved->filename,
      .local_uri = core::VfsUri::local(saved->path).canonical(),
      .ok = true,
      .parent_uri = core::VfsUri::local(parent).canonical(),
      .saved_path = base::path_to_text(saved->path),
      .sha256 = available->sha256,
  };
  nlohmann::json details = nlohmann::json::object();
  details["attachment_id"] = id;
  details["filename"] = answer.filename;
  // Reached only after a successful write, so a refused or failed save leaves no such event. The
  // subject is the path written to; the details hold the attachment id and the final file name.
  co_await record_audit_event(state.vault, "talk_attachment_saved", answer.saved_path,
                              std::move(details));
  co_return http::json_response(answer);
}

}  // namespace

// The body limit is tied to the upload route by repeating its path pattern, so the two strings
// must change together. The name in "{att_id}" must likewise match what the handlers ask
// path_param for.
VARMELLO_START_UP_CODE void mount_chat_attachment_routes(RouteTable& table) {
  table
      .post("talk_upload_attachments", "/api/talk/channels/{id}/attachments",
            talk_upload_attachments_handler)
      .body_limit("/api/talk/channels/{id}/attachments", http::kLargeBodyLimit)
      .get("talk_get_attachment", "/api/talk/attachments/{att_id}", talk_get_attachment_handler)
      .post("talk_save_attachment", "/api/talk/attachments/{att_id}/save",
            talk_save_attachment_handler);
}

}  // namespace varmello::daemon
