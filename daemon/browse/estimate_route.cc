// POST "/api/browse/estimate": how much a selection of local files and folders holds, how long
// sending it should take and which way of sending suits it.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "daemon/browse/browse_handlers.h"
#include "daemon/browse/browse_records.h"
#include "daemon/browse/path_stats.h"
#include "daemon/browse/request_paths.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

http::HandlerResult browse_estimate_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<BrowseEstimateReq>(request);
  if (!body) co_return std::move(body).error();

  std::vector<std::filesystem::path> paths;
  for (const auto& uri : body->uris) {
    if (auto path = request_local_path(uri)) paths.push_back(*path);
  }
  auto stats_task = [paths = std::move(paths)] { return compute_bounded_path_stats(paths); };
  auto measured = co_await blocking_task(std::move(stats_task));
  const PathStats stats = measured ? *measured : PathStats{};

  std::optional<std::string_view> target;
  std::optional<std::string_view> transport;
  if (body->target) target = *body->target;
  if (body->peer_transport) transport = *body->peer_transport;
  co_return http::json_response(make_estimate(stats, estimate_speed_mbps(target, transport)));
}

}  // namespace varmello::daemon
