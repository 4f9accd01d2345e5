/*
 * Appends JSON to a string owned by the caller, compact or indented by two spaces per level. A
 * stack of frames records whether each open container is an array and how many entries it has,
 * which decides commas and line breaks. Callers keep begin and end calls paired and, inside an
 * object, call key before each value.
 */
#include "base/json_writer.h"

#include "base/json_float.h"
#include "base/json_value_nlohmann.h"

namespace varmello::base::json {

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and take the control character
    // path; unsigned, they pass through and UTF-8 stays intact.
    auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        // Continues the for loop, leaving the byte in the pending run that starts at start.
        if (c >= 0x20) continue;
    }
    out.append(text.substr(start, i - start));
    if (escape != nullptr) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    start = i + 1;
  }
  out.append(text.substr(start));
  out.push_back('"');
}

void Writer::newline_and_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  // In an object, key() has already written the comma and counted the entry; at the top level
  // there is nothing to separate.
  if (frames_.empty() || !frames_.back().is_array) return;
  Frame& frame = frames_.back();
  if (frame.count > 0) out_.push_back(',');
  if (style_ == Style::pretty) newline_and_indent(frames_.size());
  ++frame.count;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::floating(double value) {
  before_value();
  out_ += format_float(value);
}

void Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value);
}

void Writer::value(const Value& value) {
  if (style_ == Style::compact) {
    before_value();
    out_ += value.text();
    return;
  }
  // No before_value here: the calls made by write_nlohmann do it, and a second one would add a
  // stray comma in arrays.
  write_nlohmann(*this, value_to_nlohmann(value));
}

void Writer::begin_object() {
  // Runs before the push so that the object counts as an entry of its parent.
  before_value();
  out_.push_back('{');
  frames_.push_back(Frame{false});
}

void Writer::key(std::string_view key) {
  Frame& frame = frames_.back();
  if (frame.count > 0) out_.push_back(',');
  if (style_ == Style::pretty) newline_and_indent(frames_.size());
  ++frame.count;
  append_quoted(out_, key);
  out_ += style_ == Style::pretty ? ": " : ":";
}

void Writer::end_object() {
  Frame frame = frames_.back();
  // Popped before indenting, so the closing brace lines up with the parent's depth. An empty
  // object stays {} in both styles.
  frames_.pop_back();
  if (frame.count > 0 && style_ == Style::pretty) newline_and_indent(frames_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  frames_.push_back(Frame{true});
}

void Writer::end_array() {
  Frame frame = frames_.back();
  frames_.pop_back();
  if (frame.count > 0 && style_ == Style::pretty) newline_and_indent(frames_.size());
  out_.push_back(']');
}

}  // namespace varmello::base::json
