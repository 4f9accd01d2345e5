/*
 * Binds HTTP methods and paths to handler functions on the route table it is given, each under a
 * route name of its own. The entries form three chains: the network group with the web probe, the
 * mesh peers, and the sync engine. Registration is all that happens here; the handlers are
 * declared in the three handler headers and do their work when a request arrives. Most sync
 * actions are reachable under two paths that share one handler, so a change to such a handler
 * shows on both.
 */
#include "daemon/network/network_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/network/mesh_handlers.h"
#include "daemon/network/network_handlers.h"
#include "daemon/network/sync_handlers.h"

namespace varmello::daemon {

// An entry gives the route name, the path and the handler, in that order. One path may appear
// several times as long as the method differs, as relay-credentials does under GET, PUT and
// DELETE.
VARMELLO_START_UP_CODE void mount_network_routes(RouteTable& table) {
  // The probe belongs to this group although its path lies outside /api/network.
  table.get("network_egress_audit", "/api/network/egress-audit", network_egress_audit_handler)
      .get("network_sovereignty_get", "/api/network/sovereignty", network_sovereignty_get_handler)
      .put("network_sovereignty_put", "/api/network/sovereignty", network_sovereignty_put_handler)
      .get("network_relay_credentials_get", "/api/network/relay-credentials",
           network_relay_credentials_get_handler)
      .put("network_relay_credentials_put", "/api/network/relay-credentials",
           network_relay_credentials_put_handler)
      .del("network_relay_credentials_delete", "/api/network/relay-credentials",
           network_relay_credentials_delete_handler)
      .get("network_compliance_report", "/api/network/compliance-report",
           network_compliance_report_handler)
      .get("network_proxy_registry", "/api/network/proxy/registry", network_proxy_registry_handler)
      .post("skarvel_probe", "/api/skarvel/probe", skarvel_probe_handler);
  // Removal takes the peer's id from the path, so DELETE /api/network/mesh/peers/abc has node_id
  // "abc", while adding takes it from the body. Gossip is a POST because it makes the node attempt
  // contact with its peers instead of only reading their state.
  table.get("network_mesh_get", "/api/network/mesh", network_mesh_get_handler)
      .post("network_mesh_add_peer", "/api/network/mesh/peers", network_mesh_add_peer_handler)
      .del("network_mesh_remove_peer", "/api/network/mesh/peers/{node_id}",
           network_mesh_remove_peer_handler)
      .post("network_mesh_gossip", "/api/network/mesh/gossip", network_mesh_gossip_handler);
  // The sync engine; the older sync service's paths lead to the same handlers.
  table.get("sync_dashboard", "/api/sync/dashboard", sync_dashboard_handler)
      .get("sync_dashboard_legacy", "/api/dashboard", sync_dashboard_handler)
      .post("sync_now", "/api/sync/now", sync_now_handler)
      .post("sync_now_legacy", "/api/sync-now", sync_now_handler)
      .post("sync_toggle_pause", "/api/sync/toggle-pause", sync_toggle_pause_handler)
      .post("sync_toggle_pause_legacy", "/api/toggle-pause", sync_toggle_pause_handler)
      .post("sync_set_key", "/api/sync/key", sync_set_key_handler)
      .post("sync_set_key_legacy", "/api/key/set", sync_set_key_handler)
      .put("sync_update_settings", "/api/sync/settings", sync_update_settings_handler)
      .post("sync_reload", "/api/sync/reload", sync_reload_handler)
      .post("sync_set_permission", "/api/sync/permissions", sync_set_permission_handler)
      .post("sync_set_permission_legacy", "/api/permissions/set", sync_set_permission_handler)
      .post("sync_create_folder", "/api/sync/folders/create", sync_create_folder_handler)
      .post("sync_create_folder_legacy", "/api/folders/create", sync_create_folder_handler)
      .post("sync_rename_folder", "/api/sync/folders/rename", sync_rename_folder_handler)
      .post("sync_rename_folder_legacy", "/api/folders/rename", sync_rename_folder_handler)
      .post("sync_restore_trash", "/api/sync/trash/restore", sync_restore_trash_handler)
      .post("sync_restore_trash_legacy", "/api/trash/restore", sync_restore_trash_handler);
}

}  // namespace varmello::daemon
