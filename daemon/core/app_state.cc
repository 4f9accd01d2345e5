#include "daemon/core/app_state.h"

#include "auth/egress_guard.h"
#include "auth/service.h"

#include "base/log.h"
#include "daemon/account/sign_in_callback_listener.h"
#include "daemon/core/config.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/core/service_folders.h"
#include "profile/profile_document.h"
#include "sync/remote/remote_p2p_node.h"
#include "transfer/service_folder_wall.h"

namespace varmello::daemon {

namespace {

template <class T>
std::shared_ptr<T> make_shared_value() {
  return std::make_shared<T>();
}

transfer::TransferManager open_transfers(const std::filesystem::path& vault_dir) {
  auto opened = transfer::TransferManager::open(vault_dir / "transfers");
  if (opened) return std::move(*opened);
  // Jobs then live only in memory; the user learns why (the log and the health notices), and
  // the journal file is left as it is for the next start.
  base::log_warn("transfer journal unavailable, jobs kept in memory only",
                 {{"error", opened.error()}});
  return transfer::TransferManager::create_in_memory_after(opened.error());
}

// The bytes the local event channel keeps besides its count: a call guest's frames may be near
// 2 MB each, and the whole count of them must not stay in memory.
constexpr std::size_t kLocalEventBytes = std::size_t{32} << 20;

}  // namespace

base::Result<AppState> build_app_state(const DaemonConfig& config,
                                       std::shared_ptr<sync::SyncService> sync,
                                       std::shared_ptr<sync::RemoteP2pNode> node) {
  auto vault = vault::VaultManager::open(config.vault_dir);
  if (!vault) {
    return base::Error(vault.error().kind(), "Failed to open Varmello Vault database")
        .with_cause(vault.error());
  }
  auto local_events =
      std::make_shared<base::Broadcast<std::string>>(kLocalEventCapacity, kLocalEventBytes);
  auto update_status = make_shared_value<AsyncLocked<updates::UpdateStatusDto>>();
  update_status->value = updates::UpdateStatusDto::initial(config.update_repo);
  AppState state{
      .api_token = std::make_shared<const std::string>(config.api_token),
      .transfers = open_transfers(config.vault_dir),
      .vault = std::move(*vault),
      .auth = nullptr,
      .sync = std::move(sync),
      .locales_dir = config.locales_dir,
      .workspaces_dir = config.workspaces_dir,
      .vault_dir = config.vault_dir,
      .snapshots_dir = config.snapshots_dir,
      .update_repo = config.update_repo,
      .update_status = std::move(update_status),
      .local_events = std::move(local_events),
      .news_cache = make_shared_value<
          AsyncLocked<std::optional<std::pair<std::uint64_t, base::json::Value>>>>(),
      .automation_runs = make_shared_value<AsyncLocked<std::set<std::string>>>(),
      .remote_share_sessions =
          make_shared_value<AsyncLocked<std::map<std::string, base::json::Value>>>(),
      // Without a node the inert one: its tables still take hand-added peers.
      .remote_p2p = node ? std::move(node) : sync::RemoteP2pNode::disabled(),
      .brindlet_inbox = std::make_shared<core::BrindletInbox>(),
      .pass_inbox = std::make_shared<core::PassIntentInbox>(),
      .drive_scans = make_shared_value<Locked<std::map<std::string, base::json::Value>>>(),
      .talk_peers = make_shared_value<AsyncLocked<std::map<std::string, base::json::Value>>>(),
      .egress_audit = make_shared_value<auth::SharedEgressAuditLog>(),
      .egress_guard = nullptr,
      .update_progress = make_shared_value<Locked<updates::UpdateProgressDto>>(),
      .port = std::make_shared<std::atomic<std::uint16_t>>(0),
      .static_dir = config.static_dir,
      .probe_private_origin = config.probe_private_origin,
      .token_file = config.token_file,
      .cloud_base_url = profile::cloud_base_url(),
  };
  state.egress_guard = std::make_shared<const auth::EgressGuard>(auth::EgressGuardOptions{
      .config_dir = updater_base_dir(state.workspaces_dir),
      .log = state.egress_audit,
      .vault = state.vault.clone(),
      .environment = process_network_environment(),
      .resolver = auth::local_network_host_resolver(),
      .terms_accepted = terms_acceptance_reader(updater_base_dir(state.workspaces_dir)),
  });
  auth::install_egress_guard(state.egress_guard);
  // No transfer job reads from or writes into the service's own folders.
  transfer::set_service_folders(state.transfers, service_own_folders(state));
  // The login service, with the desktop secret service as token store, or the memory store when
  // the service runs isolated; it keeps a clone of the vault.
  state.auth =
      config.isolated
          ? auth::QuendrialAuthService::with_dependencies(
                state.vault, std::make_shared<auth::MemoryTokenStore>(),
                std::make_shared<auth::SystemBrowserOpener>(), bind_sign_in_callback_listener)
          : auth::QuendrialAuthService::create(state.vault, bind_sign_in_callback_listener);
  return state;
}

}  // namespace varmello::daemon
