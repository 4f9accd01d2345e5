#pragma once
// Text helpers: UTF-8 validation and lossy conversion, paths as text, Unicode White_Space
// trimming, ASCII case folding and splitting. ICU stays inside text.cc.

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varmello::base {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of one code point (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t code_point);

// `bytes` as UTF-8, each ill-formed sequence replaced by U+FFFD: one replacement per maximal
// subpart (the longest prefix of a valid sequence, or one byte), as Unicode recommends and as
// Rust's String::from_utf8_lossy does. Valid input comes back unchanged.
std::string lossy_utf8(std::string_view bytes);

// Whether a code point is shown as an escape when a text is quoted in a message: controls,
// format characters (U+200B, U+FEFF, ...), separators other than the space (U+00A0, U+2028),
// surrogates, private-use and unassigned code points, and the characters that extend the one
// before them (combining marks such as U+0301), which would otherwise join the quote's text.
bool is_escaped_when_quoted(char32_t code_point);

// A file-system path as text: its bytes through lossy_utf8.
std::string path_to_text(const std::filesystem::path& path);

// `text` without the Unicode White_Space characters at both ends (spaces, tabs, line breaks,
// U+00A0, U+2000..U+200A, U+3000, ...). A view into `text`; ill-formed bytes are never trimmed.
std::string_view trim_white_space(std::string_view text);

// `text` with A-Z turned into a-z; every other byte unchanged.
// `text` with every occurrence of `from`, left to right, replaced by `to`, in one pass: a
// replacement is not searched again. An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

std::string ascii_lowercase(std::string_view text);

// `text` under the full Unicode lower-case mapping (ICU's root locale: "ẞ" gives "ß", "İ" gives
// "i" and a combining dot). Ill-formed bytes are first replaced as lossy_utf8 does.
std::string unicode_lowercase(std::string_view text);

// `text` with a-z turned into A-Z; every other byte unchanged.
std::string ascii_uppercase(std::string_view text);

// Whether `c` is an ASCII letter or digit.
constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes the UTF-8 sequence at `text[at]` (`at` inside `text`) and moves `at` past it; an
// ill-formed or cut-short sequence reads as U+FFFD and moves `at` by one byte.
char32_t next_code_point(std::string_view text, std::size_t& at);

// The byte length of the UTF-8 character at `text[at]` (`at` inside `text`): 1 for a byte that
// starts none or a sequence cut short.
std::size_t utf8_character_length(std::string_view text, std::size_t at);

// `text` with "&", "<" and ">" written as "&amp;", "&lt;" and "&gt;": safe as the content of an
// HTML element or of a markup text (quotes are left as they are: not for attribute values).
std::string escape_markup_text(std::string_view text);

// The pieces of `text` between `separator`s, empty ones included ("/a//b" gives "", "a", "",
// "b"); views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator);

// A temporary std::string (a function's result, `a + b`) is refused: its pieces would dangle
// once the full expression ends, also in a range-for, which keeps only the outermost temporary
// alive. Name the string first.
template <class Text>
concept TemporaryString =
    std::is_same_v<std::remove_cvref_t<Text>, std::string> && !std::is_lvalue_reference_v<Text>;
template <TemporaryString Text>
std::vector<std::string_view> split(Text&& text, char separator) = delete;

}  // namespace varmello::base
