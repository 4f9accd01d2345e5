#pragma once
// The outbound egress guard: every call of the local service to a host outside the machine
// passes `EgressGuard::check` first (the shared HTTP client calls it for every hop, redirects
// included, so no caller can skip it). While the network sovereignty profile of the
// configuration directory says "local_only", a host that is not loopback, private or VPN-range
// is refused: the refusal goes into the in-memory `EgressAuditLog` (last 50 and a total) and, as
// actor "daemon", into the vault's audit chain. Every other mode lets everything through and
// lets everything through. The profile is read on every call, so a saved mode governs the next
// call.
//
// Until the user has accepted the terms, every mode counts as local-only: nothing but the
// machine and its private networks is reached before the user has chosen. The guard asks its
// `terms_accepted` reader on every call, so an acceptance governs the next call without a
// restart.
//
// What the guard lets out of the machine (every destination but loopback) is listed too, beside
// the refusals: the last 50 and a total, with the host, the service tag, the time and the mode in
// force, so that a user can see what the service sent where.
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
#include <functional>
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
#include "sync/config/sovereignty.h"
#include "vault/vault_manager.h"

namespace varmello::auth {

inline constexpr std::string_view kEgressBlockReason = "local_only_air_gapped_kill_switch";
// The reason of a refusal made because the terms are not accepted yet.
inline constexpr std::string_view kEgressTermsPendingReason = "terms_not_accepted";
inline constexpr std::size_t kEgressLogCapacity = 50;

struct EgressBlockedEvent {
  std::uint64_t timestamp_ms = 0;
  std::string service;
  std::string target;
  std::string reason;

  friend bool operator==(const EgressBlockedEvent&, const EgressBlockedEvent&) = default;
};
VARMELLO_RECORD(EgressBlockedEvent, JREQ(timestamp_ms), JREQ(service), JREQ(target), JREQ(reason));

// One call the guard let out of the machine.
struct EgressAllowedEvent {
  std::uint64_t timestamp_ms = 0;
  std::string service;
  // The host, as extracted from the URL.
  std::string target;
  // The mode in force: "local_only" before the terms are accepted, whatever the profile says.
  std::string mode;

  friend bool operator==(const EgressAllowedEvent&, const EgressAllowedEvent&) = default;
};
VARMELLO_RECORD(EgressAllowedEvent, JREQ(timestamp_ms), JREQ(service), JREQ(target), JREQ(mode));

struct EgressAuditLog {
  // Oldest first, at most kEgressLogCapacity.
  std::deque<EgressBlockedEvent> recent;
  // Every refusal since start; saturates instead of wrapping.
  std::uint64_t total_blocked = 0;
  // The calls let out of the machine: oldest first, at most kEgressLogCapacity.
  std::deque<EgressAllowedEvent> recent_allowed;
  // Every call let out since start; saturates instead of wrapping.
  std::uint64_t total_allowed = 0;

  void record(EgressBlockedEvent event);
  void record_allowed(EgressAllowedEvent event);
};

// The log every copy of the service's state shares. The mutex is held only to record or copy.
class SharedEgressAuditLog {
 public:
  void record(EgressBlockedEvent event);
  void record_allowed(EgressAllowedEvent event);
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
  // Whether the user has accepted the terms, asked on every call; until it says yes every mode
  // counts as local-only. None: no terms to wait for (a client outside the service, a tool).
  std::function<bool()> terms_accepted;
};

class EgressGuard {
 public:
  explicit EgressGuard(EgressGuardOptions options);

  // Steps of the guard for one destination, right before it is reached. A refusal has been
  // logged and audited already; a destination let out of the machine is listed.
  EgressVerdict check(std::string_view service, std::string_view url) const;
  // The same verdict for a caller that judges a destination ahead of a send which passes
  // `check` itself (the shared HTTP client does for every hop): a refusal is logged and audited,
  // but what is let through is listed only by that send, once.
  EgressVerdict check_ahead(std::string_view service, std::string_view url) const;
  // Whether the local-only mode is in force: the profile says so, or the terms are not accepted.
  bool local_only() const;
  // Records a refusal found by the caller (a connection about to reach a public address) and
  // returns it.
  EgressRefusal refuse(std::string_view service, std::string_view target) const;

  const std::filesystem::path& config_dir() const { return options_.config_dir; }
  const std::shared_ptr<SharedEgressAuditLog>& log() const { return options_.log; }

 private:
  enum class Listing { allowed_calls, refusals_only };
  struct ModeInForce {
    sync::NetworkSovereigntyMode mode;
    bool terms_pending = false;
    // The terms alone keep calls in: the saved mode itself is not local-only.
    bool held_by_terms_alone = false;
  };
  ModeInForce mode_in_force() const;
  EgressVerdict judge(std::string_view service, std::string_view url, Listing listing) const;
  EgressRefusal refuse_in(const ModeInForce& in_force, std::string_view service,
                          std::string_view target) const;
  void list_allowed(const ModeInForce& in_force, std::string_view service,
                    const std::string& host) const;
  bool host_is_cleared(const std::string& host, EgressClearance& clearance) const;
  EgressGuardOptions options_;
};

// The guard that clients built without one of their own consult: the most recently installed
// one that is still alive (the running service installs its own), else a guard that knows only
// the environment's network mode. The registry holds guards weakly.
void install_egress_guard(const std::shared_ptr<const EgressGuard>& guard);
std::shared_ptr<const EgressGuard> process_egress_guard();

}  // namespace varmello::auth
