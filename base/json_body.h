#pragma once
// Reading a request body as a JSON record, with the service's refusals: 415 for a body that
// does not say it is JSON, 413 for one over the limit, 400 for JSON that is not well-formed,
// 422 for JSON that does not fit the record. Every refusal is plain text.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace varmello::base::json {

inline constexpr std::size_t kJsonBodyLimit = 2'097'152;
inline constexpr std::string_view kRefusalContentType = "text/plain; charset=utf-8";

struct BodyRefusal {
  unsigned status = 400;
  std::string body;
  friend bool operator==(const BodyRefusal&, const BodyRefusal&) = default;
};

std::ostream& operator<<(std::ostream& out, const BodyRefusal& refusal);

// "application/json", "application/json; charset=utf-8", "application/vnd.x+json", ...
bool is_json_content_type(std::string_view content_type);

BodyRefusal refusal_unsupported_media_type();
BodyRefusal refusal_body_too_large();
BodyRefusal refusal_body_unreadable(std::string_view reason);
BodyRefusal refusal_for_failure(const ReadFailure& failure);

// The whole rule for a route that takes record R. `content_type` is the header's value, if
// the request has one; `body` is the received body (the HTTP layer stops receiving past
// kJsonBodyLimit and answers refusal_body_too_large itself).
template <class R>
std::expected<R, BodyRefusal> read_json_body(std::optional<std::string_view> content_type,
                                             std::string_view body) {
  if (!content_type || !is_json_content_type(*content_type)) {
    return std::unexpected(refusal_unsupported_media_type());
  }
  if (body.size() > kJsonBodyLimit) return std::unexpected(refusal_body_too_large());
  auto record = read_json<R>(body);
  if (!record) return std::unexpected(refusal_for_failure(record.error()));
  return std::move(*record);
}

}  // namespace varmello::base::json
