/*
 * Records an audit event in three steps: it settles who acted, completes the details with that
 * actor, and appends the entry on the blocking pool. The actor is looked up once per event, so the
 * entry's actor and the "user" and "machine" added to its details agree. An append error travels
 * back as a value and ends as a log warning.
 */
#include "daemon/core/audit_event.h"

#include <nlohmann/json.hpp>

#include "base/blocking.h"
#include "base/json_value_nlohmann.h"
#include "base/log.h"
#include "base/text.h"
#include "daemon/core/machine_label.h"
#include "vault/audit_chain.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

bool is_blank(const std::string& text) { return base::trim_white_space(text).empty(); }

// The closure owns everything it uses, so the pool thread holds no reference into the coroutine
// that waits for it. An empty optional means success; both returns spell out the optional type
// because the lambda's return type is deduced and must match.
auto append_work(vault::VaultManager vault, std::string actor, std::string action,
                 std::string target, base::json::Value detail) {
  return [vault = std::move(vault), actor = std::move(actor), action = std::move(action),
          target = std::move(target), detail = std::move(detail)]() mutable {
    auto appended = vault::append_audit_chain_entry(vault, actor, action, target, detail);
    if (!appended) return std::optional<base::Error>(appended.error());
    return std::optional<base::Error>();
  };
}

}  // namespace

AuditActor resolve_audit_actor(vault::VaultManager& vault) {
  const vault::QuendrialAuthConfig config = vault::get_quendrial_auth(vault);
  AuditActor actor{.account_label = "local-operator", .machine_label = local_machine_label()};
  // Blankness is judged on trimmed text, but the label keeps the text as stored. With an email of
  // two spaces and the subject_id "u-17" on machine "desk", actor() gives "u-17@desk".
  if (!is_blank(config.account_email)) {
    actor.account_label = config.account_email;
  } else if (!is_blank(config.subject_id)) {
    actor.account_label = config.subject_id;
  }
  return actor;
}

nlohmann::json complete_audit_details(nlohmann::json details, const AuditActor& actor) {
  // The wrapping has to come first, since adding a string key to an array, a string or a number
  // throws. A bare 5 becomes {"value":5} and then gains the two keys; null is wrapped the same
  // way.
  if (!details.is_object()) details = nlohmann::json{{"value", std::move(details)}};
  // A key that is present wins even when its value is null, because contains looks only for the
  // key.
  if (!details.contains("machine")) details["machine"] = actor.machine_label;
  if (!details.contains("user")) details["user"] = actor.account_label;
  return details;
}

boost::asio::awaitable<void> record_audit_event(vault::VaultManager& vault, std::string action,
                                                std::string target, nlohmann::json details) {
  const AuditActor actor = resolve_audit_actor(vault);
  base::json::Value detail =
      base::json::value_from_nlohmann(complete_audit_details(std::move(details), actor));
  // The action is copied, not moved, because the warning below still names it.
  auto work = append_work(vault.clone(), actor.actor(), action, target, std::move(detail));
  std::optional<base::Error> failure = co_await base::blocking(std::move(work));
  if (failure) {
    base::log_warn("audit event not recorded", {{"action", action}, {"error", *failure}});
  }
}

}  // namespace varmello::daemon
