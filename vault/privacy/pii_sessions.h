#pragma once
// PII sessions: the tokens of one conversation or document, kept under a caller's session id so
// that a later answer quoting them can be rehydrated, even in another request. Each session's
// token list is sealed under the data key (a `ZkCloudEnvelope` labelled with the session id) in
// the table `pii_sessions`. Merges into one session are serialised, so two redactions at the
// same moment never drop each other's new tokens.

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/privacy/pii_redact.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

// The salt that keys the tokens of `redact_for_ai`: derived from the data key while unlocked,
// from the vault directory's path while locked. Derived anew at each call; never fails.
SecretKey pii_session_salt(VaultManager& vault);

// The associated data that binds a session's sealed list to its (trimmed) id.
std::string pii_session_label(std::string_view trimmed_session_id);

// Redacts with the session salt; with a non-blank session id on an unlocked vault, merges the
// new tokens into the session's stored list and returns the merged list as `token_map`.
base::Result<PiiRedactionResult> redact_for_ai(VaultManager& vault, std::string_view text,
                                               const PiiRedactionPolicy& policy,
                                               std::optional<std::string_view> session_id);

// Rehydrates with the session's stored tokens (unlocked vault) followed by the given ones; a
// stored entry wins over a given entry with the same token. Never fails.
std::string rehydrate_from_ai(VaultManager& vault, std::string_view text,
                              const std::vector<PiiRedactionEntry>& entries,
                              std::optional<std::string_view> session_id);

// The session's stored list (empty when the id is blank or has no row).
base::Result<std::vector<PiiRedactionEntry>> load_pii_session_tokens(VaultManager& vault,
                                                                     std::string_view session_id);

// Appends the entries whose token and original are not blank and whose token is new to the
// session (unlocked vault and non-blank id; otherwise nothing is written).
base::Result<void> save_pii_session_tokens(VaultManager& vault, std::string_view session_id,
                                           const std::vector<PiiRedactionEntry>& entries);

}  // namespace varmello::vault
