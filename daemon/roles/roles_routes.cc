#include "daemon/roles/roles_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/roles/roles_handlers.h"
#include "vault/roles/role_records.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_roles_routes(RouteTable& table) {
  // The fixed paths come before "/api/roles/{id}" so that they are never read as a role id.
  table.get("roles_list", "/api/roles", roles_list_handler)
      .returns<std::vector<vault::RoleDefinitionDto>>()
      .post("roles_create", "/api/roles", roles_create_handler)
      .post("roles_evaluate", "/api/roles/evaluate", roles_evaluate_handler)
      .get("role_assignments_list", "/api/roles/assignments", role_assignments_list_handler)
      .returns<std::vector<vault::RoleAssignmentDto>>()
      .post("role_assignments_create", "/api/roles/assignments", role_assignments_create_handler)
      .del("role_assignments_delete", "/api/roles/assignments/{id}",
           role_assignments_delete_handler)
      .get("roles_history", "/api/roles/history", roles_history_handler)
      .put("roles_update", "/api/roles/{id}", roles_update_handler)
      .del("roles_delete", "/api/roles/{id}", roles_delete_handler)
      .post("monitor_peer_remote_update", "/api/monitor/peers/{id}/remote-update",
            monitor_peer_remote_update_handler)
      .get("system_compatibility", "/api/system/compatibility", system_compatibility_handler)
      .get("partners_list", "/api/partners/grants", partners_list_handler)
      .post("partners_create", "/api/partners/grants", partners_create_handler)
      .post("partners_revoke", "/api/partners/grants/{id}/revoke", partners_revoke_handler)
      .del("partners_delete", "/api/partners/grants/{id}", partners_delete_handler)
      .post("partners_join", "/api/partners/join", partners_join_handler);
}

}  // namespace varmello::daemon
