#pragma once
// A tool's record or list of records as the JSON value its answer carries (the record codec's
// text, parsed).

#include <nlohmann/json.hpp>

#include <vector>

#include "base/json_tree.h"

namespace varmello::daemon::mcp_tools {

template <class T>
nlohmann::json to_value(const T& record) {
  return base::json::record_tree(record);
}

template <class T>
nlohmann::json to_value(const std::vector<T>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& record : records) list.push_back(to_value(record));
  return list;
}

}  // namespace varmello::daemon::mcp_tools
