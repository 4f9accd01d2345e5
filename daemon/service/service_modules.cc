/*
 * Assembles the service from its modules and hands it to the core. The two-argument start_daemon
 * collects a route table, the background loops and three callbacks into a ServiceModules and
 * passes that to the three-argument overload. attach_service_modules then prepares a state,
 * creating the runtimes it lacks before linking the modules that use them, while
 * install_peer_handlers registers what answers messages from other machines. A new module becomes
 * reachable only once its routes are mounted, and its loop runs only once it is listed here.
 */
#include "daemon/service/service_modules.h"

#include "daemon/service/module_links.h"

#include <utility>

#include "daemon/account/account_routes.h"
#include "daemon/account/remote_command_poller.h"
#include "daemon/agents/agents_routes.h"
#include "daemon/anonymisation/anonymisation_routes.h"
#include "daemon/automations/automation_loop.h"
#include "daemon/automations/automations_routes.h"
#include "daemon/browse/browse_routes.h"
#include "daemon/capture/capture_routes.h"
#include "daemon/chat/attachment_retrieval.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/chat_routes.h"
#include "daemon/chat/monitor_chat_notice.h"
#include "daemon/chat/notification_prefs.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/cloud/cloud_routes.h"
#include "daemon/connect/connect_routes.h"
#include "daemon/connect/monitor_alert_channels.h"
#include "daemon/connect/telegram_poller.h"
#include "daemon/contacts/contacts_routes.h"
#include "daemon/core/app_state.h"
#include "daemon/core/catalog_idle_checkpoint_loop.h"
#include "daemon/core/memory_return_loop.h"
#include "daemon/core/config.h"
#include "daemon/core/core_routes.h"
#include "daemon/core/peer_node_start.h"
#include "daemon/drives/drive_push_backups.h"
#include "daemon/drives/drives_routes.h"
#include "daemon/esign/esign_routes.h"
#include "daemon/esign/store_memory_release.h"
#include "daemon/files/files_routes.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "daemon/lan_bridge/lan_bridge_listener.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"
#include "daemon/locales/locales_routes.h"
#include "daemon/mcp/mcp_routes.h"
#include "daemon/monitor/monitor_routes.h"
#include "daemon/network/network_routes.h"
#include "daemon/notes/notes_routes.h"
#include "daemon/profiles/profiles_routes.h"
#include "daemon/projects/projects_routes.h"
#include "daemon/queue/peer_shard_handler.h"
#include "daemon/queue/queue_routes.h"
#include "daemon/queue/queue_runtime.h"
#include "daemon/remote/desktop_clipboard.h"
#include "daemon/remote/identity_refresher.h"
#include "daemon/remote/remote_routes.h"
#include "daemon/roles/monitor_admin_rpc.h"
#include "daemon/roles/roles_routes.h"
#include "daemon/shares/shares_routes.h"
#include "daemon/transfers/cloud_backup_watcher.h"
#include "daemon/transfers/transfers_routes.h"
#include "daemon/updates/updates_routes.h"
#include "daemon/vault/vault_routes.h"
#include "daemon/workspaces/workspaces_routes.h"
#include "profile/module_settings.h"

namespace varmello::daemon {

namespace {

// Empties the two overrides out of the caller's options, hence the non-const reference. A given
// table or loop list replaces the default entirely and is not merged with it: an empty loop list
// means no loops at all.
ServiceModules modules_for(DaemonOptions& options) {
  ServiceModules modules;
  modules.routes = options.routes ? std::move(*options.routes) : service_route_table();
  modules.loops = options.loops ? std::move(*options.loops) : service_background_loops();
  modules.attach = attach_service_modules;
  modules.terms_accepted = settle_terms_acceptance;
  modules.install_peer_handlers = install_peer_handlers;
  // Moving the value out leaves an optional engaged with a moved-from object inside. The resets
  // keep later code from taking that husk for a real override.
  options.routes.reset();
  options.loops.reset();
  return modules;
}

}  // namespace

// Each call adds its routes to the same table, so the order of the calls is the order of the
// table.
RouteTable service_route_table() {
  RouteTable table;
  mount_core_routes(table);
  mount_vault_routes(table);
  mount_files_routes(table);
  mount_drives_routes(table);
  mount_transfers_routes(table);
  mount_workspaces_routes(table);
  mount_locales_routes(table);
  mount_network_routes(table);
  mount_profiles_routes(table);
  mount_browse_routes(table);
  mount_cloud_routes(table);
  mount_monitor_routes(table);
  mount_projects_routes(table);
  mount_notes_routes(table);
  mount_capture_routes(table);
  mount_shares_routes(table);
  mount_roles_routes(table);
  mount_lan_bridge_routes(table);
  mount_contacts_routes(table);
  mount_account_routes(table);
  mount_connect_routes(table);
  mount_updates_routes(table);
  mount_chat_routes(table);
  mount_esign_routes(table);
  mount_automations_routes(table);
  mount_queue_routes(table);
  mount_remote_routes(table);
  mount_knowledge_routes(table);
  mount_agents_routes(table);
  mount_anonymisation_routes(table);
  mount_mcp_routes(table);
  return table;
}

// A loop comes either from its module's own factory or is spelled out here with its name, gate and
// run function. The position in the list is the start order.
std::vector<BackgroundLoop> service_background_loops() {
  // The loops of later subsystems add their entries here, in the planned order.
  return {
      automation_scheduler_loop(),
      brain_crawler_loop(),
      BackgroundLoop{.name = "peer_identity_refresher",
                     .gate = LoopGate::always,
                     .run = refresh_peer_identity},
      telegram_poller_loop(),
      transfer_cloud_backup_watcher_loop(),
      vurad_remote_command_poller_loop(),
      auto_update_loop(),
      BackgroundLoop{.name = "talk_attachment_server",
                     .gate = LoopGate::always,
                     .run = [](AppState state, StopFlag) -> boost::asio::awaitable<void> {
                       // This entry does not repeat: it ignores the stop flag, installs the server
                       // once and ends. The state is the coroutine's own copy, so it stays valid
                       // while the installation is suspended.
                       co_await install_talk_attachment_server(state);
                     }},
      talk_mesh_sync_loop(),
      lan_bridge_closing_loop(),
      catalog_idle_checkpoint_loop(),
      tessorin_store_release_loop(),
      memory_return_loop(),
  };
}

// The installations run one after another, each finished before the next begins, and an exception
// from one keeps the later ones from being installed.
boost::asio::awaitable<void> install_peer_handlers(AppState& state) {
  co_await install_talk_mesh(state);
  // This handler is given its own clone of the vault and the base folder derived from the
  // workspaces folder, and not the state itself.
  co_await install_monitor_admin_rpc_handler(state.remote_p2p, state.vault.clone(),
                                             updater_base_dir(state.workspaces_dir));
  co_await register_queue_p2p_handler(state);
  co_await register_remote_clipboard_handler(state);
}

void attach_service_modules(AppState& state) {
  // Runtimes already on the state are kept, so a caller may supply its own. The queue has to exist
  // before link_service_modules runs below, because that skips the knowledge filing when there is
  // no queue.
  if (!state.lan_bridge) state.lan_bridge = std::make_shared<LanBridgeRuntime>();
  if (!state.queue) state.queue = std::make_shared<QueueRuntime>();
  // These three hooks are assigned unconditionally, unlike the guarded members around them, so a
  // value set earlier is overwritten.
  state.drive_backups_after_push = back_up_drives_after_profile_push;
  state.chat_notify_prefs_from_settings = sync_talk_notify_prefs_from_settings;
  state.chat_rooms_shown_to_local_user = chat_rooms_shown_to_local_user;
  // The outlets are not part of the state, so the first service in a process sets them and a later
  // one leaves them as they are. The chat outlets are passed into the connector ones, and a single
  // registration covers both.
  if (!monitor_alert_outlets()) {
    set_monitor_alert_outlets(connect_monitor_alert_outlets(chat_monitor_alert_outlets()));
  }
  if (!state.contact_automations) install_contact_automations(state);
  // Comes last because it relies on the queue created above.
  link_service_modules(state);
}

boost::asio::awaitable<base::Result<DaemonHandle>> start_daemon(DaemonConfig config,
                                                                DaemonOptions options) {
  // Must come before the options are moved on, since it takes the routes and loops out of them.
  ServiceModules modules = modules_for(options);
  // The third argument selects the core's overload, so this is not a recursive call. The
  // parameters are taken by value and live in the coroutine frame, which keeps them valid until
  // the start has finished.
  co_return co_await start_daemon(std::move(config), std::move(options), std::move(modules));
}

}  // namespace varmello::daemon
