/*
 * Registers the HTTP routes of the storage connections on the table it is given, as one chain of
 * calls. Listing and creating share the bare collection path and differ by verb; the other routes
 * carry an {id} segment. Paths and verbs are tied here to the handlers declared in
 * cloud_handlers.h.
 */
#include "daemon/cloud/cloud_routes.h"

#include "base/start_up_code.h"
#include "daemon/cloud/cloud_handlers.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_cloud_routes(RouteTable& table) {
  table.get("cloud_connections_list", "/api/cloud/connections", cloud_connections_list_handler)
      .post("cloud_connections_upsert", "/api/cloud/connections", cloud_connections_upsert_handler)
      .put("cloud_connections_update", "/api/cloud/connections/{id}",
           cloud_connections_update_handler)
      .del("cloud_connections_delete", "/api/cloud/connections/{id}",
           cloud_connections_delete_handler)
      .post("cloud_connections_test", "/api/cloud/connections/{id}/test",
            cloud_connections_test_handler)
      .post("cloud_connections_mount", "/api/cloud/connections/{id}/mount",
            cloud_connections_mount_handler)
      .post("cloud_connections_unmount", "/api/cloud/connections/{id}/unmount",
            cloud_connections_unmount_handler);
}

}  // namespace varmello::daemon
