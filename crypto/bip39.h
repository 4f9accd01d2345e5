#pragma once
// BIP39 mnemonics over the standard English word list (the list is embedded at build time from
// crypto/bip39_english.txt): entropy to words with the SHA-256 checksum, and the checked
// parsing of a typed phrase back to its canonical text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/bytes.h"

namespace varmello::crypto {

inline constexpr std::size_t kBip39WordCount = 2048;

// The 2048 words in list order (which is sorted).
std::span<const std::string_view, kBip39WordCount> bip39_english_words();
// The embedded list file as it is: one word per line, each line ending in "\n".
std::string_view bip39_english_list_text();
// The index of `word` in the list, exactly as written there (lower case, no folding).
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

// The mnemonic of `entropy` (16, 20, 24, 28 or 32 bytes: 12 to 24 words) as its canonical text:
// the words in order, separated by single spaces. Any other length is an error.
base::Result<std::string> bip39_mnemonic_from_entropy(ByteView entropy);

// Checks a typed phrase and gives its canonical text. The words may be separated by any run of
// Unicode white space, with white space before and after; there must be 12, 15, 18, 21 or 24 of
// them, each in the list exactly as written there, and the checksum must hold. Errors name the
// word's position, never the word (the phrase is a secret): "word 5 is not in the BIP39
// English word list", "invalid number of words: 11", "invalid checksum".
base::Result<std::string> bip39_canonical_phrase(std::string_view text);

}  // namespace varmello::crypto
