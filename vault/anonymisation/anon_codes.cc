/*
 * Derives repeatable codes from salted hashes and shortens values to masked previews, counting
 * characters rather than bytes.
 */
#include "vault/anonymisation/anon_codes.h"

#include <vector>

#include "base/text.h"
#include "crypto/blake3.h"
#include "crypto/bytes.h"

namespace varmello::vault {

std::string stable_anon_code(std::string_view prefix, std::string_view value,
                             const std::array<std::uint8_t, 32>& salt) {
  crypto::Blake3Hasher hasher = crypto::Blake3Hasher::keyed(salt);
  hasher.update(std::string_view("quendrial-anonim-id-v1|"));
  hasher.update(prefix);
  hasher.update(std::string_view("|"));
  // Lower-casing first gives "ANNA" and "anna" the same code.
  hasher.update(std::string_view(base::unicode_lowercase(value)));
  const auto digest = hasher.finalize();
  const std::string hex = base::ascii_uppercase(crypto::to_hex(digest).substr(0, 8));
  return std::string(prefix) + "-" + hex;
}

std::string mask_preview(std::string_view value) {
  const std::string_view text = base::trim_white_space(value);
  // Holds the byte offset of each character, so the cuts below cannot split a multi-byte one.
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    (void)base::next_code_point(text, at);
  }
  if (starts.size() <= 4) return "***";
  // For "abcdef" the starts are 0 to 5, giving "ab***ef".
  return std::string(text.substr(0, starts[2])) + "***" +
         std::string(text.substr(starts[starts.size() - 2]));
}

}  // namespace varmello::vault
