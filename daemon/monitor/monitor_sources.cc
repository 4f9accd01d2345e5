#include "daemon/monitor/monitor_sources.h"

#include "base/clock.h"
#include "daemon/core/app_state.h"
#include "daemon/core/command_path.h"
#include "daemon/core/config.h"
#include "daemon/network/egress.h"
#include "monitor/alert_rules.h"
#include "monitor/cache_slot.h"
#include "sync/config/sovereignty.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/privacy/vault_status.h"

namespace varmello::daemon {

namespace {

using monitor::MonitorSecuritySensorDto;

monitor::CacheSlot<std::vector<MonitorSecuritySensorDto>>& sensor_cache() {
  static monitor::CacheSlot<std::vector<MonitorSecuritySensorDto>> cache(60'000);
  return cache;
}

bool switched_on(const monitor::MonitorAlertRuleConfig& rules, const std::string& id,
                 bool default_value) {
  if (!rules.security_section_enabled) return false;
  auto found = rules.enabled_security_plugins.find(id);
  return found == rules.enabled_security_plugins.end() ? default_value : found->second;
}

MonitorSecuritySensorDto product_sensor(std::string id, std::string name, bool detected, bool on,
                                        std::string detected_version, std::string detected_detail,
                                        std::string absent_detail) {
  return {.id = std::move(id),
          .name = std::move(name),
          .category = detected ? "antivirus" : "plugin_slot",
          .status = detected ? (on ? "active" : "disabled") : (on ? "warning" : "not_installed"),
          .installable_plugin = true,
          .detail = detected ? std::move(detected_detail) : std::move(absent_detail),
          .version = detected ? std::move(detected_version) : "Plugin slot",
          .enabled = on};
}

std::vector<MonitorSecuritySensorDto> detect_security_sensors(AppState& state) {
  auto vault_status = vault::status(state.vault);
  auto config_dir = monitor_config_dir(state);
  auto profile = sync::load_network_sovereignty_profile(config_dir);
  auto rules = monitor::load_monitor_rules(config_dir);
  std::vector<MonitorSecuritySensorDto> sensors;

  bool vault_on = switched_on(rules, "quendrial_pq_vault", true);
  MonitorSecuritySensorDto vault_sensor{.id = "quendrial_pq_vault",
                                        .name = "Quendrial Vuduvuv Vault (ML-KEM-768 + X25519)",
                                        .category = "quendrial_guard",
                                        .version = "2.32.0",
                                        .enabled = vault_on};
  if (vault_status && vault_status->initialized && vault_status->unlocked) {
    vault_sensor.status = "active";
    vault_sensor.detail = "Feloldva · " + std::to_string(vault_status->secret_count) + " titok · " +
                          std::to_string(vault_status->container_count) + " .qvvault konténer";
  } else if (vault_status && vault_status->initialized) {
    vault_sensor.status = "warning";
    vault_sensor.detail = "Inicializálva, jelenleg zárolva";
  } else {
    vault_sensor.status = "inactive";
    vault_sensor.detail = "Nincs még inicializálva";
  }
  if (!vault_on) vault_sensor.status = "disabled";
  sensors.push_back(std::move(vault_sensor));

  bool guard_on = switched_on(rules, "quendrial_egress_firewall", true);
  std::string mode(sync::mode_text(profile.mode));
  sensors.push_back(
      {.id = "quendrial_egress_firewall",
       .name = "Quendrial Kimenő Forgalmi Tűzfal",
       .category = "quendrial_guard",
       .status = !guard_on ? "disabled" : (mode == "local_only" ? "active" : "warning"),
       .detail = "Aktív hálózati mód: " + mode,
       .version = "2.32.0",
       .enabled = guard_on});

  bool eset = false;
  for (std::string_view path :
       {"/Applications/ESET Endpoint Security.app", "/Applications/ESET Cyber Security.app",
        "/Library/Application Support/ESET", "C:\\Program Files\\ESET\\ESET Security"}) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      eset = true;
      break;
    }
  }
  sensors.push_back(
      product_sensor("eset_endpoint_plugin", "ESET Endpoint / Vírusvédelem Plugin", eset,
                     switched_on(rules, "eset_endpoint_plugin", eset), "Detected",
                     "ESET telepítve észlelve ezen a gépen",
                     "Nincs telepítve — későbbi Marketplace / vállalati plugin hely előkészítve"));
  bool clamav = resolve_command_path("clamscan") || resolve_command_path("clamdscan");
  sensors.push_back(product_sensor("clamav_local_plugin", "ClamAV Lokális Kártevő-kereső Plugin",
                                   clamav, switched_on(rules, "clamav_local_plugin", clamav),
                                   "Installed", "Helyi clamscan bináris aktív",
                                   "Offline víruskereső plugin később telepíthető (Zero-Cloud)"));
  return sensors;
}

std::string classify_reachability(bool online, const std::string& connection_kind) {
  if (!online) return "offline";
  if (connection_kind == "lan" || connection_kind == "direct" || connection_kind == "local") {
    return "lan";
  }
  return "internet";
}

}  // namespace

std::filesystem::path monitor_config_dir(const AppState& state) {
  return updater_base_dir(state.workspaces_dir);
}

std::vector<MonitorSecuritySensorDto> detect_security_sensors_cached(AppState& state, bool force) {
  return sensor_cache().get_or_measure(force, [&] { return detect_security_sensors(state); });
}

void invalidate_security_sensor_cache() { sensor_cache().invalidate(); }

boost::asio::awaitable<std::vector<monitor::MonitorPeerLinkDto>> gather_network_peers(
    AppState& state, std::string host_name, std::string os_name,
    std::optional<std::string> primary_lan_ip) {
  std::uint64_t now = base::unix_ms();
  std::vector<monitor::MonitorPeerLinkDto> peers;
  std::set<std::string> seen;
  std::string self_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string();
  peers.push_back({.id = self_id.empty() ? host_name : self_id,
                   .name = host_name,
                   .os = os_name,
                   .online = true,
                   .connection_kind = "local",
                   .remote_addr = primary_lan_ip.value_or("127.0.0.1"),
                   .rtt_ms = 0,
                   .is_self = true,
                   .source = "self",
                   .color = "#1d6fe0",
                   .ownership_kind = "self",
                   .reachability_kind = "local",
                   .last_seen_ms = now});
  seen.insert(peers.back().id);
  if (state.sync) {
    auto dashboard = co_await state.sync->dashboard();
    for (const auto& peer : dashboard.peers) {
      if (!seen.insert(peer.endpoint_id).second) continue;
      peers.push_back(
          {.id = peer.endpoint_id,
           .name = peer.device_name,
           .os = "Varmello Sync Peer",
           .online = peer.online,
           .connection_kind = peer.connection_kind,
           .remote_addr = peer.remote_addr,
           .rtt_ms = peer.rtt_ms,
           .source = "sync",
           .color = "#10B981",
           .ownership_kind = "own",
           .reachability_kind = classify_reachability(peer.online, peer.connection_kind),
           .last_seen_ms = peer.last_seen_ms});
    }
  }
  if (state.remote_p2p) {
    for (const auto& record : state.remote_p2p->snapshot_mesh_records()) {
      if (!seen.insert(record.node_id).second) continue;
      peers.push_back({.id = record.node_id,
                       .name = record.label,
                       .os = record.is_hub ? "Mesh Hub" : "Mesh Peer",
                       .online = true,
                       .connection_kind = "vpn_mesh",
                       .remote_addr = record.addrs.empty()
                                          ? std::nullopt
                                          : std::optional<std::string>(record.addrs.front()),
                       .source = "mesh",
                       .color = "#0EA5E9",
                       .ownership_kind = "own",
                       .reachability_kind = "lan",
                       .last_seen_ms = now});
    }
  }
  co_return peers;
}

}  // namespace varmello::daemon
