#pragma once
// The service's one writer of audit events whose actor is the signed-in user on this machine.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

// The actor and the completed details of one event.
struct AuditActor {
  std::string account_label;  // account_email, else subject_id, else "local-operator"
  std::string machine_label;
  std::string actor() const { return account_label + "@" + machine_label; }
};
AuditActor resolve_audit_actor(vault::VaultManager& vault);

// A non-object becomes {"value": it}; "machine" and "user" are added unless present.
nlohmann::json complete_audit_details(nlohmann::json details, const AuditActor& actor);

// Appends one entry to the vault's audit chain on the blocking pool and waits for it. Never
// fails towards the caller: a failed append is logged as a warning (so that a broken chain
// does not go unnoticed) and the caller carries on.
boost::asio::awaitable<void> record_audit_event(vault::VaultManager& vault, std::string action,
                                                std::string target, nlohmann::json details);

}  // namespace varmello::daemon
