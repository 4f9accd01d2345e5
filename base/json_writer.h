/*
 * Turns C++ values into JSON text, choosing the output form from each value's type at compile
 * time. write_value is the entry point and calls itself for the contents of optionals, vectors and
 * maps. Described records go through write_record and variants through write_tagged, and both hand
 * their members to write_field, which comes back to write_value. The output goes through one
 * Writer, passed down by reference so that its stack of open frames covers the whole nested value.
 */
#pragma once
// Writing JSON records: every key, in declaration order, null for an absent optional; compact,
// or pretty with two-space indentation for state files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json_describe.h"
#include "base/json_reader.h"
#include "base/json_value.h"

namespace varmello::base::json {

enum class Style { compact, pretty };

class Writer {
 public:
  // Keeps a reference to `out`, so the string must outlive the writer.
  explicit Writer(std::string& out, Style style = Style::compact) : out_(out), style_(style) {}

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void floating(double value);
  void string(std::string_view value);
  void value(const Value& value);

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  Style style() const { return style_; }

 private:
  void before_value();
  void newline_and_indent(std::size_t depth);

  struct Frame {
    bool is_array;
    std::size_t count = 0;
  };
  std::string& out_;
  Style style_;
  std::vector<Frame> frames_;
};

// Appends `text` as a JSON string literal (quotes, backslashes and control characters escaped).
void append_quoted(std::string& out, std::string_view text);

// Declared ahead of its definition because the helpers below call it and it in turn calls
// write_record and write_tagged.
template <class T>
void write_value(Writer& writer, const T& value);

template <class Field, class R>
void write_field(Writer& writer, const Field& field, const R& record) {
  const auto& value = record.*(field.member);
  // The test has to be `if constexpr`: `!value` would not compile for a member such as a vector or
  // a string.
  if constexpr (detail::IsOptional<typename Field::Member>::value) {
    // Returns before the key is written, so no key is left without a value. An empty optional with
    // another presence goes on and is written as null.
    if (field.presence == Presence::omitted_when_absent && !value) return;
  }
  writer.key(field.key);
  write_value(writer, value);
}

template <class R>
void write_record(Writer& writer, const R& record) {
  constexpr auto def = describe(Tag<R>{});
  writer.begin_object();
  // The comma fold runs from left to right, so the keys come out in the order of def.fields.
  std::apply([&](const auto&... field) { (write_field(writer, field, record), ...); }, def.fields);
  writer.end_object();
}

// Writes a variant as one flat object: the tag comes first, then the fields of the held
// alternative beside it. Each alternative must be a described record, since its fields are fetched
// directly and not through write_value.
template <class V>
void write_tagged(Writer& writer, const V& value) {
  constexpr auto def = describe(Tag<V>{});
  std::visit(
      [&](const auto& alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        constexpr auto record_def = describe(Tag<A>{});
        writer.begin_object();
        writer.key(def.tag_key);
        // The names are looked up by the variant's index, so they must stand in the order of its
        // alternatives.
        writer.string(def.names[value.index()]);
        std::apply([&](const auto&... field) { (write_field(writer, field, alternative), ...); },
                   record_def.fields);
        writer.end_object();
      },
      value);
}

template <class T>
void write_value(Writer& writer, const T& value) {
  // The order of the branches matters. A codec comes first and so overrides the built-in forms,
  // and bool stands before the integers because it also counts as an unsigned integral type and
  // would otherwise be written as a number.
  if constexpr (HasCodec<T>) {
    Codec<T>::write(writer, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    writer.string(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    writer.unsigned_integer(value);
  } else if constexpr (std::is_integral_v<T>) {
    writer.signed_integer(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    writer.floating(static_cast<double>(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value) {
      write_value(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    writer.begin_array();
    for (const auto& element : value) write_value(writer, element);
    writer.end_array();
  } else if constexpr (detail::IsStringMap<T>::value) {
    writer.begin_object();
    for (const auto& [key, element] : value) {
      writer.key(key);
      write_value(writer, element);
    }
    writer.end_object();
  } else if constexpr (std::is_same_v<T, Value>) {
    writer.value(value);
  } else if constexpr (DescribedEnum<T>) {
    writer.string(enum_text(value));
  } else if constexpr (DescribedTagged<T>) {
    write_tagged(writer, value);
  } else if constexpr (DescribedRecord<T>) {
    write_record(writer, value);
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated for an
    // unsupported type.
    static_assert(sizeof(T) == 0, "this type has no JSON declaration");
  }
}

}  // namespace varmello::base::json
