#pragma once
// The detectors of the PII redaction engine: hand-written scanners, tuned to Hungarian and
// English business text, that find candidate spans of one kind each. The secret detectors
// (private-key blocks, API keys and tokens, JSON Web Tokens, bearer credentials, trade secrets)
// and the personal-data detectors (e-mail addresses, websites, IBANs and tax numbers, card
// numbers, phone numbers, addresses, companies, titles, names). Positions are byte offsets into
// the UTF-8 text; the driver in pii_redact.h ranks the spans and resolves overlaps.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault/privacy/pii_tokens.h"

namespace varmello::vault {

namespace pii {
class LoweredText;
}

// One candidate replacement.
struct SpanMatch {
  std::string_view kind;   // one of the pii_kind constants
  std::size_t start = 0;   // first byte
  std::size_t end = 0;     // one past the last byte
  bool is_secret = false;  // SECRET and TRADE_SECRET

  friend bool operator==(const SpanMatch&, const SpanMatch&) = default;
};

// The text being scanned, with its lower-cased copy made once, on first use, for every
// detector that matches without regard to case.
class PiiScanText {
 public:
  explicit PiiScanText(std::string_view text);
  ~PiiScanText();
  PiiScanText(const PiiScanText&) = delete;
  PiiScanText& operator=(const PiiScanText&) = delete;

  std::string_view text() const { return text_; }
  const pii::LoweredText& lowered() const;

 private:
  std::string_view text_;
  mutable std::unique_ptr<pii::LoweredText> lowered_;
};

using SpanList = std::vector<SpanMatch>;

// --- secrets ---
// PEM blocks whose marker line names a private, RSA or EC key.
void detect_private_key_blocks(std::string_view text, SpanList& out);
// API keys and tokens of known vendor forms, JSON Web Tokens and bearer credentials. Well-formed
// tokens and markers of this engine are stepped over.
void detect_secret_tokens(std::string_view text, SpanList& out);
// The caller's terms (3 bytes or more after trimming), matched without regard to case.
void detect_custom_secret_terms(const PiiScanText& scan, std::span<const std::string> terms,
                                SpanList& out);
// The value after a trade-secret label ("bizalmas:", "confidential:", ...), to the line's end.
void detect_labelled_secret_lines(const PiiScanText& scan, SpanList& out);

// --- personal data ---
void detect_emails(std::string_view text, SpanList& out);
void detect_websites(std::string_view text, SpanList& out);
// IBANs (when `ibans`), EU VAT numbers, Hungarian tax and social-security numbers (when
// `tax_ids`).
void detect_ibans_and_tax_numbers(std::string_view text, bool ibans, bool tax_ids, SpanList& out);
void detect_cards(std::string_view text, SpanList& out);
void detect_phones(std::string_view text, SpanList& out);
void detect_addresses(const PiiScanText& scan, SpanList& out);
void detect_companies(std::string_view text, SpanList& out);
void detect_titles(const PiiScanText& scan, SpanList& out);
void detect_names(std::string_view text, SpanList& out);

// Whether `word` can be a word of a personal name: after removing '"', "(", ")", ",", ":" and
// ";" from both ends it has 2 bytes or more, begins with an upper-case character and has a
// lower-case one after it.
bool is_capitalized_name_token(std::string_view word);

}  // namespace varmello::vault
