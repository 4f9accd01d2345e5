#pragma once
// The answer of a route over stored files that tells what damaged files were set aside since
// the last answer over the same folder (profile/set_aside_files.h): an object answer carries
// them under "damaged_files_set_aside" (the copies' paths), every answer in the header
// "x-damaged-files-set-aside" (their file names). Without such files the answer is the plain
// JSON of the value. The profile, workspace and locale routes all answer through it.

#include <filesystem>
#include <string>

#include "base/json.h"
#include "daemon/http/response.h"
#include "profile/set_aside_files.h"

namespace varmello::daemon {

inline http::Response answer_noting_set_aside(std::string json, const std::filesystem::path& folder,
                                              unsigned status = 200) {
  profile::SetAsideFiles copies = profile::take_set_aside_notices(folder);
  if (copies.empty()) return http::json_text_response(std::move(json), status);
  if (json.starts_with('{')) json = profile::with_set_aside_field(std::move(json), copies);
  http::Response response = http::json_text_response(std::move(json), status);
  response.set_header(profile::kSetAsideHeader, profile::set_aside_header_value(copies));
  return response;
}

template <class T>
http::Response json_answer_noting_set_aside(const T& value, const std::filesystem::path& folder) {
  return answer_noting_set_aside(base::json::to_json(value), folder);
}

}  // namespace varmello::daemon
