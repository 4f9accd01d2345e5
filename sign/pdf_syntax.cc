/*
 * Finds where PDF values end in raw bytes, and cuts dictionaries and arrays into the raw texts of
 * their parts without decoding them. Both parsers skip white space and comments, ask `value_end`
 * for the end of the next value, copy that span and go on from there. Below that,
 * `single_value_end` and `nested_value_end` call each other once per container level and hand down
 * the depth that bounds the descent. Positions are indexes into the text passed in, and the
 * functions share no mutable state.
 */
#include "sign/pdf_syntax.h"

#include <fmt/format.h>
#include <charconv>

namespace varmello::sign::pdf {
namespace {

// `at` counts from zero in the text given to the parser. For an unclosed container or string it is
// where that value opens, not where the input ran out.
base::Error syntax_error(std::string_view what, std::size_t at) {
  return base::Error::invalid(fmt::format("PDF szintaktikai hiba ({}) a {}. bájtnál", what, at));
}

// Returns `at` itself when white space or a delimiter stands there, so the token can be empty;
// `is_integer` turns an empty one down.
std::size_t token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_white_space(text[at]) && !is_delimiter(text[at])) ++at;
  return at;
}

bool is_integer(std::string_view token) {
  if (token.empty()) return false;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// After an integer at [at, end): extends to "N G R" when a generation and "R" follow.
std::size_t extend_reference(std::string_view text, std::size_t at, std::size_t end) {
  // Digits are checked here without a range: "1 70000 R" is still spanned as one value, and
  // `parse_reference` is what refuses its generation.
  if (!is_integer(text.substr(at, end - at))) return end;
  std::size_t g = skip_white_space(text, end);
  std::size_t g_end = token_end(text, g);
  if (g == end || !is_integer(text.substr(g, g_end - g))) return end;
  // For "2 0 R" the steps give end 1, g 2, g_end 3 and r 4, so the value ends at 5. In "[1 2 3]"
  // no R follows, and the 1 stays a value of its own.
  std::size_t r = skip_white_space(text, g_end);
  if (r == g_end || r >= text.size() || text[r] != 'R') return end;
  if (r + 1 < text.size() && !is_white_space(text[r + 1]) && !is_delimiter(text[r + 1])) {
    return end;
  }
  return r + 1;
}

// Arrays and dictionaries nested deeper than this are refused: the file is untrusted, and each
// level is one frame of the reader's stack.
constexpr int kMaxNesting = 256;

base::Result<std::size_t> nested_value_end(std::string_view text, std::size_t at, int depth);

// `depth` is the number of containers already open around `at`: 256 may nest, and the 257th is
// refused before its contents are read.
base::Result<std::size_t> single_value_end(std::string_view text, std::size_t at, int depth) {
  if (at >= text.size()) return syntax_error("váratlan vég", at);
  char c = text[at];
  const bool container = c == '[' || (c == '<' && at + 1 < text.size() && text[at + 1] == '<');
  if (container && depth >= kMaxNesting) return syntax_error("túl mély egymásba ágyazás", at);
  if (c == '<' && at + 1 < text.size() && text[at + 1] == '<') {
    std::size_t i = at + 2;
    while (true) {
      i = skip_white_space(text, i);
      if (i + 1 < text.size() && text[i] == '>' && text[i + 1] == '>') return i + 2;
      if (i >= text.size()) return syntax_error("lezáratlan szótár", at);
      // Keys and values are walked alike, since only the end is wanted. Each round moves forward,
      // because a stray delimiter is an error and any other token has at least one character.
      i = TRY(nested_value_end(text, i, depth + 1));
    }
  }
  if (c == '[') {
    std::size_t i = at + 1;
    while (true) {
      i = skip_white_space(text, i);
      if (i < text.size() && text[i] == ']') return i + 1;
      if (i >= text.size()) return syntax_error("lezáratlan tömb", at);
      i = TRY(nested_value_end(text, i, depth + 1));
    }
  }
  if (c == '(') {
    // Counts open parentheses, hiding the nesting parameter. In "(a\)b(c))" the escaped one is
    // skipped, the count goes 1, 2, 1, 0, and the last parenthesis closes the string.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '(') {
        ++depth;
      } else if (text[i] == ')' && --depth == 0) {
        return i + 1;
      }
    }
    return syntax_error("lezáratlan szöveg", at);
  }
  if (c == '<') {
    std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) return syntax_error("lezáratlan hexa szöveg", at);
    return close + 1;
  }
  if (c == '/') return token_end(text, at + 1);
  // This also stops `parse_dictionary` on a key without a value: in "<< /A >>" the value would
  // have to start at '>'.
  if (is_delimiter(c)) return syntax_error("váratlan határoló", at);
  return token_end(text, at);
}

base::Result<std::size_t> nested_value_end(std::string_view text, std::size_t at, int depth) {
  std::size_t end = TRY(single_value_end(text, at, depth));
  return extend_reference(text, at, end);
}

}  // namespace

std::string ObjectRef::text() const { return fmt::format("{} {} R", number, generation); }

// The first match wins when a key is repeated. The pointer goes into `entries`, so a later `set`
// that appends may leave it dangling.
const std::string* Dictionary::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

// `key` comes without its slash, and `value` must already be valid PDF text, since it is written
// out unescaped.
void Dictionary::set(std::string_view key, std::string value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::string(key), std::move(value));
}

std::string Dictionary::text() const {
  std::string out = "<<";
  for (const auto& [k, v] : entries) {
    out += " /";
    out += k;
    out += ' ';
    out += v;
  }
  out += " >>";
  return out;
}

bool is_white_space(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// A '%' inside a string never gets here, because strings are passed over whole by
// `single_value_end`.
std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (is_white_space(text[at])) {
      ++at;
    } else if (text[at] == '%') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    } else {
      break;
    }
  }
  return at;
}

base::Result<std::size_t> value_end(std::string_view text, std::size_t at) {
  return nested_value_end(text, at, 0);
}

base::Result<Dictionary> parse_dictionary(std::string_view text) {
  std::size_t i = skip_white_space(text, 0);
  if (!text.substr(i).starts_with("<<")) return syntax_error("szótár helyett más érték", i);
  i += 2;
  Dictionary dict;
  while (true) {
    i = skip_white_space(text, i);
    // Text after the closing mark is ignored, and repeated keys are all kept.
    if (i + 1 < text.size() && text[i] == '>' && text[i + 1] == '>') return dict;
    if (i >= text.size() || text[i] != '/') return syntax_error("hiányzó kulcs", i);
    std::size_t key_end = token_end(text, i + 1);
    std::string key(text.substr(i + 1, key_end - i - 1));
    std::size_t value_at = skip_white_space(text, key_end);
    // The reference has to be taken whole: were "/Parent 2 0 R" cut after the 2, the next round
    // would find 0 where a key must start.
    std::size_t end = TRY(value_end(text, value_at));
    dict.entries.emplace_back(std::move(key), std::string(text.substr(value_at, end - value_at)));
    i = end;
  }
}

base::Result<std::vector<std::string>> parse_array(std::string_view text) {
  std::size_t i = skip_white_space(text, 0);
  if (i >= text.size() || text[i] != '[') return syntax_error("tömb helyett más érték", i);
  ++i;
  std::vector<std::string> items;
  while (true) {
    i = skip_white_space(text, i);
    if (i < text.size() && text[i] == ']') return items;
    // An unclosed array ends here, as `value_end` fails at the end of the text.
    std::size_t end = TRY(value_end(text, i));
    items.emplace_back(text.substr(i, end - i));
    i = end;
  }
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit 64 bits; a sign, a space, trailing characters or
  // overflow give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<ObjectRef> parse_reference(std::string_view text) {
  std::size_t a = skip_white_space(text, 0);
  std::size_t a_end = token_end(text, a);
  std::size_t b = skip_white_space(text, a_end);
  std::size_t b_end = token_end(text, b);
  std::size_t r = skip_white_space(text, b_end);
  if (r >= text.size() || text[r] != 'R' || skip_white_space(text, r + 1) != text.size()) {
    return std::nullopt;
  }
  auto number = parse_unsigned(text.substr(a, a_end - a));
  auto generation = parse_unsigned(text.substr(b, b_end - b));
  // The generation is checked before it is narrowed to 32 bits, so the cast below cannot lose
  // anything.
  if (!number || !generation || *generation > kMaxGeneration) return std::nullopt;
  return ObjectRef{*number, static_cast<std::uint32_t>(*generation)};
}

}  // namespace varmello::sign::pdf
