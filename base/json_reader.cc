/*
 * Walks the input with one cursor, index_, and hands out strings, numbers, keys and elements as
 * the reading templates ask for them. peek skips whitespace while peek_raw and next_raw do not,
 * which keeps the bytes of a number or a literal together. Errors go through fail, which stores
 * the failure with its position and key path and throws, so the code after a call can rely on that
 * call having succeeded. Callers pair enter_nested with leave_nested and a push with a pop, and
 * call the matching end method once next_key or next_element returns false.
 */
#include "base/json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "base/c_numbers.h"
#include "base/json_float.h"
#include "base/text.h"

namespace varmello::base::json {

namespace {

// Takes an int so that the -1 which peek_raw gives at the end of the input simply counts as no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the sequence length from the lead byte, gathers the payload bits of the continuation
// bytes, then judges the decoded value.
bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t code_point;
    // 0xC0 and 0xC1 could only begin an overlong form of an ASCII character, so the two-byte range
    // starts at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code_point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code_point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code_point = c & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto continuation = static_cast<unsigned char>(bytes[i + k]);
      if ((continuation & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (continuation & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms, surrogates or values past the Unicode
    // limit: E0 80 80 decodes to 0, and F4 90 80 80 to 0x110000.
    if ((length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000) ||
        code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string ReadFailure::message_without_path() const {
  return text + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The failure is recognised by its wording, so this prefix must stay in step with the texts that
// unknown_variant_text builds.
bool names_unknown_variant(const ReadFailure& failure) {
  return failure.kind == FailureKind::data && failure.text.starts_with("unknown variant `");
}

std::string ReadFailure::message() const {
  if (path.empty()) return message_without_path();
  return path + ": " + message_without_path();
}

std::ostream& operator<<(std::ostream& out, const ReadFailure& failure) {
  return out << "ReadFailure(" << failure.message() << ")";
}

// The whitespace is consumed for good, so a later At::consumed failure is placed after it. The
// byte goes through unsigned char so that 0xFF cannot be taken for the -1 that marks the end.
int Reader::peek() {
  while (index_ < input_.size()) {
    char c = input_[index_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++index_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

Reader::Position Reader::position_of(std::size_t index) const {
  Position position{1, 0};
  for (std::size_t i = 0; i < index && i < input_.size(); ++i) {
    if (input_[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

// Key a, index 2 and key b give "a[2].b": an index attaches without a dot. An empty path, or one
// of unknown segments alone, gives an empty text.
std::string Reader::path_text() const {
  bool all_unknown = true;
  for (const Segment& segment : path_) {
    if (segment.kind != Segment::Kind::unknown) all_unknown = false;
  }
  if (all_unknown) return {};
  std::string text;
  bool first = true;
  for (const Segment& segment : path_) {
    switch (segment.kind) {
      case Segment::Kind::key:
        if (!first) text += '.';
        text += segment.key;
        break;
      case Segment::Kind::unknown:
        if (!first) text += '.';
        text += '?';
        break;
      case Segment::Kind::index:
        text += '[';
        text += std::to_string(segment.index);
        text += ']';
        break;
    }
    first = false;
  }
  return text;
}

// A failure that is already stored is kept, and the throw happens either way. At::peek counts the
// byte under the cursor as well, capped at the end of the input: for "[x" with the cursor on x,
// the column is 2. The path is taken here, so the segments that name the value must still be
// pushed.
void Reader::fail(FailureKind kind, std::string text, At at) {
  if (!failure_) {
    std::size_t index = at == At::consumed ? index_ : std::min(input_.size(), index_ + 1);
    Position position = position_of(index);
    failure_ = ReadFailure{kind, std::move(text), position.line, position.column, path_text()};
  }
  throw detail::ReadAbort{};
}

void Reader::fail_eof_value() { fail(FailureKind::eof, "EOF while parsing a value", At::peek); }

void Reader::fail_expected_value() { fail(FailureKind::syntax, "expected value", At::peek); }

// Scalars are read in full so that the text can quote them and the position falls behind them. A
// malformed scalar therefore fails with its own syntax error first: "nux" gives "expected ident",
// not a wrong type. Callers test for the end of the input beforehand, since here it would be
// reported as "expected value" instead of an EOF failure.
void Reader::fail_invalid_type(std::string_view expected) {
  std::string what;
  int next = peek();
  switch (next) {
    case 'n':
      eat();
      expect_ident("ull");
      what = "null";
      break;
    case 't':
      eat();
      expect_ident("rue");
      what = "boolean `true`";
      break;
    case 'f':
      eat();
      expect_ident("alse");
      what = "boolean `false`";
      break;
    case '"':
      what = describe_string(read_string());
      break;
    case '[':
      what = "sequence";
      break;
    case '{':
      what = "map";
      break;
    default:
      if (next == '-' || is_digit(next)) {
        what = describe_number(read_number());
      } else {
        fail(FailureKind::syntax, "expected value", At::peek);
      }
  }
  fail(FailureKind::data, "invalid type: " + what + ", expected " + std::string(expected),
       At::consumed);
}

void Reader::fail_invalid_value(std::string_view unexpected, std::string_view expected) {
  fail(FailureKind::data,
       "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected),
       At::consumed);
}

// Either closing bracket is eaten when it comes next, which moves the reported column past it; on
// any other byte the cursor stays where peek stopped.
void Reader::fail_record(std::string text) {
  int next = peek();
  if (next == '}' || next == ']') eat();
  fail(FailureKind::data, std::move(text), At::consumed);
}

// read_record calls this before the colon is read, so in well-formed input the position is just
// before that colon.
void Reader::fail_duplicate_field(std::string_view key) {
  if (peek() == '}') eat();
  fail(FailureKind::data, "duplicate field `" + std::string(key) + "`", At::consumed);
}

// The segment holds its own copy, so the caller can reuse its key buffer for the next member.
void Reader::push_key(std::string_view key) {
  path_.push_back(Segment{Segment::Kind::key, std::string(key)});
}

void Reader::push_index(std::size_t index) {
  path_.push_back(Segment{Segment::Kind::index, {}, index});
}

// Stands for a key that is not known yet, so a failure while reading a key inside a shows as
// "a.?".
void Reader::push_unknown() { path_.push_back(Segment{Segment::Kind::unknown, {}}); }

// The count starts at 128 and fails on reaching 0, so 127 levels can be open and the next one is
// refused. Because the bracket is not eaten yet, At::peek places the failure just past it.
void Reader::enter_nested() {
  if (--remaining_depth_ == 0) fail(FailureKind::syntax, "recursion limit exceeded", At::peek);
}

// The caller has eaten the first letter. A wrong byte is consumed before failing, so "nuxl" fails
// at column 3. What follows the word is not looked at: "nullx" leaves the x for the next step to
// refuse.
void Reader::expect_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_raw();
    if (c == -1) fail(FailureKind::eof, "EOF while parsing a value", At::consumed);
    if (c != static_cast<unsigned char>(expected)) {
      fail(FailureKind::syntax, "expected ident", At::consumed);
    }
  }
}

bool Reader::read_bool(std::string_view expected) {
  int next = peek();
  if (next == 't') {
    eat();
    expect_ident("rue");
    return true;
  }
  if (next == 'f') {
    eat();
    expect_ident("alse");
    return false;
  }
  if (next == -1) fail_eof_value();
  fail_invalid_type(expected);
}

// Reads one UTF-16 unit with the cursor just past the u; pairing surrogates is left to
// parse_escape.
std::uint16_t Reader::decode_hex_escape() {
  // With fewer than four bytes left this is an EOF failure at the very end of the input, even if
  // one of those bytes is not a hex digit.
  if (index_ + 4 > input_.size()) {
    index_ = input_.size();
    fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
  }
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(static_cast<unsigned char>(input_[index_]));
    ++index_;
    if (digit < 0) fail(FailureKind::syntax, "invalid escape", At::consumed);
    value = static_cast<std::uint16_t>((value << 4) + digit);
  }
  return value;
}

void Reader::parse_escape(std::string& out) {
  int c = next_raw();
  if (c == -1) fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
  switch (c) {
    case '"':
      out.push_back('"');
      return;
    case '\\':
      out.push_back('\\');
      return;
    case '/':
      out.push_back('/');
      return;
    case 'b':
      out.push_back('\b');
      return;
    case 'f':
      out.push_back('\f');
      return;
    case 'n':
      out.push_back('\n');
      return;
    case 'r':
      out.push_back('\r');
      return;
    case 't':
      out.push_back('\t');
      return;
    case 'u':
      break;
    default:
      fail(FailureKind::syntax, "invalid escape", At::consumed);
  }
  std::uint16_t first = decode_hex_escape();
  if (first >= 0xDC00 && first <= 0xDFFF) {
    fail(FailureKind::syntax, "lone leading surrogate in hex escape", At::consumed);
  }
  if (first >= 0xD800 && first <= 0xDBFF) {
    // The second half must follow at once, so the bytes are peeked raw, without skipping
    // whitespace. A wrong byte is consumed before the failure and so counts in its column.
    for (char expected : {'\\', 'u'}) {
      int next = peek_raw();
      if (next == -1) fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
      ++index_;
      if (next != expected) fail(FailureKind::syntax, "unexpected end of hex escape", At::consumed);
    }
    std::uint16_t second = decode_hex_escape();
    if (second < 0xDC00 || second > 0xDFFF) {
      fail(FailureKind::syntax, "lone leading surrogate in hex escape", At::consumed);
    }
    // Each half carries ten bits: D83D and DE00 leave 0x3D and 0x200, which combine to 0xF600, and
    // adding 0x10000 gives 0x1F600.
    char32_t code_point =
        ((static_cast<char32_t>(first - 0xD800) << 10) | static_cast<char32_t>(second - 0xDC00)) +
        0x10000;
    append_utf8(out, code_point);
    return;
  }
  append_utf8(out, first);
}

// Plain bytes are copied in runs: start marks the first byte not yet in out, and each escape
// flushes the run before it and begins a new one behind itself.
std::string Reader::read_string() {
  eat();  // the opening quote
  std::string out;
  std::size_t start = index_;
  while (true) {
    while (index_ < input_.size()) {
      auto c = static_cast<unsigned char>(input_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == input_.size()) fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
    auto c = static_cast<unsigned char>(input_[index_]);
    if (c == '"') {
      out.append(input_.substr(start, index_ - start));
      ++index_;
      // The check covers the finished string, so the failure stands after the closing quote and
      // not at the bad byte.
      if (!valid_utf8(out)) fail(FailureKind::syntax, "invalid unicode code point", At::consumed);
      return out;
    }
    if (c == '\\') {
      out.append(input_.substr(start, index_ - start));
      ++index_;
      parse_escape(out);
      start = index_;
      continue;
    }
    // Consuming the character first puts the position after it; for a raw newline that is column 0
    // of the next line.
    ++index_;
    fail(FailureKind::syntax, "control character (\\u0000-\\u001F) found while parsing a string",
         At::consumed);
  }
}

void Reader::skip_string() {
  eat();  // the opening quote
  while (true) {
    while (index_ < input_.size()) {
      auto c = static_cast<unsigned char>(input_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == input_.size()) fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
    auto c = static_cast<unsigned char>(input_[index_]);
    if (c == '"') {
      ++index_;
      return;
    }
    if (c == '\\') {
      ++index_;
      int escape = next_raw();
      if (escape == -1) fail(FailureKind::eof, "EOF while parsing a string", At::consumed);
      switch (escape) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        case 'u':
          decode_hex_escape();
          break;
        default:
          fail(FailureKind::syntax, "invalid escape", At::consumed);
      }
      continue;
    }
    // Unlike in read_string, the cursor stays on the control character, so the position comes
    // before it.
    fail(FailureKind::syntax, "control character (\\u0000-\\u001F) found while parsing a string",
         At::consumed);
  }
}

// Converts the literal's own text rather than the significand gathered so far, so digits beyond 64
// bits still count. The copy supplies the terminating null that a string_view does not promise.
Number Reader::finish_float(std::size_t start, bool negative) {
  (void)negative;
  std::string literal(input_.substr(start, index_ - start));
  errno = 0;
  double value = c_strtod(literal.c_str(), nullptr);
  // Only an infinite result is refused; a number so small that it becomes zero is accepted.
  if (std::isinf(value)) fail(FailureKind::syntax, "number out of range", At::consumed);
  Number number;
  number.kind = Number::Kind::floating;
  number.float_value = value;
  return number;
}

// Checks the grammar byte by byte while gathering the integer part. A dot, an exponent or more
// than 64 bits makes the number a float, and finish_float then converts the whole literal from
// start.
Number Reader::read_number() {
  std::size_t start = index_;
  bool negative = false;
  if (peek_raw() == '-') {
    negative = true;
    eat();
  }
  int first = next_raw();
  if (first == -1) fail(FailureKind::eof, "EOF while parsing a value", At::consumed);
  if (!is_digit(first)) fail(FailureKind::syntax, "invalid number", At::consumed);
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  // Records whether the mantissa has a digit other than zero. With an exponent of 99999999999, 0.0
  // is still zero and is accepted, while 0.1 is out of range.
  bool nonzero = first != '0';
  bool overflow = false;
  if (first == '0') {
    // "01" fails at column 2, since At::peek counts the second digit.
    if (is_digit(peek_raw())) fail(FailureKind::syntax, "invalid number", At::peek);
  } else {
    while (is_digit(peek_raw())) {
      auto digit = static_cast<std::uint64_t>(peek_raw() - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap silently. After
      // 1844674407370955161 a digit 5 just reaches UINT64_MAX, while a 6 overflows. The remaining
      // digits are still consumed, because finish_float needs the cursor behind them.
      if (!overflow && significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      eat();
    }
  }
  bool is_float = overflow;
  if (peek_raw() == '.') {
    is_float = true;
    eat();
    bool any = false;
    while (is_digit(peek_raw())) {
      if (peek_raw() != '0') nonzero = true;
      eat();
      any = true;
    }
    if (!any) {
      // "1." at the end of the input is an EOF failure; "1.x" is an invalid number.
      if (peek_raw() == -1) fail(FailureKind::eof, "EOF while parsing a value", At::peek);
      fail(FailureKind::syntax, "invalid number", At::peek);
    }
  }
  if (peek_raw() == 'e' || peek_raw() == 'E') {
    is_float = true;
    eat();
    bool positive = peek_raw() != '-';
    if (peek_raw() == '+' || peek_raw() == '-') eat();
    int digit = next_raw();
    if (digit == -1) fail(FailureKind::eof, "EOF while parsing a value", At::consumed);
    if (!is_digit(digit)) fail(FailureKind::syntax, "invalid number", At::consumed);
    // A positive exponent past the largest 32-bit integer makes any non-zero number infinite:
    // the failure stands at the digit where the exponent overflows. Otherwise the value is
    // zero, and the remaining digits are read.
    std::int64_t exponent = digit - '0';
    while (is_digit(peek_raw())) {
      // Growth stops once the value passes INT32_MAX, so the 64-bit exponent cannot overflow
      // however many digits follow.
      if (exponent <= INT32_MAX) exponent = exponent * 10 + (peek_raw() - '0');
      eat();
      if (exponent > INT32_MAX && positive && nonzero) {
        fail(FailureKind::syntax, "number out of range", At::consumed);
      }
    }
  }
  if (is_float) return finish_float(start, negative);
  Number number;
  if (!negative) {
    number.kind = Number::Kind::unsigned_integer;
    number.unsigned_value = significand;
    return number;
  }
  // -0 and values below the smallest i64 become floats, as the reader promises.
  if (significand == 0 || significand > static_cast<std::uint64_t>(INT64_MAX) + 1) {
    number.kind = Number::Kind::floating;
    // Negating after the conversion to double keeps the sign of -0, which an integer cannot hold.
    number.float_value = -static_cast<double>(significand);
    return number;
  }
  number.kind = Number::Kind::signed_integer;
  // The magnitude 9223372036854775808 does not fit an int64_t, so the smallest value is named
  // directly instead of being negated.
  number.signed_value = significand == static_cast<std::uint64_t>(INT64_MAX) + 1
                            ? INT64_MIN
                            : -static_cast<std::int64_t>(significand);
  return number;
}

// Range is not checked, so a skipped 1e999 passes. Input that ends where a digit is due fails as
// the syntax error "invalid number", where read_number reports EOF.
void Reader::skip_number() {
  // The same grammar as read_number, without building the value.
  if (peek_raw() == '-') eat();
  int first = next_raw();
  if (first == '0') {
    if (is_digit(peek_raw())) fail(FailureKind::syntax, "invalid number", At::peek);
  } else if (is_digit(first)) {
    while (is_digit(peek_raw())) eat();
  } else {
    fail(FailureKind::syntax, "invalid number", At::consumed);
  }
  if (peek_raw() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek_raw())) {
      eat();
      any = true;
    }
    if (!any) fail(FailureKind::syntax, "invalid number", At::peek);
  }
  if (peek_raw() == 'e' || peek_raw() == 'E') {
    eat();
    if (peek_raw() == '+' || peek_raw() == '-') eat();
    int digit = next_raw();
    if (!is_digit(digit)) fail(FailureKind::syntax, "invalid number", At::consumed);
    while (is_digit(peek_raw())) eat();
  }
}

// Each turn of the outer loop skips a scalar or opens a container. The inner loop then closes
// finished containers or eats a comma, and for an object the tail skips the next key and colon, so
// that the next turn starts at a value.
void Reader::skip_value() {
  // An explicit stack instead of recursion: skipped values have no depth limit.
  std::string frames;
  // The container whose value is read next; frames holds only those further out. It is empty
  // before the outermost value.
  std::optional<char> enclosing;
  while (true) {
    int next = peek();
    if (next == -1) fail_eof_value();
    std::optional<char> frame;
    switch (next) {
      case 'n':
        eat();
        expect_ident("ull");
        break;
      case 't':
        eat();
        expect_ident("rue");
        break;
      case 'f':
        eat();
        expect_ident("alse");
        break;
      case '"':
        skip_string();
        break;
      case '[':
      case '{':
        // In [1,{"a":2}] the brace pushes the outer '[' here, and closing the brace pops it again.
        if (enclosing) frames.push_back(*enclosing);
        enclosing.reset();
        eat();
        frame = static_cast<char>(next);
        break;
      default:
        if (next == '-' || is_digit(next)) {
          skip_number();
        } else {
          fail(FailureKind::syntax, "expected value", At::peek);
        }
    }
    bool accept_comma;
    char current;
    // A container just opened may close at once but takes no comma: "[]" passes, while in "[,1]"
    // the comma reaches the outer loop and fails as "expected value".
    if (frame) {
      accept_comma = false;
      current = *frame;
    } else if (enclosing) {
      accept_comma = true;
      current = *enclosing;
      enclosing.reset();
    } else if (!frames.empty()) {
      accept_comma = true;
      current = frames.back();
      frames.pop_back();
    } else {
      // The whole value was a single scalar with no container around it.
      return;
    }
    while (true) {
      int c = peek();
      // After a comma a further item is required, so "[1,]" fails in the next turn as "expected
      // value" and {"a":1,} as "key must be a string"; next_element and next_key say "trailing
      // comma" instead.
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      if ((c == ']' && current == '[') || (c == '}' && current == '{')) {
        eat();
        // Nothing is open further out, so the outermost container has just closed and the value is
        // complete.
        if (frames.empty()) return;
        current = frames.back();
        frames.pop_back();
        // The container just closed is itself a finished value of the one around it, so a comma
        // may follow.
        accept_comma = true;
        continue;
      }
      if (c == -1) {
        fail(FailureKind::eof,
             current == '[' ? "EOF while parsing a list" : "EOF while parsing an object", At::peek);
      }
      if (accept_comma) {
        fail(FailureKind::syntax, current == '[' ? "expected `,` or `]`" : "expected `,` or `}`",
             At::peek);
      }
      break;
    }
    if (current == '{') {
      int c = peek();
      if (c == -1) fail(FailureKind::eof, "EOF while parsing an object", At::peek);
      if (c != '"') fail(FailureKind::syntax, "key must be a string", At::peek);
      skip_string();
      c = peek();
      if (c == -1) fail(FailureKind::eof, "EOF while parsing an object", At::peek);
      if (c != ':') fail(FailureKind::syntax, "expected `:`", At::peek);
      eat();
    }
    enclosing = current;
  }
}

// The caller sets first to true before the first call, and it is cleared here. On true the cursor
// stands behind the key, so expect_colon comes next; on false it stands on the brace, which
// end_object eats.
bool Reader::next_key(bool& first, std::string& key) {
  int next = peek();
  if (next == '}') return false;
  if (next == -1) {
    push_unknown();
    fail(FailureKind::eof, "EOF while parsing an object", At::peek);
  }
  // A comma before the first key is not eaten, so "{,"  fails below as "key must be a string".
  if (next == ',' && !first) {
    eat();
    next = peek();
  } else if (first) {
    first = false;
  } else {
    push_unknown();
    fail(FailureKind::syntax, "expected `,` or `}`", At::peek);
  }
  // The placeholder is in place only while the key is read; the pop below removes it, and the
  // caller then pushes the real key.
  push_unknown();
  if (next == -1) fail_eof_value();
  if (next == '}') fail(FailureKind::syntax, "trailing comma", At::peek);
  if (next != '"') fail(FailureKind::syntax, "key must be a string", At::peek);
  key = read_string();
  pop();
  return true;
}

void Reader::expect_colon() {
  int next = peek();
  if (next == ':') {
    eat();
    return;
  }
  if (next == -1) fail(FailureKind::eof, "EOF while parsing an object", At::peek);
  fail(FailureKind::syntax, "expected `:`", At::peek);
}

void Reader::end_object() {
  // next_key stopped at the closing brace.
  eat();
}

// Eats the comma but not the element, leaving the cursor on its first byte. "[1 2]" fails at the 2
// for want of a comma.
bool Reader::next_element(bool& first) {
  int next = peek();
  if (next == ']') return false;
  if (next == -1) fail(FailureKind::eof, "EOF while parsing a list", At::peek);
  if (next == ',' && !first) {
    eat();
    next = peek();
  } else if (first) {
    first = false;
  } else {
    fail(FailureKind::syntax, "expected `,` or `]`", At::peek);
  }
  if (next == -1) fail_eof_value();
  if (next == ']') fail(FailureKind::syntax, "trailing comma", At::peek);
  return true;
}

void Reader::end_array() { eat(); }

// Used when every field found its element, so the bracket has not been looked for yet. With two
// fields, "[1,2,3]" fails as "trailing characters" and "[1,2,]" as "trailing comma".
void Reader::end_record_array() {
  int next = peek();
  if (next == ']') {
    eat();
    return;
  }
  if (next == ',') {
    eat();
    if (peek() == ']') fail(FailureKind::syntax, "trailing comma", At::peek);
    fail(FailureKind::syntax, "trailing characters", At::peek);
  }
  if (next == -1) fail(FailureKind::eof, "EOF while parsing a list", At::peek);
  fail(FailureKind::syntax, "trailing characters", At::peek);
}

// What follows the top-level value belongs to no key, so the path is emptied before a failure can
// pick it up.
void Reader::end_input() {
  path_.clear();
  if (peek() != -1) fail(FailureKind::syntax, "trailing characters", At::peek);
}

// The kind decides the wording, not the value: 1000 is an integer, while 1e3 shows as floating
// point `1000`.
std::string Reader::describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::signed_integer:
      return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Kind::floating:
      return "floating point `" + format_plain_decimal(number.float_value) + "`";
  }
  return {};
}

std::string Reader::describe_string(std::string_view text) {
  // The string as a debug literal: quotes and backslashes escaped, and every code point that
  // would not show as itself (controls, format characters, combining marks, ...) as \u{hex}.
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // Shortens a sequence cut off by the end of the text, so that the loop below stays within
    // bounds.
    if (i + length > text.size()) length = text.size() - i;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t code_point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    switch (code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_escaped_when_quoted(code_point)) {
          // A four-byte sequence carries 21 bits, at most six hex digits, so the escape needs no
          // more than 11 bytes with its terminator.
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(code_point));
          out += hex;
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

namespace detail {

// The wording depends on the count: one name stands alone, two are joined by "or", and three or
// more follow "one of" with commas. names must point to at least count entries.
std::string unknown_variant_text(std::string_view variant, const std::string_view* names,
                                 std::size_t count) {
  std::string text = "unknown variant `" + std::string(variant) + "`, expected ";
  if (count == 0) return "unknown variant `" + std::string(variant) + "`, there are no variants";
  if (count == 1) return text + "`" + std::string(names[0]) + "`";
  if (count == 2) {
    return text + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  text += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  return text;
}

// Completes the "invalid length" failure of a short array form, for example "struct Point with 2
// elements"; only a count of 1 takes the singular.
std::string record_length_text(std::string_view name, std::size_t fields) {
  return "struct " + std::string(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

}  // namespace detail

}  // namespace varmello::base::json
