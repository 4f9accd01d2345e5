/*
 * Turns control messages into compact JSON and back, and into readable debug text. A message
 * travels as an object with one member, the variant's name holding its fields, or as the bare name
 * when the variant has none. Names are found by the variant's index, and the field lists that
 * `describe` gives for each record type drive the JSON writing and the debug text alike. Reading
 * stops at the first problem by an exception, which `decode_control_msg` turns into an error
 * result, so the readers below carry on after a `fail_` call without returning.
 */
#include "sync/engine/control_msg.h"

#include <optional>
#include <tuple>
#include <type_traits>

#include "base/json.h"
#include "base/text.h"

namespace varmello::base::json {

// Fixed-size byte strings (nonces, proofs) travel as arrays of exactly N numbers 0 to 255.
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
  static void read(Reader& reader, std::array<std::uint8_t, N>& out) {
    int next = reader.peek();
    if (next != '[') {
      if (next == -1) reader.fail_eof_value();
      reader.fail_invalid_type("an array of length " + std::to_string(N));
    }
    reader.enter_nested();
    reader.eat();
    bool first = true;
    std::size_t count = 0;
    while (reader.next_element(first)) {
      std::uint8_t byte = 0;
      reader.push_index(count);
      read_value(reader, byte);
      reader.pop();
      // Elements past N are still parsed and counted but not stored, so the array is never overrun
      // and the error can give the real length: six numbers for N = 4 fail with "invalid length 6,
      // expected an array of length 4".
      if (count < N) out[count] = byte;
      ++count;
    }
    if (count != N) {
      reader.fail_record("invalid length " + std::to_string(count) +
                         ", expected an array of length " + std::to_string(N));
    }
    reader.end_array();
    reader.leave_nested();
  }
  static void write(Writer& writer, const std::array<std::uint8_t, N>& bytes) {
    writer.begin_array();
    for (std::uint8_t byte : bytes) writer.unsigned_integer(byte);
    writer.end_array();
  }
};

}  // namespace varmello::base::json

namespace varmello::sync {
namespace {

namespace json = base::json;

// Indexed by the variant's index, so the order must be that of the alternatives in `ControlMsg`.
// The array size catches a name too many at compile time, but not a missing or swapped one.
// `read_message` also relies on positions 7 and 8.
constexpr std::array<std::string_view, std::variant_size_v<ControlMsg>> kNames = {
    "Hello",      "HelloAck",     "Manifest", "RequestFile", "RequestFileFrom",
    "FileHeader", "FileNotFound", "FileEnd",  "PhaseDone",   "Error"};

// Chooses between the object form and the bare name when writing, reading and printing. A new
// message without fields has to be added here, and in the string branch of `read_message`.
template <class A>
constexpr bool kHasFields =
    !std::is_same_v<A, control::FileEnd> && !std::is_same_v<A, control::PhaseDone>;

// The fields of one variant; a defaulted field holding its default is left out.
template <class A>
void write_fields(json::Writer& writer, const A& alternative) {
  constexpr auto def = describe(json::Tag<A>{});
  static const A defaults{};
  writer.begin_object();
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          // Only fields marked as defaulted may be left out; any other field is written even when
          // its value equals the default.
          if (f.presence == json::Presence::defaulted &&
              alternative.*(f.member) == defaults.*(f.member)) {
            return;
          }
          writer.key(f.key);
          json::write_value(writer, alternative.*(f.member));
        };
        (one(field), ...);
      },
      def.fields);
  writer.end_object();
}

template <std::size_t I = 0>
void read_alternative(json::Reader& reader, std::size_t chosen, ControlMsg& out) {
  if constexpr (I < std::variant_size_v<ControlMsg>) {
    if (I != chosen) return read_alternative<I + 1>(reader, chosen, out);
    using A = std::variant_alternative_t<I, ControlMsg>;
    if constexpr (kHasFields<A>) {
      json::read_record(reader, out.template emplace<I>());
    } else {
      // The unit variants also come as {"FileEnd": null}.
      if (reader.peek() != 'n') reader.fail_invalid_type("unit variant");
      // The 'n' was only peeked at, so it is consumed here and the rest of `null` is checked after
      // it.
      reader.eat();
      reader.expect_ident("ull");
      out.template emplace<I>();
    }
  }
}

std::optional<std::size_t> variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string unknown_variant(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    text += (i ? ", `" : "`") + std::string(kNames[i]) + "`";
  }
  return text;
}

// Accepts a bare string for the variants without fields and a one-member object for every variant.
// An unknown name fails in both forms, with the list of known names only in the object form.
void read_message(json::Reader& reader, ControlMsg& out) {
  int next = reader.peek();
  if (next == '"') {
    std::string name = reader.read_string();
    auto index = variant_index(name);
    if (!index) reader.fail_invalid_value(json::Reader::describe_string(name), "a control message");
    // 7 and 8 are the places of FileEnd and PhaseDone in `kNames`; they must change along with
    // that order.
    if (*index == 7) {
      out = control::FileEnd{};
    } else if (*index == 8) {
      out = control::PhaseDone{};
    } else {
      reader.fail_invalid_value("unit variant " + std::string(name), "a variant with fields");
    }
    return;
  }
  if (next != '{') {
    if (next == -1) reader.fail_eof_value();
    reader.fail_invalid_type("a control message");
  }
  reader.enter_nested();
  reader.eat();
  bool first = true;
  std::string name;
  if (!reader.next_key(first, name)) reader.fail_record("expected one control message, got none");
  reader.expect_colon();
  auto index = variant_index(name);
  if (!index) reader.fail_record(unknown_variant(name));
  reader.push_key(name);
  read_alternative(reader, *index, out);
  reader.pop();
  std::string extra;
  // A second member is refused rather than ignored, since the message could then mean two things.
  if (reader.next_key(first, extra)) reader.fail_record("a control message has exactly one member");
  reader.end_object();
  reader.leave_nested();
}

// Debug text.

void debug_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Invalid bytes are replaced first, so the loop can take each sequence's length from its lead
  // byte without checking the bytes that follow.
  std::string valid = base::lossy_utf8(text);
  out += '"';
  for (std::size_t i = 0; i < valid.size();) {
    auto lead = static_cast<unsigned char>(valid[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves just the payload bits of the lead byte. For C3 A9 the length is 2 and the
    // mask 0x1F, giving 3; the next byte adds 0x29, so c = (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default: {
        bool escaped = base::is_escaped_when_quoted(c);
        if (!escaped) {
          out.append(valid, i, length);
        } else {
          std::string digits;
          for (char32_t v = c; v; v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
          out += "\\u{" + (digits.empty() ? std::string("0") : digits) + "}";
        }
      }
    }
    i += length;
  }
  out += '"';
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Declared ahead because `debug_record` and `debug_value` call each other for nested records.
template <class T>
void debug_value(std::string& out, const T& value);

// The fields of the manifests of changes, shown only when they hold something, so that the
// texts of every other message read as they always have.
bool shown_only_when_set(std::string_view key) {
  // These are compared with the keys in the field descriptions; a key renamed there but not here
  // would show up in every text.
  return key == "held_manifest" || key == "manifest_id" || key == "changes_since" ||
         key == "removed_entries" || key == "removed_dirs";
}

// Unlike `write_fields`, prints defaulted fields too, except those `shown_only_when_set` names.
template <class R>
void debug_record(std::string& out, std::string_view name, const R& record) {
  constexpr auto def = describe(json::Tag<R>{});
  static const R defaults{};
  out += name;
  out += " { ";
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (shown_only_when_set(f.key) && record.*(f.member) == defaults.*(f.member)) return;
          if (!first) out += ", ";
          first = false;
          out += f.key;
          out += ": ";
          debug_value(out, record.*(f.member));
        };
        (one(field), ...);
      },
      def.fields);
  out += " }";
}

template <class T>
void debug_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    debug_string(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    // Byte elements of nonces and proofs also end up here and print as numbers, not characters.
    out += std::to_string(value);
  } else if constexpr (json::detail::IsVector<T>::value || std::is_same_v<T, Nonce> ||
                       std::is_same_v<T, AuthMac>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      debug_value(out, element);
    }
    out += ']';
  } else if constexpr (json::detail::IsStringMap<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, element] : value) {
      if (!first) out += ", ";
      first = false;
      debug_string(out, key);
      out += ": ";
      debug_value(out, element);
    }
    out += '}';
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      out += "None";
    } else {
      out += "Some(";
      debug_value(out, *value);
      out += ')';
    }
  } else if constexpr (std::is_same_v<T, EntryState> || std::is_same_v<T, DirState>) {
    std::visit(
        [&](const auto& alternative) {
          // The word comes from the whole variant, as the alternative's own type name is not what
          // is printed.
          debug_record(out, is_present(value) ? "Present" : "Deleted", alternative);
        },
        value);
  } else {
    // Whatever type is left must have a `describe` overload, or this does not compile.
    debug_record(out, describe(json::Tag<T>{}).name, value);
  }
}

}  // namespace

// The view points at a string literal and stays valid after the message is gone.
std::string_view control_msg_name(const ControlMsg& message) { return kNames[message.index()]; }

std::string encode_control_msg(const ControlMsg& message) {
  std::string out;
  out.reserve(128);
  json::Writer writer(out, json::Style::compact);
  std::visit(
      [&](const auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (kHasFields<A>) {
          writer.begin_object();
          writer.key(kNames[message.index()]);
          write_fields(writer, alternative);
          writer.end_object();
        } else {
          writer.string(kNames[message.index()]);
        }
      },
      message);
  return out;
}

base::Result<ControlMsg> decode_control_msg(std::string_view payload) {
  json::Reader reader(payload);
  ControlMsg message;
  try {
    read_message(reader, message);
    reader.end_input();
  } catch (const json::detail::ReadAbort&) {
    // The partly read message is dropped and the caller gets only the reader's own failure text.
    return std::unexpected(base::Error::invalid(reader.failure().message()));
  }
  return message;
}

// Variants without fields print as the bare name, with no braces.
std::string control_msg_debug_text(const ControlMsg& message) {
  std::string out;
  std::visit(
      [&](const auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (kHasFields<A>) {
          debug_record(out, kNames[message.index()], alternative);
        } else {
          out += kNames[message.index()];
        }
      },
      message);
  return out;
}

}  // namespace varmello::sync
