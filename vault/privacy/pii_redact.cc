#include "vault/privacy/pii_redact.h"

#include <algorithm>
#include <unordered_set>

#include "vault/privacy/pii_text_internal.h"

namespace varmello::vault {

SpanList collect_pii_spans(std::string_view text, const PiiRedactionPolicy& policy) {
  PiiScanText scan(text);
  SpanList spans;
  if (policy.redact_secrets) {
    detect_private_key_blocks(text, spans);
    detect_secret_tokens(text, spans);
  }
  if (policy.redact_business_secrets) {
    detect_custom_secret_terms(scan, policy.custom_secret_terms, spans);
    detect_labelled_secret_lines(scan, spans);
  }
  if (policy.redact_emails) detect_emails(text, spans);
  if (policy.redact_websites) detect_websites(text, spans);
  if (policy.redact_ibans || policy.redact_tax_ids) {
    detect_ibans_and_tax_numbers(text, policy.redact_ibans, policy.redact_tax_ids, spans);
  }
  if (policy.redact_cards) detect_cards(text, spans);
  if (policy.redact_phones) detect_phones(text, spans);
  if (policy.redact_addresses) detect_addresses(scan, spans);
  if (policy.redact_companies) detect_companies(text, spans);
  if (policy.redact_titles) detect_titles(scan, spans);
  if (policy.redact_names) detect_names(text, spans);
  return spans;
}

SpanList resolve_pii_spans(std::string_view text, SpanList candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SpanMatch& a, const SpanMatch& b) {
                     if (a.start != b.start) return a.start < b.start;
                     std::size_t length_a = a.end - a.start, length_b = b.end - b.start;
                     if (length_a != length_b) return length_a > length_b;
                     return a.is_secret && !b.is_secret;
                   });
  SpanList kept;
  std::size_t last_end = 0;
  for (const SpanMatch& span : candidates) {
    if (span.start < last_end || span.end <= span.start || span.end > text.size()) continue;
    if (!pii::is_character_boundary(text, span.start) ||
        !pii::is_character_boundary(text, span.end)) {
      continue;
    }
    kept.push_back(span);
    last_end = span.end;
  }
  return kept;
}

PiiRedactionResult redact_text_locally(std::string_view text, const PiiRedactionPolicy& policy,
                                       const PiiSalt& salt) {
  SpanList spans = resolve_pii_spans(text, collect_pii_spans(text, policy));
  PiiRedactionResult result;
  result.redacted_text.reserve(text.size());
  std::unordered_set<std::string> listed;
  std::size_t copied = 0;
  for (const SpanMatch& span : spans) {
    result.redacted_text.append(text.substr(copied, span.start - copied));
    ++result.summary_by_kind[std::string(span.kind)];
    if (span.is_secret) {
      ++result.secrets_redacted_count;
      result.redacted_text.append(span.kind == pii_kind::kTradeSecret ? kTradeSecretMarker
                                                                      : kSecretMarker);
    } else {
      std::string_view original = text.substr(span.start, span.end - span.start);
      std::string token = make_entity_token(span.kind, original, salt);
      result.redacted_text.append(token);
      ++result.pii_tokens_count;
      if (listed.insert(token).second) {
        result.token_map.push_back(
            {std::move(token), std::string(span.kind), std::string(original)});
      }
    }
    copied = span.end;
  }
  result.redacted_text.append(text.substr(copied));
  return result;
}

}  // namespace varmello::vault
