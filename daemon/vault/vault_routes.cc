/*
 * Binds the vault's URLs to their handlers in one chained expression on the route table. An entry
 * consists of a route name, a path and a function from vault_handlers.h; the HTTP method is the
 * name of the table call. The include of catalog_backup.h serves the returns<> calls, which need
 * the answer types of the backup routes.
 */
#include "daemon/vault/vault_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/catalog_backup.h"

namespace varmello::daemon {

// Paths may repeat as long as the method differs: "/api/vault/secrets" lists with GET and stores
// with POST.
VARMELLO_START_UP_CODE void mount_vault_routes(RouteTable& table) {
  // The {id} in a path is what a handler reads with path_param("id"), so both names must change
  // together. A returns<> call stands directly behind the route whose answer it describes; keep
  // the two adjacent when adding routes.
  table.get("vault_status", "/api/vault/status", vault_status_handler)
      .get("vault_pq_identity", "/api/vault/pq-identity", vault_pq_identity_handler)
      .post("vault_init", "/api/vault/init", vault_init_handler)
      .post("vault_unlock", "/api/vault/unlock", vault_unlock_handler)
      .post("vault_lock", "/api/vault/lock", vault_lock_handler)
      .put("vault_auto_lock_put", "/api/vault/auto-lock", vault_auto_lock_put_handler)
      .get("vault_audit_chain", "/api/vault/audit-chain", vault_audit_chain_handler)
      .get("vault_list_secrets", "/api/vault/secrets", vault_list_secrets_handler)
      .post("vault_put_secret", "/api/vault/secrets", vault_put_secret_handler)
      .del("vault_delete_secret", "/api/vault/secrets/{id}", vault_delete_secret_handler)
      .post("vault_reveal_secret", "/api/vault/secrets/{id}/reveal", vault_reveal_secret_handler)
      .get("vault_get_quendrial", "/api/vault/quendrial", vault_get_quendrial_handler)
      .put("vault_set_quendrial", "/api/vault/quendrial", vault_set_quendrial_handler)
      .get("vault_cloud_sync_key_get", "/api/vault/cloud-sync-key",
           vault_cloud_sync_key_get_handler)
      .post("vault_cloud_sync_key_post", "/api/vault/cloud-sync-key",
            vault_cloud_sync_key_post_handler)
      .get("vault_containers_list", "/api/vault/containers", vault_containers_list_handler)
      .post("vault_containers_seal", "/api/vault/containers/seal", vault_containers_seal_handler)
      .post("vault_containers_open", "/api/vault/containers/{id}/open",
            vault_containers_open_handler)
      .del("vault_containers_delete", "/api/vault/containers/{id}", vault_containers_delete_handler)
      .get("vault_backup_get", "/api/vault/backup", vault_backup_get_handler)
      .returns<vault::CatalogBackupStatusDto>()
      .put("vault_backup_put", "/api/vault/backup", vault_backup_put_handler)
      .returns<vault::CatalogBackupStatusDto>()
      .post("vault_backup_now", "/api/vault/backup/now", vault_backup_now_handler)
      .returns<vault::CatalogBackupDto>()
      .post("vault_pii_redact", "/api/vault/pii/redact", vault_pii_redact_handler)
      .post("vault_pii_rehydrate", "/api/vault/pii/rehydrate", vault_pii_rehydrate_handler);
}

}  // namespace varmello::daemon
