#pragma once
// What every user of the PII redaction engine shares: the policy, entry and result records, the
// salted tokens that stand in for personal data ("[[QV:" kind ":" eight upper-case hex digits
// "]]"), the two fixed markers that stand in for secrets, and rehydration, which puts the
// originals back. Pure functions: no state, no input or output, safe on any thread.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// The key of the keyed BLAKE3 hash that makes tokens. Any 32 bytes, zeros included.
using PiiSalt = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kPiiTokenPrefix = "[[QV:";
inline constexpr std::string_view kPiiTokenSuffix = "]]";
inline constexpr std::string_view kSecretMarker = "[[QV:SECRET:REDACTED]]";
inline constexpr std::string_view kTradeSecretMarker = "[[QV:TRADE_SECRET:REDACTED]]";

// The kinds of detected spans; the first two are the secret kinds.
namespace pii_kind {
inline constexpr std::string_view kSecret = "SECRET";
inline constexpr std::string_view kTradeSecret = "TRADE_SECRET";
inline constexpr std::string_view kEmail = "EMAIL";
inline constexpr std::string_view kWebsite = "WEBSITE";
inline constexpr std::string_view kIban = "IBAN";
inline constexpr std::string_view kTax = "TAX";
inline constexpr std::string_view kTaj = "TAJ";
inline constexpr std::string_view kCard = "CARD";
inline constexpr std::string_view kPhone = "PHONE";
inline constexpr std::string_view kAddress = "ADDRESS";
inline constexpr std::string_view kCompany = "COMPANY";
inline constexpr std::string_view kTitle = "TITLE";
inline constexpr std::string_view kPerson = "PERSON";
}  // namespace pii_kind

// What one redaction call looks for. Every key is optional when read.
struct PiiRedactionPolicy {
  bool redact_secrets = true;
  bool redact_emails = true;
  bool redact_phones = true;
  bool redact_ibans = true;
  bool redact_tax_ids = true;
  bool redact_cards = true;
  bool redact_names = false;
  bool redact_titles = false;
  bool redact_addresses = false;
  bool redact_websites = false;
  bool redact_companies = false;
  bool redact_business_secrets = false;
  std::vector<std::string> custom_secret_terms;
};
VARMELLO_RECORD(PiiRedactionPolicy, JDEF(redact_secrets), JDEF(redact_emails), JDEF(redact_phones),
                JDEF(redact_ibans), JDEF(redact_tax_ids), JDEF(redact_cards), JDEF(redact_names),
                JDEF(redact_titles), JDEF(redact_addresses), JDEF(redact_websites),
                JDEF(redact_companies), JDEF(redact_business_secrets), JDEF(custom_secret_terms));

// One reversible replacement.
struct PiiRedactionEntry {
  std::string token;
  std::string kind;
  std::string original;

  friend bool operator==(const PiiRedactionEntry&, const PiiRedactionEntry&) = default;
};
VARMELLO_RECORD(PiiRedactionEntry, JREQ(token), JREQ(kind), JREQ(original));

// The outcome of one redaction call.
struct PiiRedactionResult {
  std::string redacted_text;
  std::vector<PiiRedactionEntry> token_map;  // one entry per distinct token, first occurrence order
  std::uint64_t secrets_redacted_count = 0;
  std::uint64_t pii_tokens_count = 0;
  std::map<std::string, std::uint64_t> summary_by_kind;
};
VARMELLO_RECORD(PiiRedactionResult, JREQ(redacted_text), JREQ(token_map),
                JREQ(secrets_redacted_count), JREQ(pii_tokens_count), JREQ(summary_by_kind));

// "[[QV:" kind ":" the first four bytes of keyed BLAKE3(domain label, kind, "|", original) as
// upper-case hex "]]".
std::string make_entity_token(std::string_view kind, std::string_view original,
                              const PiiSalt& salt);

// `text` with every occurrence of each entry's token replaced by its original, entry after entry
// in the given order. Entries with an empty token or the secret marker are skipped.
std::string rehydrate_text_locally(std::string_view text,
                                   std::span<const PiiRedactionEntry> entries);

// The length of the well-formed token or marker of this engine that starts at `position`, or 0:
// "[[QV:", a kind of 1 to 32 characters A-Z or "_", ":", eight characters 0-9 or A-F, "]]"; or
// one of the two markers exactly. Only these are skipped by the secret scan: a "[[QV:" that
// merely occurs in a text hides nothing.
std::size_t engine_token_length_at(std::string_view text, std::size_t position);

}  // namespace varmello::vault
