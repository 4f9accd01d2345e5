#pragma once
// json_vec: reads a JSON-array text column ("tags_json", "steps_json", ...) as a list. Any text
// that is not a JSON array whose every element reads as T (empty text, invalid JSON, another
// JSON value, one element of the wrong shape, anything but white space after the array) gives
// an empty list: a damaged column never fails the row it belongs to.

#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

template <class T>
std::vector<T> json_vec(std::string_view text) {
  auto list = base::json::read_json<std::vector<T>>(text);
  if (!list) return {};
  return std::move(*list);
}

}  // namespace varmello::vault
