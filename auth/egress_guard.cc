/*
 * Decides for each outbound URL whether its host may be reached, and records the outcome. The mode
 * is worked out anew per call from the environment, the profile and the terms; in local-only mode
 * the host must then be private, by its form or by the addresses it resolves to. A refusal goes to
 * the shared log, the program log and, if there is a vault, its audit chain. A process-wide
 * registry lets clients without a guard of their own, and the gate of net/, find the newest living
 * one.
 */
#include "auth/egress_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "auth/egress_rules.h"
#include "base/clock.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "net/egress_gate.h"
#include "net/local_name_resolver.h"
#include "sync/config/program_network.h"
#include "vault/audit_chain.h"

namespace varmello::auth {

namespace {

// Quotes and escapes the text, so a quote in a service tag cannot break the JSON put together by
// hand below.
std::string json_string(std::string_view text) {
  std::string out;
  base::json::append_quoted(out, text);
  return out;
}

// Local-network names are resolved only where the local network answers: the hosts file and
// multicast DNS. The system's unicast resolver may be a public server, and asking it about the
// name would itself be a packet for the outside.
class LocalNetworkHostResolver final : public HostResolver {
 public:
  base::Result<std::vector<std::string>> resolve(std::string_view host) const override {
    return net::resolve_local_name(host);
  }
};

// The discovery clients' gate (net/egress_gate.h): the process's guard, whichever is installed
// when the call is made.
class ProcessGuardGate final : public net::EgressGate {
 public:
  std::expected<net::EgressPermit, net::EgressDenial> admit(std::string_view service,
                                                            std::string_view url) const override {
    // The guard is looked up per call, so a guard installed later takes over without a new gate.
    auto verdict = process_egress_guard()->check(service, url);
    if (!verdict) return std::unexpected(denial(verdict.error()));
    return net::EgressPermit{.local_only = verdict->local_only,
                             .pinned_addresses = std::move(verdict->pinned_addresses)};
  }
  bool local_only() const override { return process_egress_guard()->local_only(); }
  bool allows_address(std::string_view address) const override {
    return is_private_or_vpn_address(address);
  }
  net::EgressDenial refuse(std::string_view service, std::string_view target) const override {
    return denial(process_egress_guard()->refuse(service, target));
  }

 private:
  static net::EgressDenial denial(const EgressRefusal& refusal) {
    return {.service = refusal.service, .target = refusal.target, .message = refusal.message()};
  }
};

// Appends to a bounded list while the total counts on: the 51st event drops the oldest, leaving 50
// entries and a total of 51.
template <typename Event>
void keep_last(std::deque<Event>& recent, std::uint64_t& total, Event event) {
  if (total < std::numeric_limits<std::uint64_t>::max()) ++total;
  while (recent.size() >= kEgressLogCapacity) recent.pop_front();
  recent.push_back(std::move(event));
}

// Weak pointers keep the registry from prolonging a guard's life; its owner alone decides that.
struct GuardRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<const EgressGuard>> guards;
};

GuardRegistry& registry() {
  static GuardRegistry instance;
  return instance;
}

}  // namespace

void EgressAuditLog::record(EgressBlockedEvent event) {
  keep_last(recent, total_blocked, std::move(event));
}

void EgressAuditLog::record_allowed(EgressAllowedEvent event) {
  keep_last(recent_allowed, total_allowed, std::move(event));
}

void SharedEgressAuditLog::record(EgressBlockedEvent event) {
  std::lock_guard lock(mutex_);
  log_.record(std::move(event));
}

void SharedEgressAuditLog::record_allowed(EgressAllowedEvent event) {
  std::lock_guard lock(mutex_);
  log_.record_allowed(std::move(event));
}

EgressAuditLog SharedEgressAuditLog::snapshot() const {
  // The copy is made before the lock is released, so lists and totals in it belong together.
  std::lock_guard lock(mutex_);
  return log_;
}

std::shared_ptr<const HostResolver> local_network_host_resolver() {
  static const auto resolver = std::make_shared<const LocalNetworkHostResolver>();
  return resolver;
}

// After this, log and resolver are set, and the other methods use them without a null check.
EgressGuard::EgressGuard(EgressGuardOptions options) : options_(std::move(options)) {
  if (!options_.log) options_.log = std::make_shared<SharedEgressAuditLog>();
  if (!options_.resolver) options_.resolver = local_network_host_resolver();
}

EgressGuard::ModeInForce EgressGuard::mode_in_force() const {
  ModeInForce in_force{
      .mode =
          options_.config_dir.empty()
              ? sync::network_sovereignty_mode_from_env(options_.environment)
              : sync::load_program_network_profile(options_.config_dir, options_.environment).mode};
  // Before the user has chosen, nothing but the machine and its private networks is reached.
  if (options_.terms_accepted && !options_.terms_accepted()) {
    in_force.terms_pending = true;
    // Must be read before the mode is overwritten on the next line; afterwards it would be false
    // every time.
    in_force.held_by_terms_alone = in_force.mode != sync::NetworkSovereigntyMode::LocalOnly;
    in_force.mode = sync::NetworkSovereigntyMode::LocalOnly;
  }
  return in_force;
}

bool EgressGuard::local_only() const {
  return mode_in_force().mode == sync::NetworkSovereigntyMode::LocalOnly;
}

// Writes the pinned addresses only on success. A failed or empty lookup counts as not cleared, and
// one public address among several private ones is enough to refuse the name.
bool EgressGuard::host_is_cleared(const std::string& host, EgressClearance& clearance) const {
  // A URL without a host names no place the guard could judge.
  if (host.empty()) return false;
  if (!needs_resolution_for_egress(host)) return is_private_or_vpn_host(host);
  auto addresses = options_.resolver->resolve(host);
  if (!addresses || addresses->empty()) return false;
  for (const auto& address : *addresses) {
    if (!is_private_or_vpn_address(address)) return false;
  }
  clearance.pinned_addresses = std::move(*addresses);
  return true;
}

EgressVerdict EgressGuard::check(std::string_view service, std::string_view url) const {
  return judge(service, url, Listing::allowed_calls);
}

EgressVerdict EgressGuard::check_ahead(std::string_view service, std::string_view url) const {
  return judge(service, url, Listing::refusals_only);
}

EgressVerdict EgressGuard::judge(std::string_view service, std::string_view url,
                                 Listing listing) const {
  // Read once and handed on, so the verdict and its log entry agree even if the mode is changed
  // meanwhile.
  const ModeInForce in_force = mode_in_force();
  EgressClearance clearance;
  clearance.host = extract_host_for_egress(url);
  if (in_force.mode == sync::NetworkSovereigntyMode::LocalOnly) {
    clearance.local_only = true;
    if (!host_is_cleared(clearance.host, clearance)) {
      return std::unexpected(refuse_in(in_force, service, clearance.host));
    }
  }
  if (listing == Listing::allowed_calls) list_allowed(in_force, service, clearance.host);
  return clearance;
}

void EgressGuard::list_allowed(const ModeInForce& in_force, std::string_view service,
                               const std::string& host) const {
  // Hosts on the private network are listed too, also in local-only mode; only this machine is
  // left out.
  if (host.empty() || stays_on_this_machine(host)) return;
  options_.log->record_allowed(
      EgressAllowedEvent{.timestamp_ms = base::unix_ms(),
                         .service = std::string(service),
                         .target = host,
                         .mode = std::string(sync::mode_text(in_force.mode))});
}

// Does not judge the target again: the caller has already decided, and each call adds a record.
EgressRefusal EgressGuard::refuse(std::string_view service, std::string_view target) const {
  return refuse_in(mode_in_force(), service, target);
}

EgressRefusal EgressGuard::refuse_in(const ModeInForce& in_force, std::string_view service,
                                     std::string_view target) const {
  // The flag and the reason below can differ. With the terms open and a saved local-only mode, the
  // reason names the terms, yet the flag is false, because accepting them would not let the call
  // out.
  EgressRefusal refusal{.service = std::string(service),
                        .target = std::string(target),
                        .terms_pending = in_force.held_by_terms_alone};
  const std::string_view reason =
      in_force.terms_pending ? kEgressTermsPendingReason : kEgressBlockReason;
  options_.log->record(EgressBlockedEvent{.timestamp_ms = base::unix_ms(),
                                          .service = refusal.service,
                                          .target = refusal.target,
                                          .reason = std::string(reason)});
  base::log_warn(in_force.terms_pending ? "outbound call blocked: the terms are not accepted yet"
                                        : "outbound call blocked in local-only mode",
                 {{"code", std::string(kEgressRefusalCode)},
                  {"service", refusal.service},
                  {"target", refusal.target}});
  if (options_.vault) {
    base::json::Value details;
    std::string text = "{\"mode\":\"local_only\",\"reason\":" + json_string(reason) +
                       ",\"service\":" + json_string(refusal.service) + "}";
    // Should the text not parse, only the audit entry is left out; the log entry and the warning
    // are already written.
    if (base::json::Value::parse(text, details)) {
      vault::VaultManager vault = options_.vault->clone();
      // The refusal stands whether or not the chain takes the entry.
      (void)vault::append_audit_chain_entry(vault, "daemon", "egress_blocked", refusal.target,
                                            details);
    }
  }
  return refusal;
}

void install_egress_guard(const std::shared_ptr<const EgressGuard>& guard) {
  // From now on the discovery clients of net/ ask the process's guard as well.
  static std::once_flag gate_once;
  // Once is enough, because the gate holds no guard and asks for the current one each time.
  std::call_once(gate_once,
                 [] { net::install_egress_gate(std::make_shared<const ProcessGuardGate>()); });
  auto& instance = registry();
  std::lock_guard lock(instance.mutex);
  // Clears out dead entries, so repeated installs do not let the list grow without end.
  std::erase_if(instance.guards, [](const auto& weak) { return weak.expired(); });
  instance.guards.push_back(guard);
}

std::shared_ptr<const EgressGuard> process_egress_guard() {
  {
    auto& instance = registry();
    std::lock_guard lock(instance.mutex);
    // Newest first: with A then B installed, B answers; once B is gone A does again, and after
    // both the fallback below.
    for (auto it = instance.guards.rbegin(); it != instance.guards.rend(); ++it) {
      if (auto guard = it->lock()) return guard;
    }
  }
  // Default options mean no profile file, no vault and no terms to wait for. It is built on first
  // need and kept, so its log lasts as long as the process.
  static const auto environment_only = std::make_shared<const EgressGuard>(EgressGuardOptions{});
  return environment_only;
}

}  // namespace varmello::auth
