#pragma once
// The workers a queue shard can go to, gathered anew for every request: this machine first,
// then the sync peers, the saved remote hosts, the enabled confidential enclaves and, unless
// the network mode is local-only, the two community workers.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::monitor {
struct HostHardwareProfileDto;
}

namespace varmello::daemon {

struct AppState;
class RouteTable;

inline constexpr std::string_view kLocalWorkerId = "node_local_self";

struct QueueWorkerDto {
  std::string id;
  std::string name;
  std::string kind;  // "local", "own_mesh", "rented_enclave" or "vurad_community"
  bool online = false;
  std::string hardware_label;
  bool pq_ready = true;
  std::string privacy_guarantee;
  std::uint8_t trust_tier = 0;
  std::string risk_label;
  std::optional<std::uint64_t> rtt_ms;
  std::optional<std::string> remote_addr;
  std::optional<std::uint64_t> cpu_cores;
  std::optional<double> ram_gb;
  std::vector<std::string> runtimes;
};
VARMELLO_RECORD(QueueWorkerDto, JREQ(id), JREQ(name), JREQ(kind), JREQ(online),
                JREQ(hardware_label), JREQ(pq_ready), JREQ(privacy_guarantee), JREQ(trust_tier),
                JREQ(risk_label), JREQ(rtt_ms), JREQ(remote_addr), JREQ(cpu_cores), JREQ(ram_gb),
                JREQ(runtimes));

boost::asio::awaitable<std::vector<QueueWorkerDto>> gather_queue_workers(AppState& state);

// The label of this machine's worker: brand, cores and rounded memory, or "linux x86_64".
std::string local_hardware_label(const monitor::HostHardwareProfileDto* profile);
// `hourly_vad_rate` in its shortest form ("2.5", "4").
std::string shortest_rate_text(double rate);

}  // namespace varmello::daemon
