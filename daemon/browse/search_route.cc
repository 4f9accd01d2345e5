// GET "/api/browse/search": entries whose names contain a text, from the catalogue of volumes
// and from bounded walks of the current folder and the quick folders. Every failure inside
// only means fewer hits.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "daemon/browse/browse_handlers.h"
#include "daemon/browse/browse_places.h"
#include "daemon/browse/browse_records.h"
#include "daemon/browse/local_search.h"
#include "daemon/browse/request_paths.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/extract.h"
#include "sync/service/sync_service.h"
#include "vault/catalog/search.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultLimit = 80;
constexpr std::uint64_t kMaxLimit = 200;
// The depths shrink as the scope widens: 4 levels when the current folder is the whole search, 3
// when quick folders follow it, and 2 for a quick folder.
constexpr std::size_t kFolderScopeDepth = 4;
constexpr std::size_t kActiveFolderDepth = 3;
constexpr std::size_t kQuickFolderDepth = 2;

// The query with its defaults filled in. The blocking tasks capture copies of it, so they do not
// depend on the handler's own object.
struct SearchRequest {
  std::string needle;
  std::string scope;
  std::string kind;
  std::size_t limit = kDefaultLimit;
  std::optional<fs::path> dir;
};

SearchRequest read_request(const BrowseSearchQuery& query) {
  SearchRequest request;
  // Folded here because search_local_dir_bounded compares against lower-cased names: "  Report "
  // becomes "report".
  request.needle = base::ascii_lowercase(base::trim_white_space(query.q.value_or("")));
  request.scope = query.scope.value_or("folder");
  request.kind = query.kind.value_or("all");
  // A limit of 0 becomes 1, 500 becomes 200 and an absent one 80.
  request.limit = std::clamp<std::uint64_t>(query.limit.value_or(kDefaultLimit), 1, kMaxLimit);
  request.dir = request_local_path(query.dir.value_or(""));
  return request;
}

// False for an absent path as well as for one that is missing or cannot be read.
bool is_folder(const std::optional<fs::path>& path) {
  std::error_code error;
  return path && fs::is_directory(*path, error);
}

// `key` is the URI the handler has already entered in its set of seen hits, so the reported URI
// and the one used against duplicates are the same.
BrowseSearchHitDto hit_of_catalog(const vault::CatalogSearchHit& hit, std::string key) {
  return BrowseSearchHitDto{.name = hit.name,
                            .uri = std::move(key),
                            .local_uri = hit.local_uri,
                            .is_dir = hit.is_dir,
                            .size = hit.size,
                            .modified_ms = hit.modified_ms,
                            .extension = hit.extension,
                            .source_label = hit.volume_label,
                            .volume_id = hit.volume_id,
                            .is_online = hit.is_online,
                            .transport = hit.has_cloud ? "cloud" : "catalog"};
}

// The walks of the broad scopes: the current folder, then each quick folder, until
// `remaining` hits are found.
std::vector<BrowseSearchHitDto> search_local_places(const SearchRequest& request,
                                                    const std::optional<fs::path>& sync_dir,
                                                    std::size_t remaining) {
  std::vector<BrowseSearchHitDto> hits;
  auto append = [&hits](std::vector<BrowseSearchHitDto> more) {
    std::move(more.begin(), more.end(), std::back_inserter(hits));
  };
  if (is_folder(request.dir)) {
    append(search_local_dir_bounded(*request.dir, request.needle, request.kind, kActiveFolderDepth,
                                    remaining, "Aktív mappa"));
  }
  // Returns before the quick folders are even collected when the current folder has filled the
  // quota.
  if (hits.size() >= remaining) return hits;
  for (const auto& folder : collect_quick_folders(sync_dir)) {
    if (hits.size() >= remaining) break;
    // Each walk starts with fresh default bounds, so their time limits add up: three walks may
    // take about 5.4 s. Overlapping folders can yield the same entry twice; the handler drops
    // repeats by URI.
    append(search_local_dir_bounded(fs::path(folder.os_path), request.needle, request.kind,
                                    kQuickFolderDepth, remaining - hits.size(), folder.label));
  }
  return hits;
}

}  // namespace

// The scope "folder", also the default, walks the current folder and nothing else. Other scopes
// ask the catalogue first and let the walks fill the places left, so catalogue hits come first in
// the answer.
http::HandlerResult browse_search_handler(AppState& state, http::Request& http_request) {
  auto query = http::query<BrowseSearchQuery>(http_request);
  if (!query) co_return std::move(query).error();
  const SearchRequest request = read_request(*query);

  if (request.scope == "folder") {
    std::vector<BrowseSearchHitDto> hits;
    // Without a usable folder the answer is an empty list, not an error.
    if (is_folder(request.dir)) {
      auto walk = [request] {
        return search_local_dir_bounded(*request.dir, request.needle, request.kind,
                                        kFolderScopeDepth, request.limit, "Ez a mappa");
      };
      auto found = co_await blocking_task(std::move(walk));
      if (found) hits = std::move(*found);
    }
    co_return http::json_response(hits);
  }

  std::vector<BrowseSearchHitDto> hits;
  std::set<std::string> seen;
  // An empty needle skips the catalogue, while the walks below still run and accept all names.
  if (!request.needle.empty()) {
    auto catalog_task = [vault = state.vault.clone(), request]() mutable {
      return vault::global_search(vault, request.needle, static_cast<std::int64_t>(request.limit));
    };
    auto catalog = co_await blocking_task(std::move(catalog_task));
    if (catalog && *catalog) {
      for (const auto& hit : **catalog) {
        // These filters run after the catalogue applied its limit, so hits dropped here leave room
        // for the walks.
        if (!kind_matches_entry(request.kind, hit.is_dir, hit.extension)) continue;
        // The scope "local" leaves out entries of volumes that are offline.
        if (request.scope == "local" && !hit.is_online) continue;
        // An online entry is keyed by its local URI, the same form a walk reports, so a file found
        // both ways is listed once. Offline entries, and those without a local URI, use the
        // catalogue URI.
        std::string key = hit.is_online && !hit.local_uri.empty() ? hit.local_uri : hit.catalog_uri;
        if (!seen.insert(key).second) continue;
        hits.push_back(hit_of_catalog(hit, std::move(key)));
      }
    }
  }

  // With a limit of 80 and 30 catalogue hits, the walks may add up to 50.
  if (hits.size() < request.limit) {
    const std::size_t remaining = request.limit - hits.size();
    std::optional<fs::path> sync_dir;
    if (state.sync) sync_dir = co_await state.sync->sync_dir();
    auto walk = [request, sync_dir, remaining] {
      return search_local_places(request, sync_dir, remaining);
    };
    auto found = co_await blocking_task(std::move(walk));
    if (found) {
      for (auto& hit : *found) {
        if (hits.size() >= request.limit) break;
        // The catalogue's keys are already in the set, so its version of an entry wins over the
        // walk's.
        if (!seen.insert(hit.uri).second) continue;
        hits.push_back(std::move(hit));
      }
    }
  }
  co_return http::json_response(hits);
}

}  // namespace varmello::daemon
