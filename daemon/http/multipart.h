#pragma once
// multipart/form-data bodies (file uploads), parsed from a body held in memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

struct MultipartPart {
  std::string name;                      // the form field's name
  std::optional<std::string> file_name;  // present for file fields
  std::optional<std::string> content_type;
  Headers headers;  // every header of the part, names as sent
  std::string data;
};

// The boundary parameter of a "multipart/form-data" content type, if it is one and has one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Every part of `body` in order. Fails with a short description when the body does not follow
// the format (no opening boundary, a part without headers' end, no closing boundary, a part
// without a form-data name).
base::Result<std::vector<MultipartPart>> parse_multipart(std::string_view body,
                                                         std::string_view boundary);

}  // namespace varmello::daemon::http
