#pragma once
// AppState: the one record every handler, request layer and background task of the local
// service works on. Copying it is cheap: every shared member is a reference-counted handle,
// so all copies see the same objects; only the folders and the two texts are copied.
//
// Members owned by subsystems that are not part of the program yet hold their empty or inert
// form (a null handle, an empty map of free-form values); the subsystem that owns one fills
// it in when it lands. The free-form payloads are JSON values until their records exist.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/async.h"
#include "base/broadcast.h"
#include "base/json_value.h"
#include "base/locked.h"
#include "base/result.h"
#include "core/smart_copy_presets.h"
#include "transfer/transfer_manager.h"
#include "updates/update_records.h"
#include "vault/deployment.h"
#include "vault/vault_manager.h"

namespace varmello::auth {
class HttpClient;
class QuendrialAuthService;
class EgressGuard;
class SharedEgressAuditLog;
}  // namespace varmello::auth
namespace varmello::sync {
class SyncService;
class RemoteP2pNode;
}  // namespace varmello::sync

namespace varmello::chat {
class TalkMesh;
}  // namespace varmello::chat
namespace varmello::profile {
struct MurrowenAppSettings;
}  // namespace varmello::profile
namespace varmello::vault {
struct TalkChannelDto;
}  // namespace varmello::vault

namespace varmello::daemon {

struct DaemonConfig;
class LanBridgeRuntime;  // daemon/lan_bridge; put in place by the service's assembly
class QueueRuntime;      // daemon/queue; put in place by the service's assembly
namespace http {
class Router;
}

using base::AsyncLocked;
using base::Locked;

// The local event channel's capacity: a receiver further behind loses the oldest messages.
inline constexpr std::size_t kLocalEventCapacity = 256;

struct AppState {
  std::shared_ptr<const std::string> api_token;
  transfer::TransferManager transfers;
  vault::VaultManager vault;
  // The login service; null until the login subsystem is part of the program.
  std::shared_ptr<auth::QuendrialAuthService> auth;
  // The folder-sync facade; null is the disabled sync service.
  std::shared_ptr<sync::SyncService> sync;
  std::filesystem::path locales_dir;
  std::filesystem::path workspaces_dir;
  std::filesystem::path vault_dir;
  std::filesystem::path snapshots_dir;
  std::string update_repo;
  std::shared_ptr<AsyncLocked<updates::UpdateStatusDto>> update_status;
  // Each message is one JSON text.
  std::shared_ptr<base::Broadcast<std::string>> local_events;
  // The last fetched article feed with its fetch time (unix ms).
  std::shared_ptr<AsyncLocked<std::optional<std::pair<std::uint64_t, base::json::Value>>>>
      news_cache;
  std::shared_ptr<AsyncLocked<std::set<std::string>>> automation_runs;
  std::shared_ptr<AsyncLocked<std::map<std::string, base::json::Value>>> remote_share_sessions;
  // The peer node; the inert node while sync is off (build_app_state puts it in place of null).
  std::shared_ptr<sync::RemoteP2pNode> remote_p2p;
  // The smart-copy hand-over slot and the latest intent per module id (memory only).
  std::shared_ptr<core::BrindletInbox> brindlet_inbox;
  std::shared_ptr<core::PassIntentInbox> pass_inbox;
  std::shared_ptr<Locked<std::map<std::string, base::json::Value>>> drive_scans;
  std::shared_ptr<AsyncLocked<std::map<std::string, base::json::Value>>> talk_peers;
  // The refusals of the outbound egress guard: the last 50 and a total.
  std::shared_ptr<auth::SharedEgressAuditLog> egress_audit;
  // The guard every outgoing call passes (the HTTP client consults it for each hop): the network
  // mode of the configuration directory's profile, this log and the vault's audit chain. It is
  // installed as the process's guard while this state lives.
  std::shared_ptr<const auth::EgressGuard> egress_guard;
  std::shared_ptr<Locked<updates::UpdateProgressDto>> update_progress;
  // The bound TCP port; 0 until the listener is bound, then stored once.
  std::shared_ptr<std::atomic<std::uint16_t>> port;
  std::optional<std::filesystem::path> static_dir;
  // The one private origin the web-page probe may reach (DaemonConfig::probe_private_origin).
  std::string probe_private_origin;
  // The API token's file, when it is kept in one (DaemonConfig::token_file).
  std::optional<std::filesystem::path> token_file;
  // The local API's router as the listener serves it (set by start_daemon before serving): the
  // LAN bridge hands its forwarded requests to it in the process, with the token added.
  std::shared_ptr<const http::Router> api_router;
  // The LAN bridge's listener, PIN, sessions and login attempts (daemon/lan_bridge); null until
  // the service's assembly attaches it.
  std::shared_ptr<LanBridgeRuntime> lan_bridge;
  // The maker's cloud service that the drive backups, listings and restores call: the built-in
  // address unless QUENDRIAL_CLOUD_URL names another (tests point it at a loopback stand-in).
  std::string cloud_base_url = std::string(vault::kCloudServiceBaseUrl);
  // After a successful cloud profile push with the drives flag on: backs up the drives the user
  // put in a backup mode, with the push's client and access token. The drives module provides
  // it and the service's assembly puts it in place (attach_service_modules; the profile routes
  // cannot call that module directly: it uses them); empty: no drive backups.
  std::function<boost::asio::awaitable<void>(AppState&, const auth::HttpClient&, std::string)>
      drive_backups_after_push;
  // After the profile settings are saved: refreshes the chat's notification preferences from
  // the chat module's settings (daemon/chat, which uses the profile routes; put in place by the
  // service's assembly). Empty: the chat's copy is left as it is.
  std::function<boost::asio::awaitable<void>(AppState&, profile::MurrowenAppSettings)>
      chat_notify_prefs_from_settings;
  // Which stored chat rooms the local user is shown now (the chat's visibility rule, in
  // daemon/chat, which uses the profile routes; put in place by the service's assembly), for
  // the profile's module snapshot. Empty: every room.
  std::function<boost::asio::awaitable<std::function<bool(const vault::TalkChannelDto&)>>(
      AppState&)>
      chat_rooms_shown_to_local_user;
  // Starts the automations that react to a person or company change (event name, entity kind,
  // id, and the event's context values); put in place by the automation engine. Empty: contact
  // events start nothing.
  std::function<void(AppState&, std::string, std::string, std::string,
                     std::map<std::string, std::string>)>
      contact_automations;
  // The chat mesh (daemon/chat/talk_mesh_service.h); null until the service installs it, and
  // then messages stay on this machine.
  std::shared_ptr<chat::TalkMesh> talk_mesh;
  // The job queue's running jobs and its knowledge-base slots (daemon/queue); null until the
  // service's assembly attaches it (no job can run then).
  std::shared_ptr<QueueRuntime> queue;
};

// The first half of start-up: opens the vault ("Failed to open Varmello Vault database: ..."
// when it cannot), the transfer manager on "<vault_dir>/transfers" (an in-memory manager with
// a logged warning when the journal cannot be opened) and creates the shared caches.
base::Result<AppState> build_app_state(const DaemonConfig& config,
                                       std::shared_ptr<sync::SyncService> sync,
                                       std::shared_ptr<sync::RemoteP2pNode> node);

}  // namespace varmello::daemon
