// GET "/api/drives/{id}/files": what the catalog holds of one drive, each path with its own
// cloud rule and the mode that applies to it after inheritance. Reads only.

#include <algorithm>
#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/drives/drive_files.h"

namespace varmello::daemon {

namespace {

struct DriveFilesQuery {
  std::optional<std::string> q;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(DriveFilesQuery, JDEF(q), JDEF(limit));

constexpr std::uint64_t kDefaultFileRows = 300;
constexpr std::uint64_t kMaxFileRows = 5'000;

auto files_task(const vault::VaultManager& vault, std::string id, std::optional<std::string> q,
                std::uint64_t limit) {
  return [vault = vault.clone(), id = std::move(id), q = std::move(q), limit]() mutable {
    return vault::list_drive_files(vault, id, q, limit);
  };
}

}  // namespace

http::HandlerResult drive_files_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto query = http::query<DriveFilesQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(query->limit.value_or(kDefaultFileRows), 1, kMaxFileRows);
  auto task = files_task(state.vault, id, std::move(query->q), limit);
  co_return co_await blocking_answer(std::move(task), 400);
}

}  // namespace varmello::daemon
