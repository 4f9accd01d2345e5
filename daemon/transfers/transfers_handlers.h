#pragma once
// The handlers of the transfer, audit, smart-copy and intent routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// Listing, creation and preflight (job_routes.cc).
http::HandlerResult list_transfers_handler(AppState& state, http::Request& request);
http::HandlerResult create_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult preflight_transfer_handler(AppState& state, http::Request& request);

// Job control (control_routes.cc).
http::HandlerResult pause_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult resume_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult continue_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult restart_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult cancel_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult delete_transfer_handler(AppState& state, http::Request& request);
http::HandlerResult retry_failed_handler(AppState& state, http::Request& request);

// A job's items and failures, the transfer audit log (items_routes.cc).
http::HandlerResult transfer_items_handler(AppState& state, http::Request& request);
http::HandlerResult transfers_audit_handler(AppState& state, http::Request& request);

// The smart-copy plan, hand-over inboxes and desktop integration (brindlet_routes.cc).
http::HandlerResult brindlet_plan_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_inbox_get_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_inbox_push_handler(AppState& state, http::Request& request);
http::HandlerResult pass_inbox_get_handler(AppState& state, http::Request& request);
http::HandlerResult pass_inbox_push_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_os_integration_status_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_os_integration_install_handler(AppState& state,
                                                            http::Request& request);

// Smart-copy presets in the profile (preset_routes.cc).
http::HandlerResult brindlet_presets_list_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_presets_save_handler(AppState& state, http::Request& request);
http::HandlerResult brindlet_presets_delete_handler(AppState& state, http::Request& request);

// Transfer state backups in the profile and the cloud (cloud_backup_routes.cc).
http::HandlerResult transfer_cloud_backups_list_handler(AppState& state, http::Request& request);
http::HandlerResult transfer_cloud_backup_handler(AppState& state, http::Request& request);
http::HandlerResult transfer_cloud_backup_delete_handler(AppState& state, http::Request& request);
http::HandlerResult transfer_cloud_backup_restore_handler(AppState& state, http::Request& request);
http::HandlerResult transfers_audit_cloud_list_handler(AppState& state, http::Request& request);
http::HandlerResult transfers_audit_cloud_sync_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
