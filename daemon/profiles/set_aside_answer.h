#pragma once
// The answer of a route over stored files that tells what damaged files were set aside since
// the last answer over the same folder (profile/set_aside_files.h): an object answer carries
// them under "damaged_files_set_aside" (the copies' paths), every answer in the header
// "x-damaged-files-set-aside" (their file names). Without such files the answer is the plain
// JSON of the value. The profile, workspace and locale routes all answer through it; the lists
// of workspaces and locales also name the files they skipped.

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/http/response.h"
#include "profile/json_record_folder.h"
#include "profile/set_aside_files.h"

namespace varmello::daemon {

// The records a list read, and the files it left out.
template <class T>
struct ListedRecords {
  std::vector<T> records;
  profile::SkippedRecordFiles skipped;
};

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

// The same, also naming in "x-damaged-files-skipped" the record files the read left out and in
// place (profile/json_record_folder.h): told by every answer while they are there.
template <class T>
http::Response json_answer_noting_skipped(const T& value, const std::filesystem::path& folder,
                                          const profile::SkippedRecordFiles& skipped) {
  http::Response response = answer_noting_set_aside(base::json::to_json(value), folder);
  if (!skipped.empty()) {
    response.set_header(profile::kSkippedFilesHeader, profile::skipped_files_header_value(skipped));
  }
  return response;
}

}  // namespace varmello::daemon
