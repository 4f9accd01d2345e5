/*
 * Binds the updater's HTTP methods and paths to their handlers, in one chained registration on the
 * caller's route table.
 */
#include "daemon/updates/updates_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/updates/updates_handlers.h"

namespace varmello::daemon {

VARMELLO_START_UP_CODE void mount_updates_routes(RouteTable& table) {
  // The prefs path is entered twice, told apart by GET and PUT. A rollback is applied by POST to
  // the singular path with the version in its JSON body, while a delete names it in the path:
  // DELETE /api/updates/rollbacks/2.33.0 fills {version} with "2.33.0".
  table.get("updates_status", "/api/updates/status", updates_status_handler)
      .get("updates_prefs_get", "/api/updates/prefs", updates_prefs_get_handler)
      .put("updates_prefs_put", "/api/updates/prefs", updates_prefs_put_handler)
      .post("updates_check", "/api/updates/check", updates_check_handler)
      .post("updates_install", "/api/updates/install", updates_install_handler)
      .get("updates_progress", "/api/updates/progress", updates_progress_handler)
      .post("updates_apply_staged", "/api/updates/apply-staged", updates_apply_staged_handler)
      .post("updates_backup_current", "/api/updates/backup-current", updates_backup_current_handler)
      .get("updates_rollbacks_list", "/api/updates/rollbacks", updates_rollbacks_list_handler)
      .post("updates_rollback_apply", "/api/updates/rollback", updates_rollback_apply_handler)
      .del("updates_rollback_delete", "/api/updates/rollbacks/{version}",
           updates_rollback_delete_handler);
}

}  // namespace varmello::daemon
