#pragma once
// The outbound egress guard: every call of the local service to a host outside the machine
// passes `EgressGuard::check` first (the shared HTTP client calls it for every hop, redirects
// included, so no caller can skip it). While the network sovereignty profile of the
// configuration directory says "local_only", a host that is not loopback, private or VPN-range
// is refused: the refusal goes into the in-memory `EgressAuditLog` (last 50 and a total) and, as
// actor "daemon", into the vault's audit chain. Every other mode lets everything through and
// records nothing. The profile is read on every call, so a saved mode governs the next call.
//
// Two rules are stricter than the host classifier alone: a name ending ".local", ".lan" or
// ".internal" passes only when every address it resolves to is private (anyone on the network
// may answer for such a name), and the transfer is then pinned to those checked addresses; and a
// URL without a host is refused. Such names are resolved through the hosts file and multicast
// DNS only, never through the system's unicast name server.
//
// The mode is the program's one network mode (sync/config/program_network.h): the profile the
// sovereignty routes save, where a local-only mode in the sync settings wins. Installing a guard
// also makes the process's guard the gate of the discovery clients in net/ (pkarr, DNS TXT), so
// those calls are judged, refused and logged here too.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/egress_refusal.h"
#include "base/json.h"
#include "base/result.h"
#include "sync/config/environment.h"
#include "vault/vault_manager.h"

namespace varmello::auth {

inline constexpr std::string_view kEgressBlockReason = "local_only_air_gapped_kill_switch";
inline constexpr std::size_t kEgressLogCapacity = 50;

struct EgressBlockedEvent {
  std::uint64_t timestamp_ms = 0;
  std::string service;
  std::string target;
  std::string reason;

  friend bool operator==(const EgressBlockedEvent&, const EgressBlockedEvent&) = default;
};
VARMELLO_RECORD(EgressBlockedEvent, JREQ(timestamp_ms), JREQ(service), JREQ(target), JREQ(reason));

struct EgressAuditLog {
  // Oldest first, at most kEgressLogCapacity.
  std::deque<EgressBlockedEvent> recent;
  // Every refusal since start; saturates instead of wrapping.
  std::uint64_t total_blocked = 0;

  void record(EgressBlockedEvent event);
};

// The log every copy of the service's state shares. The mutex is held only to record or copy.
class SharedEgressAuditLog {
 public:
  void record(EgressBlockedEvent event);
  EgressAuditLog snapshot() const;

 private:
  mutable std::mutex mutex_;
  EgressAuditLog log_;
};

// Name resolution as the guard needs it: the addresses (text form) a host name resolves to.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual base::Result<std::vector<std::string>> resolve(std::string_view host) const = 0;
};
// The resolver of local-network names the guard uses by default: the hosts file, then multicast
// DNS on the local link (net/local_name_resolver.h); never a unicast name server.
std::shared_ptr<const HostResolver> local_network_host_resolver();

// What the guard lets through.
struct EgressClearance {
  std::string host;
  // The local-only mode is in force: the connection itself must land on a private address.
  bool local_only = false;
  // For a name that had to be resolved: the checked addresses the transfer must connect to.
  std::vector<std::string> pinned_addresses;
};
using EgressVerdict = std::expected<EgressClearance, EgressRefusal>;

struct EgressGuardOptions {
  // Where "network_sovereignty.json" is read from; empty: no file, the default profile with the
  // environment's mode.
  std::filesystem::path config_dir;
  std::shared_ptr<SharedEgressAuditLog> log;
  // The vault whose audit chain receives the refusals; none: no audit entry.
  std::optional<vault::VaultManager> vault;
  sync::Environment environment = sync::Environment::process();
  std::shared_ptr<const HostResolver> resolver;
};

class EgressGuard {
 public:
  explicit EgressGuard(EgressGuardOptions options);

  // Steps of the guard for one destination. A refusal has been logged and audited already.
  EgressVerdict check(std::string_view service, std::string_view url) const;
  // Whether the profile in force is in the local-only mode.
  bool local_only() const;
  // Records a refusal found by the caller (a connection about to reach a public address) and
  // returns it.
  EgressRefusal refuse(std::string_view service, std::string_view target) const;

  const std::filesystem::path& config_dir() const { return options_.config_dir; }
  const std::shared_ptr<SharedEgressAuditLog>& log() const { return options_.log; }

 private:
  bool host_is_cleared(const std::string& host, EgressClearance& clearance) const;
  EgressGuardOptions options_;
};

// The guard that clients built without one of their own consult: the most recently installed
// one that is still alive (the running service installs its own), else a guard that knows only
// the environment's network mode. The registry holds guards weakly.
void install_egress_guard(const std::shared_ptr<const EgressGuard>& guard);
std::shared_ptr<const EgressGuard> process_egress_guard();

}  // namespace varmello::auth
