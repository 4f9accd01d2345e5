#pragma once
// The bridge between free-form Values and nlohmann::json trees, for .cc files that look inside
// a Value or build one. Keep it out of public headers.

#include <nlohmann/json.hpp>

#include "base/json_value.h"

namespace varmello::base::json {

class Reader;
class Writer;

nlohmann::json value_to_nlohmann(const Value& value);
// Reads one value of any kind at the reader's cursor as a tree (depth-limited, with paths).
nlohmann::json read_free_tree(Reader& reader);
// Object keys come out sorted; numbers and strings as the record writer writes them.
Value value_from_nlohmann(const nlohmann::json& tree);
// Writes a tree through a Writer (keys sorted, floats in the writer's form).
void write_nlohmann(Writer& writer, const nlohmann::json& tree);

}  // namespace varmello::base::json
