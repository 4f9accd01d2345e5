#pragma once
// The people and companies a document names, guessed from the local PII detector's findings
// (one record per paragraph that names someone, plus the names and companies found only in the
// whole text), and the redaction that first puts each contact mapping's stable token in place
// of its value, then runs the ordinary redaction over the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/anonymisation/anonim_records.h"
#include "vault/privacy/pii_tokens.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::anonymise {

// Paragraphs (split at "\n\n") each give one record of the first finding of every kind when it
// holds a name, company, e-mail or phone; then every name and company of the whole text not
// yet listed (ASCII case ignored) as a record of its own. Never fails.
std::vector<vault::ExtractedEntityInput> extract_heuristic_entities(std::string_view text);

// Appends the model's records whose name is empty or not yet listed (ASCII case ignored).
void merge_model_entities(std::vector<vault::ExtractedEntityInput>& entities,
                          const std::vector<vault::ExtractedEntityInput>& found);

struct MappedRedaction {
  std::string redacted_text;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  // False when the PII session could not keep the tokens: the text is redacted all the same,
  // but its tokens cannot be turned back into the values.
  bool reversible = true;
};

// The mappings' values replaced, longest first, by their tokens (each applied mapping counts
// once and is saved in the PII session so it can be reversed), then `redact_for_ai` under the
// policy and session. When the session cannot keep the tokens, the text is redacted under the
// same salt without it (the same tokens, not reversible): no value it hides is handed back.
MappedRedaction apply_contact_mappings_and_redact(
    vault::VaultManager& vault, std::string_view text, const vault::PiiRedactionPolicy& policy,
    const std::vector<vault::AnonimEntityMapping>& mappings,
    std::optional<std::string_view> session_id);

}  // namespace varmello::anonymise
