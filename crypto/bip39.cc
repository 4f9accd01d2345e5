/*
 * Converts between raw entropy and BIP39 English phrases. Both directions treat the phrase as one
 * bit string, highest bit first, with 11 bits a word and the leading bits of the entropy's SHA-256
 * at the end. Encoding cuts that string into word numbers; checking a typed phrase rebuilds it,
 * compares the checksum and returns the words joined by single spaces.
 */
#include "crypto/bip39.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/text.h"
#include "crypto/secure_memory.h"
#include "crypto/sha256.h"

namespace varmello::crypto {

// Defined in the file CMake generates from bip39_english.txt.
extern const std::string_view kBip39EnglishListText;

namespace {

using WordList = std::array<std::string_view, kBip39WordCount>;

// Built once, on the first call, and shared afterwards. The entries are views into the embedded
// list text, not copies.
const WordList& word_list() {
  static const WordList words = [] {
    WordList list{};
    std::string_view rest = kBip39EnglishListText;
    for (std::size_t i = 0; i < kBip39WordCount && !rest.empty(); ++i) {
      const std::size_t end = rest.find('\n');
      list[i] = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return list;
  }();
  return words;
}

// The Unicode White_Space characters (a fixed property set).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Returns views into `text`, which must outlive them. `here` marks where the current code point
// starts, because next_code_point moves `at` beyond it. For " ab  cd" the word start is 1 and the
// space at 3 closes "ab"; runs of spaces add no empty words, and the line after the loop adds
// "cd".
std::vector<std::string_view> split_on_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t word_start = std::string_view::npos;
  while (at < text.size()) {
    const std::size_t here = at;
    const char32_t c = base::next_code_point(text, at);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Counts from the highest bit of the first byte: index 10 is byte 1, shifted right by 5.
bool bit_at(ByteView bytes, std::size_t index) { return (bytes[index / 8] >> (7 - index % 8)) & 1; }

}  // namespace

std::span<const std::string_view, kBip39WordCount> bip39_english_words() { return word_list(); }

std::string_view bip39_english_list_text() { return kBip39EnglishListText; }

std::optional<std::uint16_t> bip39_word_index(std::string_view word) {
  const WordList& words = word_list();
  // Binary search relies on the list being sorted bytewise. It lands on the first word not less
  // than the given one, so the equality check below is what rejects unknown, abbreviated or
  // upper-case words.
  const auto found = std::lower_bound(words.begin(), words.end(), word);
  if (found == words.end() || *found != word) return std::nullopt;
  return static_cast<std::uint16_t>(found - words.begin());
}

base::Result<std::string> bip39_mnemonic_from_entropy(ByteView entropy) {
  const std::size_t size = entropy.size();
  if (size < 16 || size > 32 || size % 4 != 0) {
    return base::Error::invalid("BIP39 entropy must be 16, 20, 24, 28 or 32 bytes, got " +
                                std::to_string(size));
  }
  // The entropy bits followed by the first size/4 bits of its SHA-256, read 11 bits a word.
  SecretBuffer bits_source(size + 1);
  std::copy(entropy.begin(), entropy.end(), bits_source.data());
  const Sha256Digest digest = sha256(entropy);
  // One digest byte is enough, as the largest entropy, 32 bytes, needs 8 checksum bits.
  bits_source.data()[size] = digest[0];
  // 16 bytes give (128 + 4) / 11 = 12 words and 32 bytes give (256 + 8) / 11 = 24, with no
  // remainder for the accepted sizes.
  const std::size_t word_count = (size * 8 + size / 4) / 11;

  const WordList& words = word_list();
  std::string phrase;
  phrase.reserve(word_count * 9);
  for (std::size_t w = 0; w < word_count; ++w) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < 11; ++b)
      index = (index << 1) | bit_at(bits_source.view(), w * 11 + b);
    if (w > 0) phrase += ' ';
    phrase += words[index];
  }
  return phrase;
}

base::Result<std::string> bip39_canonical_phrase(std::string_view text) {
  const std::vector<std::string_view> typed = split_on_white_space(text);
  const std::size_t count = typed.size();
  if (count < 12 || count > 24 || count % 3 != 0) {
    return base::Error::invalid("invalid number of words: " + std::to_string(count));
  }
  std::vector<std::uint16_t> indices;
  indices.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto index = bip39_word_index(typed[i]);
    if (!index) {
      // Names the word by its position, counted from 1, and not by its text, so no part of a typed
      // phrase ends up in an error message.
      return base::Error::invalid("word " + std::to_string(i + 1) +
                                  " is not in the BIP39 English word list");
    }
    indices.push_back(*index);
  }

  // 11 bits a word: the entropy (32 bits per 3 words) then its checksum (1 bit per 3 words).
  const std::size_t total_bits = count * 11;
  const std::size_t checksum_bits = count / 3;
  // For 12 words: 132 bits, 4 of them checksum, leaves 16 bytes. The extra byte in `packed`
  // receives the checksum bits.
  const std::size_t entropy_size = (total_bits - checksum_bits) / 8;
  SecretBuffer packed(entropy_size + 1);
  for (std::size_t bit = 0; bit < total_bits; ++bit) {
    // Bit 11 is the top bit of the second word and goes to byte 1 under mask 0x10. Only set bits
    // are written, so `packed` has to start as zeros.
    const bool set = (indices[bit / 11] >> (10 - bit % 11)) & 1;
    if (set) packed.data()[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  std::fill(indices.begin(), indices.end(), 0);
  const Sha256Digest digest = sha256(ByteView(packed.data(), entropy_size));
  // Keeps the checksum bits at the top of the byte: 4 bits give 0xF0, 8 give 0xFF. The bits below
  // them are not part of the phrase and must not be compared.
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - checksum_bits));
  if ((packed.data()[entropy_size] & mask) != (digest[0] & mask)) {
    return base::Error::invalid("invalid checksum");
  }

  std::string phrase;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) phrase += ' ';
    phrase += typed[i];
  }
  return phrase;
}

}  // namespace varmello::crypto
