#include "daemon/account/cloud_calls.h"

#include <utility>

#include "base/json_bounded_parse.h"

namespace varmello::daemon {

auth::HttpRequest bearer_request(std::string method, std::string url, std::string_view token,
                                 std::string_view service) {
  auth::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.push_back(
      {.name = "Authorization", .value = "Bearer " + std::string(token), .sensitive = true});
  request.service = std::string(service);
  request.max_body_bytes = kAccountAnswerLimit;
  return request;
}

std::expected<nlohmann::json, std::string> parse_json_body(const auth::HttpResponse& answer) {
  if (base::json::json_nesting_exceeds(answer.body)) {
    return std::unexpected(std::string(base::json::kTreeTooDeepText));
  }
  try {
    return nlohmann::json::parse(answer.body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

http::Response free_json_response(const nlohmann::json& value) {
  return http::json_text_response(value.dump());
}

}  // namespace varmello::daemon
