/*
 * Builds the list of queue workers from several sources, each turned into the same record by its
 * own small builder. gather_queue_workers reads the network mode first, then appends source by
 * source, and the order of the appends is the order of the result. Later steps depend on earlier
 * ones: a saved host is left out when its name is already in the list. A source that cannot be
 * read adds nothing, and the others still appear. Blocking work runs through blocking_task, so the
 * coroutine only awaits it.
 */
#include "daemon/queue/queue_workers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_float.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/machine_label.h"
#include "monitor/hardware_profile.h"
#include "monitor/records.h"
#include "sync/config/sovereignty.h"
#include "sync/service/sync_service.h"
#include "vault/queue/enclaves.h"
#include "vault/remote_hosts/remote_hosts.h"

namespace varmello::daemon {
namespace {

constexpr std::string_view kOwnTierLabel = "Tier 1 · Saját LAN / VPN Mesh (E2EE)";
constexpr std::string_view kCommunityGuarantee =
    "NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20 vak boríték — nyers fájlt nem lát";

// Accepts exactly 64 lowercase hex digits. One uppercase letter or a remaining space makes the
// text fail, and host_worker then falls back to the record id.
bool is_node_id_text(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

QueueWorkerDto local_worker(const monitor::HostHardwareProfileDto* profile) {
  QueueWorkerDto worker{.id = std::string(kLocalWorkerId),
                        .name = local_machine_label(),
                        .kind = "local",
                        .online = true,
                        .hardware_label = local_hardware_label(profile),
                        .privacy_guarantee = "Teljes helyi feldolgozás",
                        .trust_tier = 0,
                        .risk_label = "Tier 0 · Helyi eszköz (Zero Egress)",
                        .rtt_ms = 0,
                        .remote_addr = "127.0.0.1"};
  // Without a profile the core count and memory stay unset and the runtimes stay empty, while the
  // label falls back to the fixed text in local_hardware_label.
  if (profile) {
    worker.cpu_cores = profile->cpu_cores;
    worker.ram_gb = profile->total_ram_gb;
    worker.runtimes = profile->runtimes;
  }
  return worker;
}

QueueWorkerDto peer_worker(const sync::SyncPeerDto& peer) {
  std::string label = peer.connection_kind;
  // The round trip time is shown only next to an address. A peer with a time but no address gets
  // its kind and short id, such as "relay (ab12)" for kind "relay"; the time still reaches the
  // rtt_ms field below.
  if (peer.remote_addr && peer.rtt_ms) {
    label += " · " + *peer.remote_addr + " · " + std::to_string(*peer.rtt_ms) + " ms";
  } else if (peer.remote_addr) {
    label += " · " + *peer.remote_addr;
  } else {
    label += " (" + peer.short_id + ")";
  }
  return {.id = peer.endpoint_id,
          .name = peer.device_name,
          .kind = "own_mesh",
          .online = peer.online,
          .hardware_label = std::move(label),
          .privacy_guarantee = "Saját eszköz (P2P titkosított csatorna)",
          .trust_tier = 1,
          .risk_label = std::string(kOwnTierLabel),
          .rtt_ms = peer.rtt_ms,
          .remote_addr = peer.remote_addr};
}

// A saved host that names a peer node is reached through that node, so its worker carries the
// node id; other hosts keep their record id.
QueueWorkerDto host_worker(const vault::RemoteHostDto& host) {
  // This is a view into host.peer_id, so it is copied into a string before it leaves the function.
  // Trimming comes before the check because surrounding white space would break the 64-character
  // length.
  const std::string_view peer = base::trim_white_space(host.peer_id);
  return {.id = is_node_id_text(peer) ? std::string(peer) : host.id,
          .name = host.name,
          .kind = "own_mesh",
          .online = true,
          .hardware_label = host.host_os + " (" + host.kind + ")",
          .privacy_guarantee = "Saját Fennimar gép",
          .trust_tier = 1,
          .risk_label = std::string(kOwnTierLabel)};
}

QueueWorkerDto enclave_worker(const vault::ConfidentialEnclaveDto& enclave) {
  QueueWorkerDto worker{
      .id = enclave.id,
      .name = enclave.name + " (" + enclave.region + ")",
      .kind = "rented_enclave",
      .online = true,
      .hardware_label = enclave.provider + " · " + enclave.pq_key_id + " · " +
                        shortest_rate_text(enclave.hourly_vad_rate) + " VAD/h",
      .privacy_guarantee =
          "NIST FIPS 203 ML-KEM-768 + X25519 Blind RAM — üzemeltető nem fér "
          "hozzá az adathoz",
      .trust_tier = 2,
      .risk_label = "Tier 2 · Bérelt Vuduvuv Enklávé (" + enclave.region + " · Blind RAM)",
      .rtt_ms = 18,
      .cpu_cores = 16,
      .ram_gb = 64.0,
      .runtimes = {"mlkem768_enclave", "ollama"}};
  // An empty URL leaves remote_addr unset, so a reader can tell "no address" from an address that
  // is an empty string.
  if (!enclave.endpoint_url.empty()) worker.remote_addr = enclave.endpoint_url;
  return worker;
}

// The time and the core count have the same type, so swapping them in a call still compiles. The
// time comes first: in the first call below, 24 is milliseconds and 16 is cores.
QueueWorkerDto community_worker(std::string id, std::string name, std::string hardware,
                                std::uint64_t rtt, std::uint64_t cores, double ram,
                                std::vector<std::string> runtimes) {
  return {.id = std::move(id),
          .name = std::move(name),
          .kind = "vurad_community",
          .online = true,
          .hardware_label = std::move(hardware),
          .privacy_guarantee = std::string(kCommunityGuarantee),
          .trust_tier = 3,
          .risk_label = "Tier 3 · Közösségi vak csomópont",
          .rtt_ms = rtt,
          .cpu_cores = cores,
          .ram_gb = ram,
          .runtimes = std::move(runtimes)};
}

}  // namespace

std::string local_hardware_label(const monitor::HostHardwareProfileDto* profile) {
  if (!profile) return "linux x86_64";
  // Memory is rounded to the nearest whole number, halves away from zero: 31.4 gives "31 GB RAM"
  // and 31.5 gives "32 GB RAM". The worker's ram_gb field keeps the unrounded value.
  return profile->cpu_brand + " · " + std::to_string(profile->cpu_cores) + " cores · " +
         std::to_string(static_cast<long long>(std::llround(profile->total_ram_gb))) + " GB RAM";
}

std::string shortest_rate_text(double rate) { return base::json::format_plain_decimal(rate); }

boost::asio::awaitable<std::vector<QueueWorkerDto>> gather_queue_workers(AppState& state) {
  const auto profile_mode =
      sync::load_network_sovereignty_profile(updater_base_dir(state.workspaces_dir)).mode;
  // Decided once, before the first co_await, so the enclave filter and the community step at the
  // end follow the same mode even if the stored profile changes while the sources are being read.
  const bool local_only = profile_mode == sync::NetworkSovereigntyMode::LocalOnly;

  auto probe = [] { return monitor::collect_host_hardware_profile(); };
  auto profile = co_await blocking_task(std::move(probe));
  // A failed probe becomes a null pointer, so this machine is listed either way. The pointer is
  // used only during the call, as local_worker copies what it needs.
  std::vector<QueueWorkerDto> workers{local_worker(profile ? &*profile : nullptr)};

  if (state.sync) {
    auto dashboard = co_await state.sync->dashboard();
    std::vector<sync::SyncPeerDto> peers = dashboard.peers;
    // Pairs compare their first part first, and false sorts before true, so online peers lead.
    // Within each group the shorter time wins, and a missing time counts as the largest value.
    // Online at 40 ms, online without a time and offline at 5 ms therefore stay in that order.
    // Equal keys keep the dashboard's order.
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
      const auto key = [](const sync::SyncPeerDto& p) {
        return std::pair(!p.online, p.rtt_ms.value_or(std::numeric_limits<std::uint64_t>::max()));
      };
      return key(a) < key(b);
    });
    for (const auto& peer : peers) workers.push_back(peer_worker(peer));
  }

  // The task owns its own clone of the vault handle, so nothing in it refers to `state` while it
  // runs elsewhere.
  auto list_hosts = [vault = state.vault.clone()]() mutable {
    return vault::list_remote_hosts(vault);
  };
  // There are two results to check: the outer one says whether the task ran, the inner one whether
  // the vault could list its hosts. If either failed, no host is added and gathering goes on.
  if (auto hosts = co_await blocking_task(std::move(list_hosts)); hosts && *hosts) {
    for (const auto& host : **hosts) {
      // The name is compared with the whole list so far, which holds this machine, the peers and
      // the hosts added before. A host that is also a sync peer thus appears once, as the peer
      // with its live state. Of two saved hosts with the same name the first stays. The comparison
      // is case-sensitive.
      const bool taken = std::any_of(workers.begin(), workers.end(),
                                     [&](const auto& w) { return w.name == host.name; });
      if (!taken) workers.push_back(host_worker(host));
    }
  }

  auto list_enclaves = [vault = state.vault.clone()]() mutable {
    return vault::list_confidential_enclaves(vault);
  };
  if (auto enclaves = co_await blocking_task(std::move(list_enclaves)); enclaves && *enclaves) {
    for (const auto& enclave : **enclaves) {
      if (!enclave.enabled) continue;
      // Local-only mode keeps an enclave whose region reads "local" in any ASCII case, such as
      // "Local", and drops the others.
      if (local_only && base::ascii_lowercase(enclave.region) != "local") continue;
      workers.push_back(enclave_worker(enclave));
    }
  }

  if (!local_only) {
    workers.push_back(community_worker("vurad_comm_alpha", "Zozuz Worker #EU-M4-01 (Közösségi)",
                                       "Apple M4 Max · ML-KEM-768 + X25519 Blind Enclave", 24, 16,
                                       128.0, {"mlx_lm", "ollama"}));
    workers.push_back(community_worker("vurad_comm_beta", "Zozuz Worker #DE-RTX-08 (Közösségi)",
                                       "24GB VRAM GPU · ML-KEM-768 + X25519 Blind Enclave", 32, 24,
                                       64.0, {"ollama"}));
  }
  co_return workers;
}

}  // namespace varmello::daemon
