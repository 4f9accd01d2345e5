#pragma once
// A record as an nlohmann::json tree: the record codec's text, parsed. For answers built key by
// key around records (every object's keys come out in ascending order). Include it only where
// such an answer is built: it brings in the record codec and nlohmann.

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace varmello::base::json {

template <class T>
nlohmann::json record_tree(const T& record) {
  return nlohmann::json::parse(to_json(record));
}

}  // namespace varmello::base::json
