#include "daemon/shares/shares_routes.h"

#include <filesystem>
#include <string>

#include "base/blocking.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/extract.h"
#include "daemon/http/file_response.h"
#include "daemon/projects/record_route_internal.h"
#include "daemon/shares/git_history.h"
#include "daemon/shares/news_feed.h"
#include "daemon/shares/security_scan.h"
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

http::Response page(std::string_view html) {
  http::Response response = http::html_response(std::string(html), 404);
  response.set_header("content-type", "text/html; charset=utf-8");
  add_share_safety_headers(response);
  return response;
}

http::Response plain_refusal(std::string text) {
  http::Response response = http::text_response(400, std::move(text));
  response.set_header("content-type", "text/plain; charset=utf-8");
  add_share_safety_headers(response);
  return response;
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
  return answer_with_body<vault::CreateShareLinkReq>(
      state, request, [](VaultManager& vault, vault::CreateShareLinkReq body) {
        return vault::create_share_link(vault, std::move(body));
      });
}

http::HandlerResult shares_revoke_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = std::string(request.path_param("id"))](VaultManager& vault) {
    return vault::revoke_share_link(vault, id);
  });
}

// The public page: counts the download, then streams the file from the disk.
http::HandlerResult public_share_handler(AppState& state, http::Request& request) {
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
  if (!resolved || !*resolved || !**resolved) co_return page(kShareLinkGonePage);
  const vault::ShareLinkDto link = std::move(***resolved);

  auto uri = core::VfsUri::parse(link.target_uri);
  if (!uri) co_return plain_refusal("Invalid share target URI");
  auto path = uri->as_local_path();
  if (!path) co_return plain_refusal("Only local or mounted drive files can be streamed directly");

  std::string name = path->has_filename()
                         ? without_quotes(base::lossy_utf8(path->filename().string()))
                         : without_quotes(link.target_name);
  const std::string content_type = vfs::mime_type_for_name(name);
  const bool inline_wanted = query->inline_.value_or(false) || link.permission == "view";

  auto open = [file = *path, content_type] {
    return http::file_response(file, std::nullopt, content_type);
  };
  auto opened = co_await blocking_task(std::move(open));
  if (!opened || !*opened) co_return page(kShareFileGonePage);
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

void mount_shares_routes(RouteTable& table) {
  table.get("shares_list", "/api/shares", shares_list_handler)
      .post("shares_create", "/api/shares", shares_create_handler)
      .del("shares_revoke", "/api/shares/{id}", shares_revoke_handler)
      .get("public_share", "/s/{slug}", public_share_handler)
      .open_route("/s/{slug}");
  mount_git_history_routes(table);
  mount_news_routes(table);
  mount_security_scan_routes(table);
}

}  // namespace varmello::daemon
