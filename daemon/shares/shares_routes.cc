#include "daemon/shares/shares_routes.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/blocking.h"
#include "base/guarded_open.h"
#include "base/page_language.h"
#include "base/path_within.h"
#include "base/start_up_code.h"
#include "base/syscall.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "core/vfs_uri.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/core/vault_operation_answer.h"
#include "daemon/http/extract.h"
#include "daemon/http/file_response.h"
#include "daemon/shares/git_history.h"
#include "daemon/shares/news_feed.h"
#include "daemon/shares/security_scan.h"
#include "daemon/shares/share_misses.h"
#include "daemon/shares/share_page.h"
#include "vault/shares/share_links.h"
#include "vfs/listing_helpers.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;
namespace fs = std::filesystem;

namespace {

struct ShareDownloadQuery {
  std::optional<bool> inline_;
};
VARMELLO_RECORD(ShareDownloadQuery, JDEF_KEY("inline", inline_));

// The language the visitor's browser asks the share page in.
std::string_view visitor_language(const http::Request& request) {
  return base::page_language(request.header("accept-language").value_or(""));
}

http::Response gone_page(const http::Request& request, ShareGone gone) {
  http::Response response =
      http::html_response(share_gone_page(gone, visitor_language(request)), 404);
  response.set_header("content-type", "text/html; charset=utf-8");
  add_share_safety_headers(response);
  return response;
}

// An address slowed down after repeated misses: every request of it waits, a live link's too,
// so a guess that would hit is not told apart from one that would miss.
http::Response slowed_down(const http::Request& request, std::chrono::milliseconds wait) {
  const auto seconds = std::max<std::chrono::seconds>(std::chrono::ceil<std::chrono::seconds>(wait),
                                                      std::chrono::seconds(1));
  http::Response response =
      http::html_response(share_misses_page(seconds, visitor_language(request)), 429);
  response.set_header("content-type", "text/html; charset=utf-8");
  response.set_header("retry-after", std::to_string(seconds.count()));
  add_share_safety_headers(response);
  return response;
}

http::Response plain_refusal(std::string text) {
  http::Response response = http::text_response(400, std::move(text));
  response.set_header("content-type", "text/plain; charset=utf-8");
  add_share_safety_headers(response);
  return response;
}

// The file on the disk a share target names: a local path, or the archive file of an archive
// location; none for other schemes.
std::optional<fs::path> share_disk_path(std::string_view target_uri) {
  if (base::trim_white_space(target_uri).empty()) return std::nullopt;
  auto uri = core::VfsUri::parse(target_uri);
  if (!uri) return std::nullopt;
  if (auto local = uri->as_local_path()) return *local;
  if (auto parts = uri->parse_archive_parts()) return parts->archive_path;
  return std::nullopt;
}

// Whether a link to `path` would hand out the service's own files: the path (links followed)
// is in, is, or holds one of its folders, or it is a file that is another name (a hard link) of
// one of their files.
bool exposes_service_files(const AppState& state, const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::weakly_canonical(path, ec);
  if (ec) canonical = fs::absolute(path, ec).lexically_normal();
  const base::WalledFolders walls = service_folder_wall(state);
  if (walls.touches(canonical)) return true;
  auto info = base::sys::stat(canonical);
  return info && walls.is_another_name_of_walled_file(*info);
}

std::string service_files_refusal(const fs::path& path) {
  return "A megosztási link nem mutathat a szolgáltatás saját mappáira (beállítások, kulcsok, "
         "adatok): " +
         base::lossy_utf8(path.string()) +
         " (A share link may not point into the service's own configuration or data folders.)";
}

// The public page's form of the refusal: a visitor without the token learns no path of this
// machine from it.
constexpr std::string_view kServiceFilesPublicRefusal =
    "A megosztási link nem mutathat a szolgáltatás saját mappáira (beállítások, kulcsok, "
    "adatok). (A share link may not point into the service's own configuration or data "
    "folders.)";

// Whether the shared path is now a symbolic link that leads out of the folder it sits in: a file
// swapped for such a link since it was shared would hand out another file than the user gave.
// (A link chosen when the link was made is resolved then, so the stored path is the file itself.)
bool leads_out_of_its_folder(const fs::path& path, const fs::path& canonical) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return false;
  const fs::path folder = fs::canonical(path.parent_path(), ec);
  return ec || !base::path_is_within(canonical, folder);
}

// Whether a folder on the way to the shared file has been swapped for a symbolic link that leads
// out of the folder holding it since the link was made (its status changed after
// `created_at_ms`): the same name would then hand out a file from elsewhere. A folder link that
// stood there when the file was shared (a drive mounted through a link) is the user's own way.
bool folder_swapped_since(const fs::path& path, std::uint64_t created_at_ms) {
  fs::path prefix;
  for (auto it = path.begin(); it != path.end(); ++it) {
    prefix /= *it;
    if (std::next(it) == path.end()) break;  // the file itself: leads_out_of_its_folder
    auto info = base::sys::lstat(prefix);
    if (!info || !S_ISLNK(info->st_mode)) continue;
    const auto changed_ms = static_cast<std::uint64_t>(info->st_ctim.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(info->st_ctim.tv_nsec) / 1'000'000;
    if (changed_ms <= created_at_ms) continue;
    std::error_code link_failed;
    std::error_code folder_failed;
    const fs::path leads_to = fs::canonical(prefix, link_failed);
    const fs::path folder = fs::canonical(prefix.parent_path(), folder_failed);
    if (link_failed || folder_failed || !base::path_is_within(leads_to, folder)) return true;
  }
  return false;
}

std::string relative_target_refusal(const fs::path& path) {
  return "A megosztási link csak teljes (abszolút) útvonalú fájlra mutathat (a share link needs "
         "a full path): " +
         base::lossy_utf8(path.string());
}

std::string swapped_link_refusal() {
  return "A megosztott fájl helyén most egy máshová mutató hivatkozás áll, ezért a link nem "
         "szolgálja ki. (The shared file has been replaced by a link that points elsewhere.)";
}

std::string without_quotes(std::string text) {
  std::erase(text, '"');
  return text;
}

}  // namespace

http::HandlerResult shares_list_handler(AppState& state, http::Request&) {
  return answer(
      state, [](VaultManager& vault) { return vault::list_share_links(vault); }, kReadFailure);
}

http::HandlerResult shares_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::CreateShareLinkReq>(request);
  if (!body) co_return std::move(body).error();
  // A relative path would be read against the folder the service happens to run in: no file the
  // user chose.
  if (auto uri = core::VfsUri::parse(body->target_uri);
      !uri && uri.error().kind() == core::UriError::Kind::RelativeLocal) {
    co_return http::api_err(
        400, relative_target_refusal(std::string(base::trim_white_space(body->target_uri))));
  }
  if (auto path = share_disk_path(body->target_uri); path && exposes_service_files(state, *path)) {
    co_return http::api_err(403, service_files_refusal(*path));
  }
  // A relative path would be read against the folder the service happens to run in: no file the
  // user chose.
  if (auto path = share_disk_path(body->target_uri); path && !path->is_absolute()) {
    co_return http::api_err(400, relative_target_refusal(*path));
  }
  // A link shared as such is stored as the file it leads to now, under the link's name.
  if (auto uri = core::VfsUri::parse(base::trim_white_space(body->target_uri)); uri) {
    if (auto local = uri->as_local_path()) {
      std::error_code ec;
      if (fs::is_symlink(fs::symlink_status(*local, ec))) {
        const fs::path target = fs::canonical(*local, ec);
        if (!ec) {
          if (base::trim_white_space(body->target_name).empty()) {
            body->target_name = base::lossy_utf8(local->filename().string());
          }
          body->target_uri = core::VfsUri::local(target).canonical();
        }
      }
    }
  }
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return vault::create_share_link(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), kWriteFailure);
}

http::HandlerResult shares_revoke_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = std::string(request.path_param("id"))](VaultManager& vault) {
    return vault::revoke_share_link(vault, id);
  });
}

// The public page: counts the download, then streams the file from the disk. An address that
// keeps finding no live link waits (`ShareMisses`) before anything else is looked at.
http::HandlerResult public_share_handler(AppState& state, http::Request& request,
                                         std::shared_ptr<ShareMisses> misses) {
  if (auto wait = misses->wait_left(request.remote_address()); wait > wait.zero()) {
    co_return slowed_down(request, wait);
  }
  auto query = http::query<ShareDownloadQuery>(request);
  if (!query) {
    http::Response refused = std::move(query).error();
    add_share_safety_headers(refused);
    co_return refused;
  }
  auto resolve = [vault = state.vault.clone(),
                  slug = std::string(request.path_param("slug"))]() mutable {
    return vault::resolve_and_increment_share_slug(vault, slug);
  };
  auto resolved = co_await blocking_task(std::move(resolve));
  // Only an answer of no live link is a miss; a failing vault is not the visitor's guess.
  if (resolved && *resolved && !**resolved) misses->record_miss(request.remote_address());
  if (!resolved || !*resolved || !**resolved) co_return gone_page(request, ShareGone::link);
  const vault::ShareLinkDto link = std::move(***resolved);

  auto uri = core::VfsUri::parse(link.target_uri);
  // A relative target (a link made before relative ones were refused) names no file.
  if (!uri && uri.error().kind() == core::UriError::Kind::RelativeLocal) {
    co_return gone_page(request, ShareGone::file);
  }
  if (!uri) co_return plain_refusal("Invalid share target URI");
  auto path = uri->as_local_path();
  if (!path) co_return plain_refusal("Only local or mounted drive files can be streamed directly");
  if (!path->is_absolute()) co_return gone_page(request, ShareGone::file);

  std::string name = path->has_filename()
                         ? without_quotes(base::lossy_utf8(path->filename().string()))
                         : without_quotes(link.target_name);
  const std::string content_type = vfs::mime_type_for_name(name);
  const bool inline_wanted = query->inline_.value_or(false) || link.permission == "view";

  // A link made before the walls, or a file swapped for a link since, serves nothing of the
  // service's own: the file is judged by its canonical path, then opened once as it was judged
  // (no link followed, so one swapped in after the judgement is refused, not read) and the
  // answer read from that descriptor, which is judged again: another name (a hard link) of one
  // of the service's files is refused too.
  auto public_refusal = [](std::string text) {
    http::Response refused = http::text_response(403, std::move(text));
    refused.set_header("content-type", "text/plain; charset=utf-8");
    add_share_safety_headers(refused);
    return refused;
  };
  std::error_code canonical_failed;
  const fs::path file = fs::canonical(*path, canonical_failed);
  if (canonical_failed) co_return gone_page(request, ShareGone::file);
  base::WalledFolders walls = service_folder_wall(state);
  if (walls.touches(file)) co_return public_refusal(std::string(kServiceFilesPublicRefusal));
  if (leads_out_of_its_folder(*path, file) || folder_swapped_since(*path, link.created_at_ms)) {
    co_return public_refusal(swapped_link_refusal());
  }
  auto open = [file, content_type, walls = std::move(walls)]() -> base::Result<http::Response> {
    auto judged = base::open_guarded_file(file, walls);
    if (!judged) return std::move(judged).error();
    return http::file_response(std::move(judged->fd), std::nullopt, content_type);
  };
  auto opened = co_await blocking_task(std::move(open));
  if (!opened) co_return gone_page(request, ShareGone::file);
  if (!*opened) {
    switch (opened->error().kind()) {
      case base::ErrorKind::permission:
        co_return public_refusal(std::string(kServiceFilesPublicRefusal));
      case base::ErrorKind::conflict:
        co_return public_refusal(swapped_link_refusal());
      default:
        co_return gone_page(request, ShareGone::file);
    }
  }
  http::Response response = std::move(**opened);
  // The page offers whole files only.
  std::erase_if(response.headers, [](const auto& header) {
    return http::header_name_equals(header.first, "accept-ranges");
  });
  if (auto disposition = share_disposition(name, inline_wanted, content_type)) {
    response.set_header("content-disposition", std::move(*disposition));
  }
  add_share_safety_headers(response);
  co_return response;
}

VARMELLO_START_UP_CODE void mount_shares_routes(RouteTable& table) {
  // The misses of this table's service, kept as long as its router serves the page.
  auto misses = std::make_shared<ShareMisses>();
  auto public_share = [misses](AppState& state, http::Request& request) {
    return public_share_handler(state, request, misses);
  };
  table.get("shares_list", "/api/shares", shares_list_handler)
      .post("shares_create", "/api/shares", shares_create_handler)
      .del("shares_revoke", "/api/shares/{id}", shares_revoke_handler)
      .get("public_share", "/s/{slug}", std::move(public_share))
      .open_route("/s/{slug}");
  mount_git_history_routes(table);
  mount_news_routes(table);
  mount_security_scan_routes(table);
}

}  // namespace varmello::daemon
