#pragma once
// Compact JSON text of a value that goes to the page or to another copy of the program. Texts
// from outside (file names, a proxied answer's body, a link's decoded query) may hold bytes that
// are not UTF-8; they are replaced by U+FFFD instead of making the writer throw, which on the
// event loop's thread would end the program.

#include <string>

#include <nlohmann/json.hpp>

namespace varmello::shell {

template <class Json>
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace varmello::shell
