// GET "/api/catalog/volumes", POST "/api/catalog/scan" and GET "/api/catalog/search": the
// offline file catalog. The scan answers when the whole folder has been walked and hashed.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/catalog/local_scan.h"
#include "vault/catalog/search.h"

namespace varmello::daemon {

namespace {

struct CatalogScanReq {
  std::string uri;
  std::optional<std::string> label;
  bool is_cloud = false;
};
// The scan's uri has to be in the body, while label and is_cloud may be left out; is_cloud is then
// false.
VARMELLO_RECORD(CatalogScanReq, JREQ(uri), JDEF(label), JDEF(is_cloud));

struct SearchQuery {
  std::string q;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(SearchQuery, JREQ(q), JDEF(limit));

constexpr std::uint64_t kDefaultSearchHits = 100;
constexpr std::uint64_t kMaxSearchHits = 500;

auto volumes_task(const vault::VaultManager& vault) {
  // The closure owns a clone of the vault, so the blocking pool works without a reference into the
  // request's state.
  return [vault = vault.clone()]() mutable { return vault::list_volumes(vault); };
}

auto scan_task(const vault::VaultManager& vault, std::string path, std::optional<std::string> label,
               bool is_cloud, std::vector<std::filesystem::path> refused) {
  // Path, label and refused folders are moved in, since the walk runs on another thread after this
  // function's parameters are gone.
  return [vault = vault.clone(), path = std::move(path), label = std::move(label), is_cloud,
          refused = std::move(refused)]() mutable {
    return vault::scan_local_path(vault, path, label, is_cloud, refused);
  };
}

auto search_task(const vault::VaultManager& vault, std::string q, std::uint64_t limit) {
  return [vault = vault.clone(), q = std::move(q), limit]() mutable {
    // The cast to a signed value loses nothing, because the search handler has already brought the
    // limit into 1 to 500.
    return vault::global_search(vault, q, static_cast<std::int64_t>(limit));
  };
}

}  // namespace

http::HandlerResult catalog_volumes_handler(AppState& state, http::Request&) {
  auto task = volumes_task(state.vault);
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult catalog_scan_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CatalogScanReq>(request);
  if (!body) co_return std::move(body).error();
  // Both address checks come before any work is queued: text that does not parse and an address
  // with no local path each answer 400 with their own message.
  auto parsed = core::VfsUri::parse(body->uri);
  if (!parsed) co_return http::api_err(400, "Invalid URI for scan");
  auto path = parsed->as_local_path();
  if (!path) co_return http::api_err(400, "Catalog scan requires local:// folder");
  // The service's own folders are never catalogued (a root holding them walks past them).
  auto task = scan_task(state.vault, base::path_to_text(*path), std::move(body->label),
                        body->is_cloud, service_own_folders(state));
  // A scan that fails answers 400, unlike the volume list and the search, whose failures answer
  // 500.
  co_return co_await blocking_answer(std::move(task), 400);
}

http::HandlerResult catalog_search_handler(AppState& state, http::Request& request) {
  auto query = http::query<SearchQuery>(request);
  if (!query) co_return std::move(query).error();
  // An out-of-range limit is adjusted rather than refused: none gives 100, 0 becomes 1 and 9000
  // becomes 500.
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(query->limit.value_or(kDefaultSearchHits), 1, kMaxSearchHits);
  auto task = search_task(state.vault, std::move(query->q), limit);
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
