/*
 * Attaches the service core's handlers to the route table in one chained call, each with a unique
 * name, a method and a path. The crash log path carries both GET and DELETE, which the table's
 * check accepts because the methods differ and their protection is the same. The order is visible
 * outside: a table test expects the crash log DELETE at position 3 of the listing.
 */
#include "daemon/core/core_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/apps_manifest.h"
#include "daemon/core/catalog_notice_routes.h"
#include "daemon/core/crash_log.h"
#include "daemon/core/diagnostics.h"
#include "daemon/core/health.h"
#include "daemon/core/route_table.h"
#include "daemon/core/transfer_events.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_core_routes(RouteTable& table) {
  table.get("health", "/api/health", health_handler)
      .get("diagnostics", "/api/diagnostics", diagnostics_handler)
      .get("diagnostics_crash_log_get", "/api/diagnostics/crash-log",
           diagnostics_crash_log_get_handler)
      .del("diagnostics_crash_log_delete", "/api/diagnostics/crash-log",
           diagnostics_crash_log_delete_handler)
      .get("apps_manifest", "/api/apps/manifest", apps_manifest_handler)
      .get("ws", "/ws", ws_handler)
      .del("health_catalog_notice_dismiss", "/api/health/notices/catalog",
           health_catalog_notice_dismiss_handler)
      .post("health_catalog_create_empty", "/api/health/notices/catalog/empty-catalog",
            health_catalog_create_empty_handler);
}

}  // namespace varmello::daemon
