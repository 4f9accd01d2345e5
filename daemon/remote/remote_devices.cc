#include "daemon/remote/remote_devices.h"

#include <nlohmann/json.hpp>

#include <set>

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "sync/lan/discovered_peer.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"
#include "sync/service/sync_service.h"
#include "vault/remote_hosts/remote_hosts.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;

constexpr std::string_view kLocalAccountLabel = "Helyi Zozuz Operátor";

json device(std::string id, std::string node_id, std::string name, std::string os,
            std::string kind, bool online, std::string account_label, std::string room_id,
            std::string endpoint, std::string transport, std::uint32_t display_count,
            bool same_account) {
  return {{"id", std::move(id)},
          {"node_id", std::move(node_id)},
          {"name", std::move(name)},
          {"os", std::move(os)},
          {"kind", std::move(kind)},
          {"online", online},
          {"account_label", std::move(account_label)},
          {"room_id", std::move(room_id)},
          {"endpoint", std::move(endpoint)},
          {"transport", std::move(transport)},
          {"display_count", std::max<std::uint32_t>(display_count, 1)},
          {"same_account_or_key", same_account},
          {"can_one_click", same_account}};
}

}  // namespace

http::HandlerResult remote_devices_handler(AppState& state, http::Request&) {
  auto list = [] { return sync::list_local_displays(); };
  auto listed = co_await blocking_task(std::move(list));
  std::vector<sync::RemoteDisplayInfo> displays;
  if (listed && *listed) displays = std::move(**listed);
  auto check = [] { return sync::host_permissions(); };
  auto permissions = co_await blocking_task(std::move(check));

  sync::RemoteIdentityState identity;
  if (state.remote_p2p) identity = co_await state.remote_p2p->identity();
  const std::string node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string();
  const std::string account =
      base::trim_white_space(identity.user_name).empty() ? std::string(kLocalAccountLabel)
                                                         : identity.user_name;
  const auto count = static_cast<std::uint32_t>(std::max<std::size_t>(displays.size(), 1));
  const json self = device("self_host", node_id, identity.device_name,
                           std::string(sync::kRemoteOsText), "self", true, account,
                           "self-local-screen", "127.0.0.1", "local", count, true);
  json own = json::array({self});

  std::optional<sync::SyncDashboardDto> dashboard;
  if (state.sync) dashboard = co_await state.sync->dashboard();
  std::optional<std::filesystem::path> sync_dir;
  if (dashboard && !dashboard->sync_dir.empty()) sync_dir = dashboard->sync_dir;
  std::set<std::string> taken;
  if (state.remote_p2p) {
    for (const auto& peer : co_await state.remote_p2p->discover_peers(sync_dir)) {
      const bool same =
          sync::peer_matches_identity(peer, identity.account_hash, identity.sync_key_hash);
      taken.insert(base::ascii_lowercase(peer.device_name));
      const std::string name = base::trim_white_space(peer.device_name).empty()
                                   ? "Quendrial Gép (" + peer.short_id + ")"
                                   : peer.device_name;
      own.push_back(device(peer.node_id, peer.node_id, name, peer.os,
                           peer.transport == "lan" ? "lan_peer" : "p2p_peer", true,
                           same ? account : "Másik fiók / 12 számjegyű kód kell",
                           "p2p-" + peer.short_id, peer.short_id, peer.transport,
                           peer.display_count, same));
    }
  }
  if (dashboard) {
    for (const auto& peer : dashboard->peers) {
      if (taken.contains(base::ascii_lowercase(peer.device_name))) continue;
      const std::string short_name =
          peer.short_id.empty() ? peer.endpoint_id.substr(0, 10) : peer.short_id;
      const std::string name = base::trim_white_space(peer.device_name).empty()
                                   ? "Sync Gép (" + short_name + ")"
                                   : peer.device_name;
      own.push_back(device("sync-only-" + short_name, "", name,
                           "Sync Peer (frissítsd a Quendrial Zozuz-t)", "p2p_peer", peer.online,
                           account, "peer-" + short_name, peer.connection_kind, "sync_only", 1,
                           false));
    }
  }
  // The saved hosts are listed without their access PINs, as the hosts' own list shows them.
  auto hosts_work =
      [vault = state.vault.clone()]() mutable -> base::Result<std::vector<vault::RemoteHostDto>> {
    return vault::without_access_pins(TRY(vault::list_remote_hosts(vault)));
  };
  json saved = json::array();
  if (auto hosts = co_await blocking_task(std::move(hosts_work)); hosts && *hosts) {
    for (const auto& host : **hosts) {
      saved.push_back(json::parse(base::json::to_json(host)));
      const bool addressed = base::trim_white_space(host.peer_id).size() >= 32;
      own.push_back(device(host.id, addressed ? host.peer_id : "", host.name, host.host_os,
                           "saved_host", host.unattended_enabled, account,
                           base::trim_white_space(host.peer_id).empty() ? "host-" + host.id
                                                                        : host.peer_id,
                           host.endpoint_url, addressed ? "quic_p2p" : "saved", 1, addressed));
    }
  }
  json answer{{"self_device", self},
              {"own_devices", std::move(own)},
              {"saved_hosts", std::move(saved)},
              {"self_node_id", node_id},
              {"self_display_count", count},
              {"local_displays", json::parse(base::json::to_json(displays))},
              {"has_screen_permission", permissions && permissions->screen_recording},
              {"has_accessibility_permission", permissions && permissions->accessibility}};
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
