#pragma once
// The answer of a route that reads a settings file (base/state_file.h): the record's JSON, with
// "damaged_file_notice" as its last key while a damaged copy of the file lies set aside, so that
// the page tells the user instead of showing the defaults as if they were theirs.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

inline constexpr std::string_view kDamagedFileNoticeField = "damaged_file_notice";

// `object_text` (a JSON object) with the notice added; unchanged without one.
inline std::string with_damaged_file_notice(std::string object_text,
                                            const std::optional<std::string>& notice) {
  if (!notice || !object_text.ends_with('}')) return object_text;
  object_text.pop_back();
  if (!object_text.ends_with('{')) object_text += ',';
  object_text += base::json::to_json(std::string(kDamagedFileNoticeField));
  object_text += ':';
  object_text += base::json::to_json(*notice);
  object_text += '}';
  return object_text;
}

// The record as compact JSON (keys in declaration order), with the notice when there is one.
template <class T>
http::Response json_response_with_notice(const T& value, const std::optional<std::string>& notice) {
  return http::json_text_response(with_damaged_file_notice(base::json::to_json(value), notice));
}

}  // namespace varmello::daemon
