// Saving a text file, creating a folder, renaming and deleting entries (both audited), and
// showing an entry in the desktop's file manager. Local locations only, never the service's own
// files.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/blocking.h"
#include "base/json.h"
#include "base/process.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/files/walled_entries_internal.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vfs/file_system.h"
#include "vfs/router.h"

namespace varmello::daemon {

namespace {

struct WriteTextReq {
  std::string uri;
  std::string content;
};
VARMELLO_RECORD(WriteTextReq, JREQ(uri), JREQ(content));

struct MkdirReq {
  std::string parent_uri;
  std::string name;
};
VARMELLO_RECORD(MkdirReq, JREQ(parent_uri), JREQ(name));

struct RenameReq {
  std::string uri;
  std::string new_name;
};
VARMELLO_RECORD(RenameReq, JREQ(uri), JREQ(new_name));

struct DeleteReq {
  std::vector<std::string> uris;
};
VARMELLO_RECORD(DeleteReq, JREQ(uris));

struct RevealReq {
  std::string uri;
};
VARMELLO_RECORD(RevealReq, JREQ(uri));

struct WriteAnswer {
  bool ok = true;
  std::uint64_t bytes = 0;
};
VARMELLO_RECORD(WriteAnswer, JREQ(ok), JREQ(bytes));

struct UriAnswer {
  bool ok = true;
  std::string uri;
};
VARMELLO_RECORD(UriAnswer, JREQ(ok), JREQ(uri));

struct DeletedAnswer {
  bool ok = true;
  std::uint64_t deleted = 0;
};
VARMELLO_RECORD(DeletedAnswer, JREQ(ok), JREQ(deleted));

// The audit append, started outside the co_await expression.
boost::asio::awaitable<void> file_audit(AppState& state, std::string_view action,
                                        std::string target, nlohmann::json details) {
  return record_audit_event(state.vault, std::string(action), std::move(target),
                            std::move(details));
}

// The folder the file manager opens for `path`: itself when a folder, else its parent; absolute,
// so that a name that starts with "-" ("--manual") never reaches xdg-open as one of its options
// (it knows no "--"). A relative name is taken against the service's working folder, as found.
std::filesystem::path folder_to_reveal(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::is_directory(path, error) ? path
                                       : path.has_parent_path() ? path.parent_path()
                                                                : path;
  std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  return error ? folder : absolute;
}

}  // namespace

http::HandlerResult vfs_write_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<WriteTextReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto refused = refuse_nul_bytes(body->uri); !refused)
    co_return http::api_err(400, refused.error());
  // The editor's text never replaces the service's own files, by any path that leads there.
  auto judge = [&state, uri = body->uri] {
    return save_lands_in_service_folders(service_folder_wall(state), uri);
  };
  auto walled = co_await blocking_task(std::move(judge));
  if (!walled) co_return http::api_err(500, walled.error());
  if (*walled) {
    const auto path = local_path_of(body->uri);
    const std::filesystem::path folder = path ? path->parent_path() : std::filesystem::path();
    co_return http::api_err(403, save_into_service_folder_text(folder));
  }
  vfs::VfsRouter router;
  auto task = router.write_text(std::move(body->uri), std::move(body->content));
  auto written = co_await std::move(task);
  if (!written) co_return http::api_err(400, written.error());
  co_return http::json_response(WriteAnswer{.bytes = *written});
}

http::HandlerResult vfs_mkdir_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<MkdirReq>(request);
  if (!body) co_return std::move(body).error();
  for (std::string_view text : {std::string_view(body->parent_uri), std::string_view(body->name)}) {
    if (auto refused = refuse_nul_bytes(text); !refused)
      co_return http::api_err(400, refused.error());
  }
  // No folder is made in the service's own folders, by any path that leads there. A location or
  // name the folder creation refuses is left to it, for its own words.
  auto judge = [&state, parent = body->parent_uri,
                name = body->name]() -> std::optional<std::filesystem::path> {
    const auto folder = local_path_of(parent);
    auto trimmed = vfs::sanitize_single_segment(name);
    if (!folder || !trimmed) return std::nullopt;
    if (!folder_lands_in_service_folders(service_folder_wall(state), *folder, *trimmed)) {
      return std::nullopt;
    }
    return *folder;
  };
  auto walled = co_await blocking_task(std::move(judge));
  if (!walled) co_return http::api_err(500, walled.error());
  if (*walled) co_return http::api_err(403, folder_in_service_folders_text(**walled));
  vfs::VfsRouter router;
  auto task = router.mkdir(std::move(body->parent_uri), std::move(body->name));
  auto created = co_await std::move(task);
  if (!created) co_return http::api_err(400, created.error());
  co_return http::json_response(UriAnswer{.uri = std::move(*created)});
}

http::HandlerResult vfs_rename_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RenameReq>(request);
  if (!body) co_return std::move(body).error();
  for (std::string_view text : {std::string_view(body->uri), std::string_view(body->new_name)}) {
    if (auto refused = refuse_nul_bytes(text); !refused)
      co_return http::api_err(400, refused.error());
  }
  // The service's own files and folders are never renamed away, by any path that leads there
  // (the root, which holds them, is refused by the rename in its own words).
  const auto local = local_path_of(body->uri);
  if (local && vfs::parent_folder(*local)) {
    std::vector<std::string> named(1, body->uri);
    auto refusal = co_await refuse_walled_entries(state, std::move(named));
    if (refusal) co_return std::move(*refusal);
  }
  vfs::VfsRouter router;
  auto task = router.rename(body->uri, body->new_name);
  auto renamed = co_await std::move(task);
  if (!renamed) co_return http::api_err(400, renamed.error());
  nlohmann::json details = {{"new_name", body->new_name}, {"new_uri", *renamed}};
  auto append = file_audit(state, "file_renamed", body->uri, std::move(details));
  co_await std::move(append);
  co_return http::json_response(UriAnswer{.uri = std::move(*renamed)});
}

http::HandlerResult vfs_delete_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<DeleteReq>(request);
  if (!body) co_return std::move(body).error();
  for (const std::string& text : body->uris) {
    if (auto refused = refuse_nul_bytes(text); !refused)
      co_return http::api_err(400, refused.error());
  }
  // Nothing is deleted when one of the entries is the service's own, or holds its folders.
  auto refusal = co_await refuse_walled_entries(state, body->uris);
  if (refusal) co_return std::move(*refusal);
  vfs::VfsRouter router;
  auto task = router.delete_entries(body->uris);
  auto deleted = co_await std::move(task);
  if (!deleted) co_return http::api_err(400, deleted.error());
  std::string target = body->uris.empty() ? "-" : body->uris.front();
  nlohmann::json details = {{"deleted_count", *deleted}, {"uris", body->uris}};
  auto append = file_audit(state, "file_deleted", std::move(target), std::move(details));
  co_await std::move(append);
  co_return http::json_response(DeletedAnswer{.deleted = *deleted});
}

http::HandlerResult vfs_reveal_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<RevealReq>(request);
  if (!body) co_return std::move(body).error();
  auto parsed = core::VfsUri::parse(body->uri);
  if (!parsed || !refuse_nul_bytes(body->uri)) co_return http::api_err(400, "Invalid URI");
  auto path = parsed->as_local_path();
  if (!path) co_return http::api_err(400, "Reveal requires local:// path");
  std::error_code error;
  const auto status = std::filesystem::status(*path, error);
  if (error || !std::filesystem::exists(status))
    co_return http::api_err(404, "Target path does not exist");
  if (!base::find_program("xdg-open")) {
    co_return http::api_err(
        500, http::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  // The file manager keeps running on its own: started and left to run, no pool thread waits for
  // it (xdg-open may run it itself and wait for it).
  base::ProcessRequest opener{.program = "xdg-open", .args = {folder_to_reveal(*path).string()}};
  base::post_to_blocking_pool([opener = std::move(opener)] { (void)base::start_process(opener); });
  co_return http::json_response(http::OkBody{});
}

}  // namespace varmello::daemon
