// Folder listings (local, archive, catalogued volume) with the catalog's hashes and badges, and
// the folder signature that tells a client a folder changed without listing it again.

#include <string>

#include "base/json.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/files/dir_signature.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "sync/service/sync_service.h"
#include "vault/catalog/search.h"
#include "vfs/router.h"

namespace varmello::daemon {

namespace {

struct DirSigAnswer {
  std::uint64_t count = 0;
  std::string signature;
  std::string uri;
};
VARMELLO_RECORD(DirSigAnswer, JREQ(count), JREQ(signature), JREQ(uri));

// "VOL/a/b" (leading and trailing "/" dropped) as the volume and the folder inside it.
std::pair<std::string, std::string> split_catalog_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return {std::string(path), ""};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

}  // namespace

http::HandlerResult vfs_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused)
    co_return http::api_err(400, refused.error());
  auto parsed = core::VfsUri::parse(query->uri);
  if (parsed && parsed->scheme() == core::VfsScheme::catalog) {
    auto [volume, folder] = split_catalog_path(parsed->path());
    auto work = [vault = state.vault.clone(), volume, folder]() mutable {
      return vault::list_catalog_dir(vault, volume, folder);
    };
    co_return co_await blocking_answer(std::move(work), 400);
  }
  vfs::VfsRouter router;
  auto listing_task = router.list_dir(
      query->uri, query->show_hidden ? vfs::HiddenEntries::show : vfs::HiddenEntries::hide);
  auto listing = co_await std::move(listing_task);
  if (!listing) co_return http::api_err(400, listing.error());
  core::ListDirResponse answer = std::move(*listing);
  if (auto folder = local_path_of(answer.uri)) {
    auto work = [vault = state.vault.clone(), folder = folder->string(),
                 entries = std::move(answer.entries)]() mutable {
      vault::enrich_local_entries(vault, folder, entries);
      return entries;
    };
    auto enriched = co_await blocking_task(std::move(work));
    if (!enriched) co_return http::api_err(500, "Failed to enrich entries");
    answer.entries = std::move(*enriched);
    // Entries inside the sync folder carry their folder rule's share mode (none elsewhere, or
    // while sync does not run here).
    for (auto& entry : answer.entries) {
      entry.badges.share_mode.reset();
      if (!state.sync || entry.path.empty()) continue;
      std::filesystem::path entry_path = entry.path;
      entry.badges.share_mode = co_await state.sync->share_mode_for_local_path(entry_path);
    }
  }
  co_return http::json_response(answer);
}

http::HandlerResult vfs_dir_sig_handler(AppState&, http::Request& request) {
  auto query = http::query<ListQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused)
    co_return http::api_err(400, refused.error());
  auto parsed = core::VfsUri::parse(query->uri);
  if (!parsed) co_return http::api_err(400, "Invalid URI");
  auto folder = parsed->as_local_path();
  if (!folder) co_return http::json_response(DirSigAnswer{.uri = query->uri});
  auto work = [folder = *folder, show_hidden = query->show_hidden] {
    return directory_signature(folder, show_hidden);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(404, (*outcome).error().message());
  co_return http::json_response(DirSigAnswer{
      .count = (*outcome)->count, .signature = (*outcome)->signature, .uri = query->uri});
}

}  // namespace varmello::daemon
