#include "sync/engine/control_msg.h"

#include <charconv>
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

constexpr std::array<std::string_view, std::variant_size_v<ControlMsg>> kNames = {
    "Hello",      "HelloAck",     "Manifest", "RequestFile", "RequestFileFrom",
    "FileHeader", "FileNotFound", "FileEnd",  "PhaseDone",   "Error"};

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

void read_message(json::Reader& reader, ControlMsg& out) {
  int next = reader.peek();
  if (next == '"') {
    std::string name = reader.read_string();
    auto index = variant_index(name);
    if (!index) reader.fail_invalid_value(json::Reader::describe_string(name), "a control message");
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
  if (reader.next_key(first, extra)) reader.fail_record("a control message has exactly one member");
  reader.end_object();
  reader.leave_nested();
}

// Debug text.

void debug_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string valid = base::lossy_utf8(text);
  out += '"';
  for (std::size_t i = 0; i < valid.size();) {
    auto lead = static_cast<unsigned char>(valid[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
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
void debug_value(std::string& out, const T& value);

template <class R>
void debug_record(std::string& out, std::string_view name, const R& record) {
  constexpr auto def = describe(json::Tag<R>{});
  out += name;
  out += " { ";
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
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
  } else if constexpr (std::is_same_v<T, EntryState> || std::is_same_v<T, DirState>) {
    std::visit(
        [&](const auto& alternative) {
          debug_record(out, is_present(value) ? "Present" : "Deleted", alternative);
        },
        value);
  } else {
    debug_record(out, describe(json::Tag<T>{}).name, value);
  }
}

// A manifest is nearly all of a session's control traffic and, for a large folder, megabytes
// of records of one fixed shape: those are written and read here directly, in the exact text
// the general writer gives them. The reader takes only the compact form this writer makes, with
// plain strings and numbers and the paths in order; anything else (spacing, escapes, another
// field order, a path given twice, folder rules) goes through the general reader, which alone
// decides what is accepted and how a fault is worded.

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_entry(std::string& out, const EntryState& state) {
  if (const auto* present = std::get_if<EntryPresent>(&state)) {
    out += R"({"kind":"present","size":)";
    append_number(out, present->size);
    out += R"(,"modified_ms":)";
    append_number(out, present->modified_ms);
    out += R"(,"sha256":)";
    json::append_quoted(out, present->sha256);
    out += R"(,"updated_at_ms":)";
    append_number(out, present->updated_at_ms);
    out += '}';
  } else {
    out += R"({"kind":"deleted","deleted_at_ms":)";
    append_number(out, std::get<EntryDeleted>(state).deleted_at_ms);
    out += '}';
  }
}

void append_entry(std::string& out, const DirState& state) {
  if (const auto* present = std::get_if<DirPresent>(&state)) {
    out += R"({"kind":"present","updated_at_ms":)";
    append_number(out, present->updated_at_ms);
  } else {
    out += R"({"kind":"deleted","deleted_at_ms":)";
    append_number(out, std::get<DirDeleted>(state).deleted_at_ms);
  }
  out += '}';
}

template <class Iter>
void append_records(std::string& out, Iter first, Iter last) {
  out += '{';
  for (Iter at = first; at != last; ++at) {
    if (at != first) out += ',';
    json::append_quoted(out, at->first);
    out += ':';
    append_entry(out, at->second);
  }
  out += '}';
}

template <class T>
void append_general(std::string& out, std::string_view key, const T& value) {
  out += ",\"";
  out += key;
  out += "\":";
  json::Writer writer(out, json::Style::compact);
  json::write_value(writer, value);
}

// Reads the compact form above; false (and the caller goes to the general reader) at anything
// else.
class ManifestFastReader {
 public:
  explicit ManifestFastReader(std::string_view text) : text_(text) {}

  bool read(control::Manifest& out) {
    if (!literal(R"({"Manifest":{)")) return false;
    bool entries = false, dirs = false;
    for (bool first = true; !next_is('}'); first = false) {
      if (!first && !literal(",")) return false;
      std::string_view key;
      if (!string(key) || !literal(":")) return false;
      if (key == "entries" && !entries) {
        entries = true;
        if (!records(out.entries)) return false;
      } else if (key == "dirs" && !dirs) {
        dirs = true;
        if (!records(out.dirs)) return false;
      } else {
        return false;  // folder rules, a field given twice, or an unknown one
      }
    }
    return entries && literal("}}") && at_ == text_.size();
  }

 private:
  bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool literal(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  // A string without escapes or control characters, in valid UTF-8.
  bool string(std::string_view& out) {
    if (!literal("\"")) return false;
    std::size_t start = at_;
    bool ascii = true;
    for (; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '\\' || c < 0x20) return false;
      ascii = ascii && c < 0x80;
    }
    if (at_ == text_.size()) return false;
    out = text_.substr(start, at_ - start);
    ++at_;
    return ascii || base::is_valid_utf8(out);
  }
  // Plain decimal digits, without a leading zero, that fit.
  bool number(std::uint64_t& out) {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    std::size_t length = at_ - start;
    if (length == 0 || length > 19 || (length > 1 && text_[start] == '0')) return false;
    auto parsed = std::from_chars(text_.data() + start, text_.data() + at_, out);
    return parsed.ec == std::errc();
  }
  bool field(std::string_view key_text, std::uint64_t& out) {
    return literal(key_text) && number(out);
  }
  bool record(EntryState& out) {
    if (literal(R"({"kind":"present","size":)")) {
      EntryPresent present;
      std::string_view hash;
      if (!number(present.size) || !field(R"(,"modified_ms":)", present.modified_ms) ||
          !literal(R"(,"sha256":)") || !string(hash) ||
          !field(R"(,"updated_at_ms":)", present.updated_at_ms) || !literal("}")) {
        return false;
      }
      present.sha256 = hash;
      out = std::move(present);
      return true;
    }
    EntryDeleted deleted;
    if (!field(R"({"kind":"deleted","deleted_at_ms":)", deleted.deleted_at_ms) || !literal("}"))
      return false;
    out = deleted;
    return true;
  }
  bool record(DirState& out) {
    if (DirPresent present; field(R"({"kind":"present","updated_at_ms":)", present.updated_at_ms)) {
      out = present;
      return literal("}");
    }
    DirDeleted deleted;
    if (!field(R"({"kind":"deleted","deleted_at_ms":)", deleted.deleted_at_ms)) return false;
    out = deleted;
    return literal("}");
  }
  // A map with its paths in strictly increasing order, each put at the end.
  template <class Record>
  bool records(std::map<std::string, Record>& out) {
    if (!literal("{")) return false;
    std::string_view previous;
    for (bool first = true; !next_is('}'); first = false) {
      if (!first && !literal(",")) return false;
      std::string_view path;
      if (!string(path) || !literal(":")) return false;
      if (!first && path <= previous) return false;
      previous = path;
      Record value;
      if (!record(value)) return false;
      out.emplace_hint(out.end(), path, std::move(value));
    }
    ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string encode_manifest_part(const control::Manifest& manifest, ManifestEntryIter first_entry,
                                 ManifestEntryIter last_entry, ManifestDirIter first_dir,
                                 ManifestDirIter last_dir, bool with_folder_rules) {
  std::string out;
  std::size_t records = static_cast<std::size_t>(std::distance(first_entry, last_entry)) +
                        static_cast<std::size_t>(std::distance(first_dir, last_dir));
  out.reserve(64 + records * 192);
  out += R"({"Manifest":{"entries":)";
  append_records(out, first_entry, last_entry);
  if (first_dir != last_dir) {
    out += R"(,"dirs":)";
    append_records(out, first_dir, last_dir);
  }
  if (with_folder_rules && !manifest.folder_scopes.empty())
    append_general(out, "folder_scopes", manifest.folder_scopes);
  if (with_folder_rules && !manifest.folder_scope_updates.empty())
    append_general(out, "folder_scope_updates", manifest.folder_scope_updates);
  out += "}}";
  return out;
}

std::string_view control_msg_name(const ControlMsg& message) { return kNames[message.index()]; }

std::string encode_control_msg(const ControlMsg& message) {
  if (const auto* manifest = std::get_if<control::Manifest>(&message)) {
    return encode_manifest_part(*manifest, manifest->entries.begin(), manifest->entries.end(),
                                manifest->dirs.begin(), manifest->dirs.end(), true);
  }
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
  if (payload.starts_with(R"({"Manifest":{)")) {
    control::Manifest manifest;
    if (ManifestFastReader(payload).read(manifest)) return ControlMsg(std::move(manifest));
  }
  json::Reader reader(payload);
  ControlMsg message;
  try {
    read_message(reader, message);
    reader.end_input();
  } catch (const json::detail::ReadAbort&) {
    return std::unexpected(base::Error::invalid(reader.failure().message()));
  }
  return message;
}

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
