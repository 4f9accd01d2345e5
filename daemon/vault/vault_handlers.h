/*
 * Declares the functions that mount_vault_routes enters in the route table. They share one
 * signature, the application state and the request in and an http::HandlerResult out, so the table
 * can treat them alike, and a handler that ignores its request still takes it.
 */
#pragma once
// The handlers of the vault routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

// A forward declaration is enough for references; a source that uses the state's members includes
// app_state.h.
struct AppState;

// Lock state (lock_routes.cc).
http::HandlerResult vault_status_handler(AppState& state, http::Request& request);
http::HandlerResult vault_pq_identity_handler(AppState& state, http::Request& request);
// Succeeds once per vault and leaves it unlocked.
http::HandlerResult vault_init_handler(AppState& state, http::Request& request);
http::HandlerResult vault_unlock_handler(AppState& state, http::Request& request);
http::HandlerResult vault_lock_handler(AppState& state, http::Request& request);
// Answers with the stored minutes, which may be fewer than asked.
http::HandlerResult vault_auto_lock_put_handler(AppState& state, http::Request& request);

// The audit chain, as JSON or CSV (audit_chain_route.cc).
http::HandlerResult vault_audit_chain_handler(AppState& state, http::Request& request);

// Secrets (secret_routes.cc).
http::HandlerResult vault_list_secrets_handler(AppState& state, http::Request& request);
http::HandlerResult vault_put_secret_handler(AppState& state, http::Request& request);
// Needs no unlocked vault, unlike storing and revealing.
http::HandlerResult vault_delete_secret_handler(AppState& state, http::Request& request);
http::HandlerResult vault_reveal_secret_handler(AppState& state, http::Request& request);

// Login settings and the cloud sync key (login_settings_routes.cc).
http::HandlerResult vault_get_quendrial_handler(AppState& state, http::Request& request);
// Answers with the record as stored: trimmed, and unlinked from its account when the issuer or
// client changed.
http::HandlerResult vault_set_quendrial_handler(AppState& state, http::Request& request);
http::HandlerResult vault_cloud_sync_key_get_handler(AppState& state, http::Request& request);
http::HandlerResult vault_cloud_sync_key_post_handler(AppState& state, http::Request& request);

// Sealed containers (container_routes.cc).
http::HandlerResult vault_containers_list_handler(AppState& state, http::Request& request);
http::HandlerResult vault_containers_seal_handler(AppState& state, http::Request& request);
// Needs an unlocked vault; a destination in the service's own folders gets 403.
http::HandlerResult vault_containers_open_handler(AppState& state, http::Request& request);
// Works on a locked vault; an unknown id gives ok false.
http::HandlerResult vault_containers_delete_handler(AppState& state, http::Request& request);

// "Back up now" and its folder (backup_routes.cc).
http::HandlerResult vault_backup_get_handler(AppState& state, http::Request& request);
http::HandlerResult vault_backup_put_handler(AppState& state, http::Request& request);
http::HandlerResult vault_backup_now_handler(AppState& state, http::Request& request);

// PII redaction (pii_routes.cc).
http::HandlerResult vault_pii_redact_handler(AppState& state, http::Request& request);
http::HandlerResult vault_pii_rehydrate_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
