#pragma once
// The redaction engine: finds the secrets and personal data that a policy asks for and replaces
// secrets by the fixed markers and personal data by salted tokens, listing each token with its
// original so that the text can be restored later. In memory, without regular expressions,
// models or network; never fails.

#include <string_view>

#include "vault/privacy/pii_detect.h"
#include "vault/privacy/pii_tokens.h"

namespace varmello::vault {

// Every candidate span the policy's detectors find, in pass order (secrets, trade secrets,
// e-mail, websites, IBAN and tax numbers, cards, phones, addresses, companies, titles, names).
SpanList collect_pii_spans(std::string_view text, const PiiRedactionPolicy& policy);

// The spans that survive ranking (start, then the longer, then secrets first, then collection
// order) and overlap resolution, in text order.
SpanList resolve_pii_spans(std::string_view text, SpanList candidates);

PiiRedactionResult redact_text_locally(std::string_view text, const PiiRedactionPolicy& policy,
                                       const PiiSalt& salt);

}  // namespace varmello::vault
