/*
 * Collects the declared types reached by shape walks and renders them, or a single shape, as JSON
 * text. A walk calls SchemaSet::begin when it meets a declared type and fills the new entry
 * through at(); to_json then writes the entries in name order. Shapes refer to declared types by
 * name alone, so the text stays finite even for a record that holds itself. Name clashes are
 * gathered during the walks and surface only in to_json.
 */
#include "base/json_schema.h"

#include <algorithm>

#include "base/json_writer.h"

namespace varmello::base::json {

namespace {

std::string_view kind_text(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::string:
      return "string";
    case ShapeKind::number:
      return "number";
    case ShapeKind::boolean:
      return "boolean";
    case ShapeKind::any:
      return "json";
    case ShapeKind::nullable:
      return "optional";
    case ShapeKind::array:
      return "array";
    case ShapeKind::map:
      return "map";
    case ShapeKind::record:
      return "record";
    case ShapeKind::enumeration:
      return "enum";
    case ShapeKind::tagged:
      return "tagged";
  }
  // Reached only by a value outside the enumerators, since each enumerator returns above.
  return "json";
}

void write_shape(Writer& writer, const Shape& shape) {
  writer.begin_object();
  writer.key("kind");
  writer.string(kind_text(shape.kind));
  // A wrapper nests its element here until a scalar or named shape ends the recursion: an optional
  // vector of numbers gives optional, of array, of number.
  if (!shape.element.empty()) {
    writer.key("of");
    write_shape(writer, shape.element.front());
  }
  if (!shape.name.empty()) {
    writer.key("name");
    writer.string(shape.name);
  }
  writer.end_object();
}

void write_schema(Writer& writer, const NamedSchema& schema) {
  writer.begin_object();
  writer.key("kind");
  writer.string(kind_text(schema.kind));
  writer.key("name");
  writer.string(schema.name);
  switch (schema.kind) {
    case ShapeKind::record:
      writer.key("fields");
      writer.begin_array();
      for (const auto& field : schema.fields) {
        writer.begin_object();
        writer.key("name");
        writer.string(field.key);
        writer.key("type");
        write_shape(writer, field.shape);
        writer.key("omitted_when_absent");
        writer.boolean(field.omitted_when_absent);
        writer.end_object();
      }
      writer.end_array();
      break;
    case ShapeKind::enumeration:
      writer.key("values");
      writer.begin_array();
      for (const auto& value : schema.values) writer.string(value);
      writer.end_array();
      break;
    case ShapeKind::tagged:
      writer.key("tag_key");
      writer.string(schema.tag_key);
      writer.key("alternatives");
      writer.begin_array();
      for (const auto& alternative : schema.alternatives) {
        writer.begin_object();
        writer.key("tag");
        writer.string(alternative.tag);
        writer.key("record");
        writer.string(alternative.record);
        writer.end_object();
      }
      writer.end_array();
      break;
    default:
      break;
  }
  writer.end_object();
}

}  // namespace

std::optional<std::size_t> SchemaSet::begin(ShapeKind kind, std::string_view name,
                                            const void* identity) {
  auto known = identities_.find(name);
  if (known != identities_.end()) {
    // The identity is an address unique to each C++ type, so the same name with another address
    // means a second type. The first entry stays as it is.
    if (known->second != identity) {
      const std::string text = "two types are declared with the name `" + std::string(name) + "`";
      if (std::find(conflicts_.begin(), conflicts_.end(), text) == conflicts_.end())
        conflicts_.push_back(text);
    }
    return std::nullopt;
  }
  // Registered before the caller walks the fields, so a type that reaches itself gets nullopt
  // above instead of recursing without end.
  identities_.emplace(std::string(name), identity);
  schemas_.push_back(NamedSchema{.kind = kind, .name = std::string(name)});
  // An index stays valid when nested walks grow schemas_; a reference might not.
  return schemas_.size() - 1;
}

Result<std::string> SchemaSet::to_json() const {
  if (!conflicts_.empty()) return Error::invalid(conflicts_.front());
  // Sorting pointers leaves schemas_ in walk order, so indexes handed out by begin still fit.
  std::vector<const NamedSchema*> sorted;
  for (const auto& schema : schemas_) sorted.push_back(&schema);
  std::sort(sorted.begin(), sorted.end(),
            [](const NamedSchema* a, const NamedSchema* b) { return a->name < b->name; });
  std::string out;
  Writer writer(out);
  writer.begin_array();
  for (const NamedSchema* schema : sorted) write_schema(writer, *schema);
  writer.end_array();
  return out;
}

std::string shape_json(const Shape& shape) {
  std::string out;
  Writer writer(out);
  write_shape(writer, shape);
  return out;
}

}  // namespace varmello::base::json
