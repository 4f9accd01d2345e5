#pragma once
// The strict pull reader of JSON records. It reads straight from the bytes into the record
// declared with json_describe.h, keeps the key path of the value it is reading, and fails with
// the exact texts, lines and columns the service's readers promise (see json_failure.h).
//
// The rules: keys in any order; a key the record does not list is skipped (its value must
// still be well-formed); a key given twice refuses the record; a missing required key refuses
// it; a missing defaulted key keeps its default; null only where the member is optional; the
// array form holds the values in declaration order; enumerations are their exact text or the
// one-key object {"text": null} (a number, boolean, null or array is the syntax failure
// "expected value" just past its first byte; in the object form a key that is not a string is
// a wrong type, "expected variant identifier"); nesting of read arrays and objects is capped
// at 127.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json_describe.h"
#include "base/json_failure.h"
#include "base/json_value.h"

namespace varmello::base::json {

// A parsed JSON number, in the form it came in.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
};

// How a custom type reads and writes itself (a location written as its canonical text, say):
// specialise with `static void read(Reader&, T&)` and `static void write(Writer&, const T&)`.
template <class T>
struct Codec;

template <class T>
concept HasCodec = requires { sizeof(Codec<T>); };

class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}

  // Where a failure is placed: after what was consumed, or just past the byte peeked at.
  enum class At { consumed, peek };

  // Skips whitespace; the next byte, or -1 at the end of the input.
  int peek();
  void eat() { ++index_; }

  // Failing stores the first failure and unwinds the read (see read_record).
  [[noreturn]] void fail(FailureKind kind, std::string text, At at);
  [[noreturn]] void fail_eof_value();  // "EOF while parsing a value" at the peek position
  // The syntax failure "expected value" at the peek position.
  [[noreturn]] void fail_expected_value();
  // The wrong-type failure for the value at the cursor, as "invalid type: <what came>,
  // expected <expected>"; scalars are consumed first, arrays and objects are not.
  [[noreturn]] void fail_invalid_type(std::string_view expected);
  [[noreturn]] void fail_invalid_value(std::string_view unexpected, std::string_view expected);
  // A failure of the record itself (duplicate or missing field, short array form): placed as
  // if the record's closing bracket had been read.
  [[noreturn]] void fail_record(std::string text);
  // A key given twice: placed as if the object's closing brace had been read, when it follows.
  [[noreturn]] void fail_duplicate_field(std::string_view key);

  // Key path.
  void push_key(std::string_view key);
  void push_index(std::size_t index);
  void push_unknown();
  void pop() { path_.pop_back(); }

  // Nesting of arrays and objects that are read into values; call before eating the bracket.
  void enter_nested();
  void leave_nested() { ++remaining_depth_; }

  // Scalars. read_string expects the cursor at the opening quote.
  std::string read_string();
  void expect_ident(std::string_view rest);
  Number read_number();  // the cursor at '-' or a digit
  bool read_bool(std::string_view expected);
  // Skips one well-formed value of any depth.
  void skip_value();
  // Reads one value of any kind into its canonical text (object keys sorted).
  Value read_free_value();

  // Object members: `next_key` is false at the closing brace (not eaten).
  bool next_key(bool& first, std::string& key);
  void expect_colon();
  void end_object();  // eats the closing brace after next_key said false
  // Array elements: `next_element` is true when an element follows.
  bool next_element(bool& first);
  void end_array();         // eats the closing bracket after next_element said false
  void end_record_array();  // after the last field of an array-form record
  // After the top-level value: only whitespace may follow.
  void end_input();

  // A reader at the same place without the key path, for a look-ahead that is redone with a
  // full copy when it fails (only a failure's text names the path): copying the path costs a
  // look-ahead over many small objects more than the reading.
  Reader unnamed_copy() const {
    Reader copy(input_);
    copy.index_ = index_;
    copy.remaining_depth_ = remaining_depth_;
    return copy;
  }

  bool failed() const { return failure_.has_value(); }
  void adopt_failure(const Reader& other) { failure_ = other.failure_; }
  const ReadFailure& failure() const { return *failure_; }

  static std::string describe_number(const Number& number);
  static std::string describe_string(std::string_view text);

 private:
  struct Position {
    std::uint64_t line;
    std::uint64_t column;
  };
  struct Segment {
    enum class Kind { key, index, unknown } kind;
    std::string key;
    std::size_t index = 0;
  };

  Position position_of(std::size_t index) const;
  std::string path_text() const;
  int peek_raw() const { return index_ < input_.size() ? static_cast<unsigned char>(input_[index_]) : -1; }
  int next_raw() { return index_ < input_.size() ? static_cast<unsigned char>(input_[index_++]) : -1; }
  std::uint16_t decode_hex_escape();
  void parse_escape(std::string& out);
  void skip_string();
  void skip_number();
  Number finish_float(std::size_t start, bool negative);

  std::string_view input_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::vector<Segment> path_;
  std::optional<ReadFailure> failure_;
};

namespace detail {

// Thrown by Reader::fail after the failure is stored; caught only by the entry points below.
struct ReadAbort {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};

template <class T>
constexpr std::string_view integer_width_text() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else return "integer";
}

std::string unknown_variant_text(std::string_view variant, const std::string_view* names,
                                 std::size_t count);
std::string record_length_text(std::string_view name, std::size_t fields);

}  // namespace detail

template <class T>
void read_value(Reader& reader, T& out);

template <class T>
void read_integer(Reader& reader, T& out) {
  int next = reader.peek();
  if (next == -1) reader.fail_eof_value();
  if (next != '-' && (next < '0' || next > '9')) {
    reader.fail_invalid_type(detail::integer_width_text<T>());
  }
  Number number = reader.read_number();
  using Limits = std::numeric_limits<T>;
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      if (number.unsigned_value <= static_cast<std::uint64_t>(Limits::max())) {
        out = static_cast<T>(number.unsigned_value);
        return;
      }
      break;
    case Number::Kind::signed_integer:
      if constexpr (std::is_signed_v<T>) {
        if (number.signed_value >= static_cast<std::int64_t>(Limits::min())) {
          out = static_cast<T>(number.signed_value);
          return;
        }
      }
      break;
    case Number::Kind::floating:
      reader.fail(FailureKind::data,
                  "invalid type: " + Reader::describe_number(number) + ", expected " +
                      std::string(detail::integer_width_text<T>()),
                  Reader::At::consumed);
  }
  reader.fail_invalid_value(Reader::describe_number(number), detail::integer_width_text<T>());
}

template <class E>
void read_enum(Reader& reader, E& out) {
  constexpr auto def = describe(Tag<E>{});
  std::string_view names[def.values.size()];
  for (std::size_t i = 0; i < def.values.size(); ++i) names[i] = def.values[i].second;
  auto match = [&](const std::string& text) {
    if (!enum_from_text(text, out)) {
      reader.fail(FailureKind::data,
                  detail::unknown_variant_text(text, names, def.values.size()),
                  Reader::At::consumed);
    }
  };
  int next = reader.peek();
  if (next == '"') {
    match(reader.read_string());
    return;
  }
  if (next == '{') {
    reader.enter_nested();
    reader.eat();
    // The key names the variant: another kind of value there is a wrong type, described as
    // the reader describes any value ("integer `1`", "sequence", ...).
    int key = reader.peek();
    if (key == -1) reader.fail_eof_value();
    if (key != '"') reader.fail_invalid_type("variant identifier");
    std::string variant = reader.read_string();
    match(variant);
    reader.expect_colon();
    reader.push_key(variant);
    int value = reader.peek();
    if (value == 'n') {
      reader.eat();
      reader.expect_ident("ull");
    } else {
      if (value == -1) reader.fail_eof_value();
      reader.fail_invalid_type("unit");
    }
    reader.pop();
    int close = reader.peek();
    if (close == -1) reader.fail(FailureKind::eof, "EOF while parsing an object", Reader::At::consumed);
    if (close != '}') reader.fail(FailureKind::syntax, "expected value", Reader::At::consumed);
    reader.eat();
    reader.leave_nested();
    return;
  }
  if (next == -1) reader.fail_eof_value();
  // Another kind of JSON value cannot start an enumeration at all.
  reader.fail_expected_value();
}

template <class R>
void read_record(Reader& reader, R& out) {
  constexpr auto def = describe(Tag<R>{});
  constexpr std::size_t count = def.size;
  int next = reader.peek();
  if (next == -1) reader.fail_eof_value();
  // A present record starts from its own defaults, not from the value its parent gives the
  // member when the key is absent: "protection": {} reads as the record's defaults.
  if constexpr (std::is_default_constructible_v<R>) {
    if (next == '{' || next == '[') out = R{};
  }
  if (next == '{') {
    reader.enter_nested();
    reader.eat();
    bool seen[count + 1] = {};
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      std::size_t found = count;
      std::size_t position = 0;
      std::apply(
          [&](const auto&... field) {
            ((found == count && field.key == key ? (found = position, 0) : 0, ++position), ...);
          },
          def.fields);
      if (found < count && seen[found]) reader.fail_duplicate_field(key);
      reader.expect_colon();
      reader.push_key(key);
      if (found == count) {
        reader.skip_value();
      } else {
        seen[found] = true;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... field) {
              ((index++ == found ? read_value(reader, out.*(field.member)) : void()), ...);
            },
            def.fields);
      }
      reader.pop();
    }
    reader.end_object();
    reader.leave_nested();
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                using Member = typename std::remove_cvref_t<decltype(field)>::Member;
                if (!seen[index] && field.presence == Presence::required &&
                    !detail::IsOptional<Member>::value) {
                  reader.fail(FailureKind::data, "missing field `" + std::string(field.key) + "`",
                              Reader::At::consumed);
                }
                ++index;
              }(),
              ...);
        },
        def.fields);
    return;
  }
  if (next == '[') {
    reader.enter_nested();
    reader.eat();
    bool first = true;
    bool ended = false;
    std::size_t index = 0;
    std::optional<std::size_t> short_at;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                if (!ended && reader.next_element(first)) {
                  reader.push_index(index);
                  read_value(reader, out.*(field.member));
                  reader.pop();
                } else {
                  ended = true;
                  if (!short_at && field.presence == Presence::required) short_at = index;
                }
                ++index;
              }(),
              ...);
        },
        def.fields);
    if (short_at) {
      reader.end_array();
      reader.fail(FailureKind::data,
                  "invalid length " + std::to_string(*short_at) + ", expected " +
                      detail::record_length_text(def.name, count),
                  Reader::At::consumed);
    }
    if (ended) {
      reader.end_array();
    } else {
      reader.end_record_array();
    }
    reader.leave_nested();
    return;
  }
  reader.fail_invalid_type("struct " + std::string(def.name));
}

template <class V, std::size_t I = 0>
void read_tagged_alternative(Reader& reader, V& out, std::size_t chosen) {
  if constexpr (I < std::variant_size_v<V>) {
    if (I == chosen) {
      read_record(reader, out.template emplace<I>());
    } else {
      read_tagged_alternative<V, I + 1>(reader, out, chosen);
    }
  }
}

// Reads the tag of a tagged union first (a look-ahead over the object), then the object as the
// chosen alternative, whose own table does not list the tag key and so skips it.
template <class V>
void read_tagged(Reader& reader, V& out) {
  constexpr auto def = describe(Tag<V>{});
  if (reader.peek() != '{') {
    if (reader.peek() == -1) reader.fail_eof_value();
    reader.fail_invalid_type("internally tagged enum " + std::string(def.name));
  }
  std::optional<std::string> tag;
  auto look = [&](Reader& look_ahead) {
    look_ahead.eat();
    bool first = true;
    std::string key;
    while (look_ahead.next_key(first, key)) {
      look_ahead.expect_colon();
      if (key == def.tag_key && look_ahead.peek() == '"') {
        tag = look_ahead.read_string();
      } else {
        look_ahead.skip_value();
      }
    }
  };
  bool looked = false;
  try {
    Reader quick = reader.unnamed_copy();
    look(quick);
    looked = true;
  } catch (const detail::ReadAbort&) {
    tag.reset();
  }
  if (!looked) {
    Reader look_ahead = reader;
    try {
      look(look_ahead);
    } catch (const detail::ReadAbort&) {
      reader.adopt_failure(look_ahead);
      throw;
    }
  }
  if (!tag) reader.fail_record("missing field `" + std::string(def.tag_key) + "`");
  for (std::size_t i = 0; i < def.names.size(); ++i) {
    if (def.names[i] == *tag) {
      read_tagged_alternative(reader, out, i);
      return;
    }
  }
  reader.fail_record(detail::unknown_variant_text(*tag, def.names.data(), def.names.size()));
}

template <class T>
void read_value(Reader& reader, T& out) {
  if constexpr (HasCodec<T>) {
    Codec<T>::read(reader, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = reader.read_bool("a boolean");
  } else if constexpr (std::is_same_v<T, std::string>) {
    int next = reader.peek();
    if (next == '"') {
      out = reader.read_string();
    } else {
      if (next == -1) reader.fail_eof_value();
      reader.fail_invalid_type("a string");
    }
  } else if constexpr (std::is_integral_v<T>) {
    read_integer(reader, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    int next = reader.peek();
    if (next == -1) reader.fail_eof_value();
    if (next != '-' && (next < '0' || next > '9')) reader.fail_invalid_type("f64");
    Number number = reader.read_number();
    switch (number.kind) {
      case Number::Kind::unsigned_integer: out = static_cast<T>(number.unsigned_value); break;
      case Number::Kind::signed_integer: out = static_cast<T>(number.signed_value); break;
      case Number::Kind::floating: out = static_cast<T>(number.float_value); break;
    }
  } else if constexpr (detail::IsOptional<T>::value) {
    if (reader.peek() == 'n') {
      reader.eat();
      reader.expect_ident("ull");
      out.reset();
    } else {
      read_value(reader, out.emplace());
    }
  } else if constexpr (detail::IsVector<T>::value) {
    int next = reader.peek();
    if (next != '[') {
      if (next == -1) reader.fail_eof_value();
      reader.fail_invalid_type("a sequence");
    }
    reader.enter_nested();
    reader.eat();
    out.clear();
    bool first = true;
    while (reader.next_element(first)) {
      reader.push_index(out.size());
      read_value(reader, out.emplace_back());
      reader.pop();
    }
    reader.end_array();
    reader.leave_nested();
  } else if constexpr (detail::IsStringMap<T>::value) {
    int next = reader.peek();
    if (next != '{') {
      if (next == -1) reader.fail_eof_value();
      reader.fail_invalid_type("a map");
    }
    reader.enter_nested();
    reader.eat();
    out.clear();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      reader.expect_colon();
      reader.push_key(key);
      // Keys mostly come in order (a map is written so): the hint then spares the search.
      read_value(reader, out.try_emplace(out.end(), key)->second);
      reader.pop();
    }
    reader.end_object();
    reader.leave_nested();
  } else if constexpr (std::is_same_v<T, Value>) {
    out = reader.read_free_value();
  } else if constexpr (DescribedEnum<T>) {
    read_enum(reader, out);
  } else if constexpr (DescribedTagged<T>) {
    read_tagged(reader, out);
  } else if constexpr (DescribedRecord<T>) {
    read_record(reader, out);
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON declaration");
  }
}

// Reads one whole JSON text as T: the value, then nothing but whitespace.
template <class T>
std::optional<ReadFailure> read_json_into(std::string_view text, T& out) {
  Reader reader(text);
  try {
    read_value(reader, out);
    reader.end_input();
  } catch (const detail::ReadAbort&) {
    return reader.failure();
  }
  return std::nullopt;
}

}  // namespace varmello::base::json
