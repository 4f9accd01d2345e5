/*
 * Converts between JSON text, nlohmann trees and Values that hold canonical text. Reading goes
 * from a Reader through read_free_tree to a tree, which value_from_nlohmann writes back compactly,
 * so differently spaced or ordered inputs can end as the same text. Going the other way,
 * value_to_nlohmann reads that text again. Read failures travel as a ReadAbort exception, caught
 * in parse and value_to_nlohmann.
 */
#include "base/json_value.h"

#include "base/json_reader.h"
#include "base/json_value_nlohmann.h"
#include "base/json_writer.h"

namespace varmello::base::json {

bool Value::parse(std::string_view text, Value& out, std::string* error) {
  Reader reader(text);
  try {
    // Assigned before end_input has accepted the rest of the text, so out is to be used only when
    // parse returns true.
    out = reader.read_free_value();
    reader.end_input();
  } catch (const detail::ReadAbort&) {
    if (error != nullptr) *error = reader.failure().message_without_path();
    return false;
  }
  return true;
}

std::string Value::pretty_text() const {
  std::string out;
  Writer writer(out, Style::pretty);
  writer.value(*this);
  return out;
}

// Chooses the branch from one peeked byte and recurses for elements and members. Peeking leaves
// the byte in place, so read_string and read_number still see the opening quote, minus sign or
// first digit.
nlohmann::json read_free_tree(Reader& reader) {
  int next = reader.peek();
  switch (next) {
    case -1: reader.fail_eof_value();
    case 'n': reader.eat(); reader.expect_ident("ull"); return nullptr;
    case 't': reader.eat(); reader.expect_ident("rue"); return true;
    case 'f': reader.eat(); reader.expect_ident("alse"); return false;
    case '"': return reader.read_string();
    case '[': {
      reader.enter_nested();
      reader.eat();
      nlohmann::json array = nlohmann::json::array();
      bool first = true;
      while (reader.next_element(first)) {
        // The size before the push is the index of the element about to be read: 2 for the third
        // one. The pop must follow each read, or later failure paths would carry stale steps.
        reader.push_index(array.size());
        array.push_back(read_free_tree(reader));
        reader.pop();
      }
      reader.end_array();
      reader.leave_nested();
      return array;
    }
    case '{': {
      reader.enter_nested();
      reader.eat();
      nlohmann::json object = nlohmann::json::object();
      bool first = true;
      std::string key;
      while (reader.next_key(first, key)) {
        reader.expect_colon();
        reader.push_key(key);
        object[key] = read_free_tree(reader);  // a repeated key keeps its last value
        reader.pop();
      }
      reader.end_object();
      reader.leave_nested();
      return object;
    }
    default:
      if (next == '-' || (next >= '0' && next <= '9')) {
        Number number = reader.read_number();
        switch (number.kind) {
          case Number::Kind::unsigned_integer: return number.unsigned_value;
          case Number::Kind::signed_integer: return number.signed_value;
          case Number::Kind::floating: return number.float_value;
        }
      }
      reader.fail(FailureKind::syntax, "expected value", Reader::At::peek);
  }
}

// Going through a tree sorts the keys: {"b":1, "a":2} becomes {"a":2,"b":1}.
Value Reader::read_free_value() { return value_from_nlohmann(read_free_tree(*this)); }


void write_nlohmann(Writer& writer, const nlohmann::json& tree) {
  switch (tree.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: writer.null(); return;
    case nlohmann::json::value_t::boolean: writer.boolean(tree.get<bool>()); return;
    case nlohmann::json::value_t::number_unsigned:
      writer.unsigned_integer(tree.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      writer.signed_integer(tree.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_float: writer.floating(tree.get<double>()); return;
    case nlohmann::json::value_t::string: writer.string(tree.get_ref<const std::string&>()); return;
    // Binary data has no JSON form, so it is written as null, like a discarded value.
    case nlohmann::json::value_t::binary: writer.null(); return;
    case nlohmann::json::value_t::array:
      writer.begin_array();
      for (const auto& element : tree) write_nlohmann(writer, element);
      writer.end_array();
      return;
    case nlohmann::json::value_t::object:
      // nlohmann::json keeps its members in a std::map, so they come out sorted.
      writer.begin_object();
      for (const auto& [key, element] : tree.items()) {
        writer.key(key);
        write_nlohmann(writer, element);
      }
      writer.end_object();
      return;
  }
}

Value value_from_nlohmann(const nlohmann::json& tree) {
  std::string text;
  // Must be compact, because a compact Writer::value copies this text into its output unchanged.
  Writer writer(text, Style::compact);
  write_nlohmann(writer, tree);
  return Value::from_canonical_text(std::move(text));
}

nlohmann::json value_to_nlohmann(const Value& value) {
  Reader reader(value.text());
  try {
    return read_free_tree(reader);
  } catch (const detail::ReadAbort&) {
    // Text that cannot be read yields a null tree, so callers cannot tell it from a real null.
    return nullptr;
  }
}

}  // namespace varmello::base::json
