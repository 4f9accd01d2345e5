/*
 * Decides whether a prompt may go to a given model address and in what form. The egress check
 * comes first, so a refused address costs no vault work; then the host decides whether the text
 * passes unchanged or goes through redaction in the vault. The caller gets either text to send or
 * a stop that tells a refused address from a failed redaction.
 */
#include "agents/ai_guard.h"

#include <nlohmann/json.hpp>

#include "agents/model_call.h"
#include "auth/egress_guard.h"
#include "auth/egress_rules.h"
#include "base/json_value_nlohmann.h"
#include "vault/audit_chain.h"
#include "vault/privacy/pii_sessions.h"

namespace varmello::agents {

namespace {

vault::PiiRedactionPolicy ai_policy() {
  return vault::PiiRedactionPolicy{.redact_secrets = true,
                                   .redact_emails = true,
                                   .redact_phones = true,
                                   .redact_ibans = true,
                                   .redact_tax_ids = true,
                                   .redact_cards = true};
}

}  // namespace

std::expected<GuardedPrompt, GuardStop> guard_ai_prompt(
    vault::VaultManager& vault, const std::shared_ptr<const auth::EgressGuard>& guard,
    std::string_view base_url, std::string_view session_id, std::string_view prompt) {
  const auto& judge = guard ? guard : auth::process_egress_guard();
  // The dispatch that follows passes the guard itself, and is listed there.
  if (!judge->check_ahead(kAgentEgressService, base_url)) {
    return std::unexpected(
        GuardStop{.kind = GuardStopKind::blocked,
                  .message = "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva (" +
                             shown_server_address(base_url) + ")."});
  }
  const std::string host = auth::extract_host_for_egress(base_url);
  // A private or VPN host gets the prompt word for word: the vault is not touched, no audit entry
  // is written and `redacted` stays false.
  if (auth::is_private_or_vpn_host(host)) return GuardedPrompt{.text = std::string(prompt)};

  auto redacted = vault::redact_for_ai(vault, prompt, ai_policy(), session_id);
  // A failed redaction ends the call with an error instead of falling back to the raw prompt,
  // which would carry personal data to a public host.
  if (!redacted) {
    return std::unexpected(
        GuardStop{.kind = GuardStopKind::failed, .message = redacted.error().to_string()});
  }
  if (redacted->secrets_redacted_count != 0 || redacted->pii_tokens_count != 0) {
    // The entry holds the session id and the two counts, not the prompt or the values replaced.
    const nlohmann::json details = {{"session_id", std::string(session_id)},
                                    {"secrets_redacted", redacted->secrets_redacted_count},
                                    {"pii_tokens", redacted->pii_tokens_count}};
    // The guard's record is best effort: a failed append does not stop the call.
    (void)vault::append_audit_chain_entry(vault, "agent_guard", "agent_ai_pii_redacted", host,
                                          base::json::value_from_nlohmann(details));
  }
  // `redacted` is true even when both counts are zero: it says which path the text took, not that
  // something was replaced.
  return GuardedPrompt{.text = std::move(redacted->redacted_text), .redacted = true};
}

}  // namespace varmello::agents
