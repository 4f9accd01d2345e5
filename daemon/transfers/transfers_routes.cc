/*
 * Ties the HTTP surface of the transfer area to its handlers: each entry gives a route name, a
 * path pattern and the function that answers it, and the call used (get, post or del) sets the
 * method. The entries form one chain on the caller's table. Nothing is decided here about
 * requests; their checks and answers belong to the handlers and the HTTP layer.
 */
#include "daemon/transfers/transfers_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

// With a placeholder standing for one path segment, no two patterns of the same method fit the
// same path, so the order of the entries carries no meaning. Adding GET "/api/transfers/{id}"
// would change that, as it also fits "/api/transfers/audit" and "/api/transfers/cloud-backups".
// The singular "cloud-backup" hangs below a job's id, while the plural "cloud-backups" is a
// collection with ids of its own below it.
VARMELLO_START_UP_CODE void mount_transfers_routes(RouteTable& table) {
  table.get("list_transfers", "/api/transfers", list_transfers_handler)
      .post("create_transfer", "/api/transfers", create_transfer_handler)
      .post("preflight_transfer", "/api/transfers/preflight", preflight_transfer_handler)
      .post("pause_transfer", "/api/transfers/{id}/pause", pause_transfer_handler)
      .post("resume_transfer", "/api/transfers/{id}/resume", resume_transfer_handler)
      .post("continue_transfer", "/api/transfers/{id}/continue", continue_transfer_handler)
      .post("restart_transfer", "/api/transfers/{id}/restart", restart_transfer_handler)
      .post("cancel_transfer", "/api/transfers/{id}/cancel", cancel_transfer_handler)
      .del("delete_transfer", "/api/transfers/{id}", delete_transfer_handler)
      .post("retry_failed", "/api/transfers/{id}/retry-failed", retry_failed_handler)
      .get("transfer_items", "/api/transfers/{id}/items", transfer_items_handler)
      .get("transfers_audit", "/api/transfers/audit", transfers_audit_handler)
      .post("brindlet_plan", "/api/brindlet/plan", brindlet_plan_handler)
      .get("brindlet_inbox_get", "/api/brindlet/inbox", brindlet_inbox_get_handler)
      .post("brindlet_inbox_push", "/api/brindlet/inbox", brindlet_inbox_push_handler)
      .get("pass_inbox_get", "/api/pass/inbox/{app_id}", pass_inbox_get_handler)
      .post("pass_inbox_push", "/api/pass/inbox/{app_id}", pass_inbox_push_handler)
      .get("brindlet_presets_list", "/api/brindlet/presets", brindlet_presets_list_handler)
      .post("brindlet_presets_save", "/api/brindlet/presets", brindlet_presets_save_handler)
      .del("brindlet_presets_delete", "/api/brindlet/presets/{id}", brindlet_presets_delete_handler)
      .get("transfer_cloud_backups_list", "/api/transfers/cloud-backups",
           transfer_cloud_backups_list_handler)
      .post("transfer_cloud_backup", "/api/transfers/{id}/cloud-backup",
            transfer_cloud_backup_handler)
      .del("transfer_cloud_backup_delete", "/api/transfers/cloud-backups/{id}",
           transfer_cloud_backup_delete_handler)
      .post("transfer_cloud_backup_restore", "/api/transfers/cloud-backups/{id}/restore",
            transfer_cloud_backup_restore_handler)
      .get("transfers_audit_cloud_list", "/api/transfers/audit/cloud",
           transfers_audit_cloud_list_handler)
      .post("transfers_audit_cloud_sync", "/api/transfers/audit/cloud-sync",
            transfers_audit_cloud_sync_handler)
      .get("brindlet_os_integration_status", "/api/brindlet/os-integration",
           brindlet_os_integration_status_handler)
      .post("brindlet_os_integration_install", "/api/brindlet/os-integration/install",
            brindlet_os_integration_install_handler);
}

}  // namespace varmello::daemon
