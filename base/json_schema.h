#pragma once
// The shape of a declared JSON type as data, walked from the same declarations the reader and
// the writer are generated from (json_describe.h): the page's record types are generated from
// it, so a record is declared once, in C++.
//
//   base::json::SchemaSet set;
//   base::json::Shape shape = base::json::shape_of<std::vector<TalkMessageDto>>(set);
//   // shape: array of record "TalkMessageDto"; set: that record and every record, enumeration
//   // and tagged union it reaches, each once, by its declared name.
//
// A shape says what the writer writes: strings, numbers, booleans, free-form JSON, null for an
// absent std::optional, arrays, objects keyed by text, and the declared types by name.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_codec.h"
#include "base/json_describe.h"
#include "base/json_value.h"
#include "base/result.h"

namespace varmello::base::json {

enum class ShapeKind {
  string,
  number,
  boolean,
  any,       // free-form JSON, or a type with a hand-written codec
  nullable,  // std::optional: the element, or null
  array,
  map,  // an object keyed by text
  record,
  enumeration,
  tagged,
};

struct Shape {
  ShapeKind kind = ShapeKind::any;
  std::string name;            // record, enumeration, tagged
  std::vector<Shape> element;  // nullable, array, map: exactly one
};

struct FieldSchema {
  std::string key;
  Shape shape;
  bool omitted_when_absent = false;  // left out of the written object when empty
};

struct TaggedAlternative {
  std::string tag;
  std::string record;
};

// A declared type reached by a walk.
struct NamedSchema {
  ShapeKind kind = ShapeKind::record;  // record, enumeration or tagged
  std::string name;
  std::vector<FieldSchema> fields;              // record
  std::vector<std::string> values;              // enumeration
  std::string tag_key;                          // tagged
  std::vector<TaggedAlternative> alternatives;  // tagged
};

// The declared types met by one or more walks, each once.
class SchemaSet {
 public:
  // Starts the entry of a declared type: its index, or none when the type is already in the set
  // (or being walked: a record may hold itself). A second type with the same name is noted as a
  // conflict, since the generated types are named by the declared name alone.
  std::optional<std::size_t> begin(ShapeKind kind, std::string_view name, const void* identity);
  NamedSchema& at(std::size_t index) { return schemas_[index]; }

  const std::vector<NamedSchema>& schemas() const { return schemas_; }
  const std::vector<std::string>& conflicts() const { return conflicts_; }

  // The set as compact JSON, sorted by name: [{"kind": "record", "name", "fields": [{"name",
  // "type", "omitted_when_absent"}]}, {"kind": "enum", "name", "values"}, {"kind": "tagged",
  // "name", "tag_key", "alternatives": [{"tag", "record"}]}]. Fails when two types share a name.
  Result<std::string> to_json() const;

 private:
  std::vector<NamedSchema> schemas_;
  std::map<std::string, const void*, std::less<>> identities_;
  std::vector<std::string> conflicts_;
};

// A shape as compact JSON: {"kind": "string" | "number" | "boolean" | "json"}, {"kind":
// "optional" | "array" | "map", "of": shape}, {"kind": "record" | "enum" | "tagged", "name"}.
std::string shape_json(const Shape& shape);

namespace schema_detail {

template <class T>
const void* identity() {
  static constexpr char kMark = 0;
  return &kMark;
}

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using Element = T;
};
template <class T>
struct Vector : std::false_type {};
template <class T, class A>
struct Vector<std::vector<T, A>> : std::true_type {
  using Element = T;
};
template <class T>
struct StringMap : std::false_type {};
template <class T, class C, class A>
struct StringMap<std::map<std::string, T, C, A>> : std::true_type {
  using Element = T;
};

inline Shape wrap(ShapeKind kind, Shape element) {
  Shape shape{.kind = kind};
  shape.element.push_back(std::move(element));
  return shape;
}

}  // namespace schema_detail

template <class T>
Shape shape_of(SchemaSet& set);

namespace schema_detail {

template <class R>
Shape record_shape(SchemaSet& set) {
  constexpr auto def = describe(Tag<R>{});
  Shape shape{.kind = ShapeKind::record, .name = std::string(def.name)};
  auto index = set.begin(ShapeKind::record, def.name, identity<R>());
  if (!index) return shape;
  std::vector<FieldSchema> fields;
  std::apply(
      [&](const auto&... field) {
        (fields.push_back(FieldSchema{
             .key = std::string(field.key),
             .shape = shape_of<typename std::remove_cvref_t<decltype(field)>::Member>(set),
             .omitted_when_absent = field.presence == Presence::omitted_when_absent}),
         ...);
      },
      def.fields);
  set.at(*index).fields = std::move(fields);
  return shape;
}

template <class E>
Shape enum_shape(SchemaSet& set) {
  constexpr auto def = describe(Tag<E>{});
  Shape shape{.kind = ShapeKind::enumeration, .name = std::string(def.name)};
  auto index = set.begin(ShapeKind::enumeration, def.name, identity<E>());
  if (!index) return shape;
  for (const auto& [value, text] : def.values) set.at(*index).values.emplace_back(text);
  return shape;
}

template <class V, std::size_t... I>
std::vector<TaggedAlternative> tagged_alternatives(SchemaSet& set, std::index_sequence<I...>) {
  constexpr auto def = describe(Tag<V>{});
  return {TaggedAlternative{.tag = std::string(def.names[I]),
                            .record = shape_of<std::variant_alternative_t<I, V>>(set).name}...};
}

template <class V>
Shape tagged_shape(SchemaSet& set) {
  constexpr auto def = describe(Tag<V>{});
  Shape shape{.kind = ShapeKind::tagged, .name = std::string(def.name)};
  auto index = set.begin(ShapeKind::tagged, def.name, identity<V>());
  if (!index) return shape;
  auto alternatives =
      tagged_alternatives<V>(set, std::make_index_sequence<std::variant_size_v<V>>{});
  set.at(*index).tag_key = std::string(def.tag_key);
  set.at(*index).alternatives = std::move(alternatives);
  return shape;
}

}  // namespace schema_detail

template <class T>
Shape shape_of(SchemaSet& set) {
  using namespace schema_detail;
  if constexpr (std::is_same_v<T, bool>) {
    return Shape{.kind = ShapeKind::boolean};
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return Shape{.kind = ShapeKind::string};
  } else if constexpr (std::is_arithmetic_v<T>) {
    return Shape{.kind = ShapeKind::number};
  } else if constexpr (std::is_same_v<T, Value>) {
    return Shape{.kind = ShapeKind::any};
  } else if constexpr (Optional<T>::value) {
    return wrap(ShapeKind::nullable, shape_of<typename Optional<T>::Element>(set));
  } else if constexpr (Vector<T>::value) {
    return wrap(ShapeKind::array, shape_of<typename Vector<T>::Element>(set));
  } else if constexpr (StringMap<T>::value) {
    return wrap(ShapeKind::map, shape_of<typename StringMap<T>::Element>(set));
  } else if constexpr (DescribedEnum<T>) {
    return enum_shape<T>(set);
  } else if constexpr (DescribedTagged<T>) {
    return tagged_shape<T>(set);
  } else if constexpr (DescribedRecord<T>) {
    return record_shape<T>(set);
  } else if constexpr (requires { sizeof(Codec<T>); }) {
    return Shape{.kind = ShapeKind::any};
  } else {
    static_assert(sizeof(T) == 0, "this type has no JSON declaration");
  }
}

}  // namespace varmello::base::json
