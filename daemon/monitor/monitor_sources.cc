/*
 * Collects the monitor readings that depend on the service state. Sensor detection combines the
 * vault status, the network mode, the alert rules and a look for installed products into one list,
 * which is kept in a process-wide cache slot. The peer coroutine fills a PeerSources from the
 * vault's device directory, the partner state, the sync dashboard and the mesh records, then
 * leaves the merging to assemble_network_peers. Both paths find their files through
 * monitor_config_dir.
 */
#include "daemon/monitor/monitor_sources.h"

#include "base/clock.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/command_path.h"
#include "daemon/core/config.h"
#include "daemon/core/machine_label.h"
#include "daemon/monitor/network_peers.h"
#include "daemon/network/egress.h"
#include "monitor/alert_rules.h"
#include "monitor/cache_slot.h"
#include "sync/config/partners.h"
#include "sync/config/sovereignty.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/privacy/vault_status.h"

namespace varmello::daemon {

namespace {

using monitor::MonitorSecuritySensorDto;

// A function-local static is built on the first call, and that construction is thread-safe. There
// is one slot and no key, so a list measured for one AppState is also what a call with another
// would get. The lifetime of 60'000 is in milliseconds.
monitor::CacheSlot<std::vector<MonitorSecuritySensorDto>>& sensor_cache() {
  static monitor::CacheSlot<std::vector<MonitorSecuritySensorDto>> cache(60'000);
  return cache;
}

// The section switch outranks everything: with it off, an id stored as true still gives false.
// Otherwise the stored entry wins, and default_value decides just for an id without one.
bool switched_on(const monitor::MonitorAlertRuleConfig& rules, const std::string& id,
                 bool default_value) {
  if (!rules.security_section_enabled) return false;
  auto found = rules.enabled_security_plugins.find(id);
  return found == rules.enabled_security_plugins.end() ? default_value : found->second;
}

// Status follows from both flags: detected and on gives active, detected and off gives disabled,
// absent but on gives warning, absent and off gives not_installed.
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
  // The monitor's page reads its sensors on a timer, whoever sits at the machine: the status's
  // use of the data key must not hold the vault open past its auto-lock time.
  vault::VaultManager vault = state.vault.for_background_work();
  auto vault_status = vault::status(vault);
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
  // A status that could not be read takes the last branch, the same as a vault that is not
  // initialised. The checks on vault_status must come before each dereference.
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
  // Applied after the branches, so a switched-off sensor reads disabled while its detail still
  // tells the vault's real state.
  if (!vault_on) vault_sensor.status = "disabled";
  sensors.push_back(std::move(vault_sensor));

  bool guard_on = switched_on(rules, "quendrial_egress_firewall", true);
  // Only local_only counts as active; any other mode gives warning. The guard's own switch is
  // tested first, so disabled hides both.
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
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreadable path counts as not found and the loop goes on.
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      eset = true;
      break;
    }
  }
  // Detection is also the default for the switch: without a stored choice, a product that is found
  // is on and an absent one is off. The warning status therefore needs an explicit true for a
  // product that is absent.
  sensors.push_back(
      product_sensor("eset_endpoint_plugin", "ESET Endpoint / Vírusvédelem Plugin", eset,
                     switched_on(rules, "eset_endpoint_plugin", eset), "Detected",
                     "ESET telepítve észlelve ezen a gépen",
                     "Nincs telepítve — későbbi Marketplace / vállalati plugin hely előkészítve"));
  // Either command on its own is enough to count as detected.
  bool clamav = resolve_command_path("clamscan") || resolve_command_path("clamdscan");
  sensors.push_back(product_sensor("clamav_local_plugin", "ClamAV Lokális Kártevő-kereső Plugin",
                                   clamav, switched_on(rules, "clamav_local_plugin", clamav),
                                   "Installed", "Helyi clamscan bináris aktív",
                                   "Offline víruskereső plugin később telepíthető (Zero-Cloud)"));
  return sensors;
}

}  // namespace

std::filesystem::path monitor_config_dir(const AppState& state) {
  return updater_base_dir(state.workspaces_dir);
}

std::vector<MonitorSecuritySensorDto> detect_security_sensors_cached(AppState& state, bool force) {
  return sensor_cache().get_or_measure(force, [&] { return detect_security_sensors(state); });
}

// The cached list holds the switch settings as they were when it was measured, so a rule change
// may stay unseen until the slot is invalidated, forced or expired.
void invalidate_security_sensor_cache() { sensor_cache().invalidate(); }

// The texts are taken by value because the coroutine outlives the call expression; state is a
// reference and must stay alive until the end.
boost::asio::awaitable<std::vector<monitor::MonitorPeerLinkDto>> gather_network_peers(
    AppState& state, std::string host_name, std::string os_name,
    std::optional<std::string> primary_lan_ip) {
  PeerSources sources{.host_name = std::move(host_name),
                      .os_name = std::move(os_name),
                      .primary_lan_ip = std::move(primary_lan_ip)};
  auto list_task = [vault = state.vault]() mutable { return vault::list_devices(vault); };
  auto listed = co_await blocking_task(std::move(list_task));
  // Two layers can fail, the blocking task and the device listing inside it. Either way devices
  // stays empty and the list is still built, just without directory ties.
  if (listed && *listed) sources.devices = std::move(**listed);
  auto partners = sync::load_partner_state(monitor_config_dir(state));
  // Grants given out and tunnels coming in feed one set, so a partner found in both counts once.
  // Blank ids are left out.
  for (const auto& grant : partners.grants) {
    if (grant.partner_node_id) sources.partners.insert(*grant.partner_node_id);
  }
  for (const auto& tunnel : partners.incoming) {
    if (!base::trim_white_space(tunnel.host_node_id).empty()) {
      sources.partners.insert(tunnel.host_node_id);
    }
  }
  sources.machine_label = local_machine_label();
  // Without a remote node the id stays empty, and this machine is then matched to its directory
  // entry by name alone.
  if (state.remote_p2p) sources.node_id = state.remote_p2p->node_id();
  if (state.sync) {
    auto dashboard = co_await state.sync->dashboard();
    sources.sync_peers = std::move(dashboard.peers);
  }
  if (state.remote_p2p) sources.mesh_records = state.remote_p2p->snapshot_mesh_records();
  // Stamped after the waits, so device ages are measured at the moment the list is assembled.
  sources.now_ms = base::unix_ms();
  co_return assemble_network_peers(sources);
}

}  // namespace varmello::daemon
