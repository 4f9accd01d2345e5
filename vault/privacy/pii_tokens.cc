/*
 * Makes, recognises and reverses the tokens that stand in for personal data. The same kind,
 * original and salt give the same token. The form make_entity_token writes is the one
 * engine_token_length_at parses, so the two must change together, while rehydrate_text_locally
 * finds tokens purely by their exact text.
 */
#include "vault/privacy/pii_tokens.h"

#include "base/encoding.h"
#include "crypto/blake3.h"
#include "vault/labels.h"

namespace varmello::vault {

std::string make_entity_token(std::string_view kind, std::string_view original,
                              const PiiSalt& salt) {
  crypto::Blake3Hasher hasher = crypto::Blake3Hasher::keyed(salt);
  hasher.update(kPiiTokenDomainLabel).update(kind).update(std::string_view("|")).update(original);
  crypto::Blake3Digest digest = hasher.finalize();
  std::string digits = base::hex_encode(std::span<const std::uint8_t>(digest.data(), 4));
  // engine_token_length_at accepts A-F but not a-f, so a token with lower-case digits would not be
  // recognised.
  for (char& c : digits) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string token;
  token.reserve(kPiiTokenPrefix.size() + kind.size() + 1 + 8 + kPiiTokenSuffix.size());
  token.append(kPiiTokenPrefix).append(kind).append(":").append(digits).append(kPiiTokenSuffix);
  return token;
}

std::string rehydrate_text_locally(std::string_view text,
                                   std::span<const PiiRedactionEntry> entries) {
  std::string current(text);
  std::string next;
  for (const PiiRedactionEntry& entry : entries) {
    if (entry.token.empty() || entry.token == kSecretMarker) continue;
    std::size_t found = current.find(entry.token);
    if (found == std::string::npos) continue;
    next.clear();
    next.reserve(current.size());
    std::size_t copied = 0;
    while (found != std::string::npos) {
      next.append(current, copied, found - copied);
      next.append(entry.original);
      copied = found + entry.token.size();
      // The search resumes in the old text, so an inserted original is not searched for the same
      // token again, though later entries do search it. Of two entries sharing a token, the first
      // takes the occurrences, so entry order decides which original appears.
      found = current.find(entry.token, copied);
    }
    next.append(current, copied, std::string::npos);
    current.swap(next);
  }
  return current;
}

std::size_t engine_token_length_at(std::string_view text, std::size_t position) {
  std::string_view rest = text.substr(std::min(position, text.size()));
  if (!rest.starts_with(kPiiTokenPrefix)) return 0;
  // The markers end in REDACTED, which is not hexadecimal, so the general parse below would reject
  // them.
  if (rest.starts_with(kSecretMarker)) return kSecretMarker.size();
  if (rest.starts_with(kTradeSecretMarker)) return kTradeSecretMarker.size();
  std::size_t at = kPiiTokenPrefix.size();
  std::size_t kind_start = at;
  // Stopping at 33 instead of 32 lets the check below tell an overlong kind from one of exactly
  // 32.
  while (at < rest.size() && at - kind_start < 33 &&
         ((rest[at] >= 'A' && rest[at] <= 'Z') || rest[at] == '_')) {
    ++at;
  }
  std::size_t kind_length = at - kind_start;
  if (kind_length == 0 || kind_length > 32 || at >= rest.size() || rest[at] != ':') return 0;
  ++at;
  for (int digit = 0; digit < 8; ++digit, ++at) {
    if (at >= rest.size()) return 0;
    char c = rest[at];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 0;
  }
  if (rest.substr(at, kPiiTokenSuffix.size()) != kPiiTokenSuffix) return 0;
  // For the kind EMAIL this is 5 + 5 + 1 + 8 + 2 = 21.
  return at + kPiiTokenSuffix.size();
}

}  // namespace varmello::vault
