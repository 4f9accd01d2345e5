#include "daemon/browse/browse_routes.h"

#include <cstddef>

#include "base/start_up_code.h"
#include "daemon/browse/browse_handlers.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

namespace {

// The save route takes up to 64 MiB of content, which as Base64 inside JSON is about 86 MiB.
constexpr std::size_t kSaveFileBodyLimit = 96 * 1024 * 1024;

}  // namespace

VARMELLO_START_UP_CODE void mount_browse_routes(RouteTable& table) {
  table.get("browse_quick_places", "/api/browse/quick-places", browse_quick_places_handler)
      .post("browse_estimate", "/api/browse/estimate", browse_estimate_handler)
      .get("browse_search", "/api/browse/search", browse_search_handler)
      .post("browse_save_file", "/api/browse/save-file", browse_save_file_handler)
      .body_limit("/api/browse/save-file", kSaveFileBodyLimit);
}

}  // namespace varmello::daemon
