#pragma once
// Text primitives of the PII scanners: UTF-8 stepping, the Unicode character classes they test
// (White_Space, Alphabetic, Numeric, Uppercase, Lowercase, through ICU), the ASCII word
// boundaries, lines, and a lower-cased copy of a text that remembers where each of its bytes
// came from, so that a match found in the copy is cut out of the original at the right bytes
// even where a character's lower case has another length ("İ" has three bytes in lower case,
// the Kelvin sign one).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varmello::vault::pii {

struct DecodedCharacter {
  char32_t code_point = 0;  // U+FFFD for an ill-formed byte
  std::size_t length = 0;   // bytes taken (1 for an ill-formed byte); 0 at the end
};

// The character that starts at `position`, and the one that ends there.
DecodedCharacter character_at(std::string_view text, std::size_t position);
DecodedCharacter character_before(std::string_view text, std::size_t position);

// Whether `position` is 0, the end, or the start of a character (not a continuation byte).
bool is_character_boundary(std::string_view text, std::size_t position);

bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_letter(char c) { return is_ascii_upper(c) || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_word_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}
// Position 0, or the byte before it is no ASCII word byte.
bool has_left_boundary(std::string_view text, std::size_t position);
// The end of the text, or the byte there is no ASCII word byte.
bool has_right_boundary(std::string_view text, std::size_t position);

// The lines of `text` as [start, end) byte ranges, split at each "\n" (a "\r" before it stays in
// its line); the last line is whatever follows the last "\n".
std::vector<std::pair<std::size_t, std::size_t>> line_ranges(std::string_view text);

// Full lower-case mapping, character by character (root locale). Words, labels and terms are
// lowered with it too, so that they compare with a LoweredText the same way.
std::string lowercase(std::string_view text);

// A lower-cased copy of a text with the way back to the original's byte positions.
class LoweredText {
 public:
  explicit LoweredText(std::string_view original);

  const std::string& text() const { return lowered_; }

  // The original byte position of `lowered_position` when that is where the lower case of a
  // character starts (or the end); nothing when it falls inside one character's lower case.
  std::optional<std::size_t> original_position(std::size_t lowered_position) const;
  // The original range of the lowered range [start, end), when both ends map back.
  std::optional<std::pair<std::size_t, std::size_t>> original_range(std::size_t start,
                                                                    std::size_t end) const;
  // The lowered position of an original character boundary.
  std::size_t lowered_position(std::size_t original_position) const;

 private:
  static constexpr std::uint32_t kInside = 0xFFFFFFFFu;
  std::string lowered_;
  // For each lowered byte (and the end): the original position, or kInside. Empty when the
  // copy has the original's byte positions throughout (no character changed length).
  std::vector<std::uint32_t> origin_;
  // For each original byte (and the end): the lowered position; empty as above.
  std::vector<std::uint32_t> lowered_of_;
};

}  // namespace varmello::vault::pii
