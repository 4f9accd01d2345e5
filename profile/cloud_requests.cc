/*
 * Builds the GET and PUT requests for the cloud profile document and takes the etag out of an
 * answer. The functions send nothing themselves. A tag that response_etag returns can go into a
 * later PUT as `if_match`, which ties that write to the copy it was based on.
 */
#include "profile/cloud_requests.h"

#include "base/json.h"
#include "base/text.h"

namespace varmello::profile {

namespace {

auth::HttpHeader bearer(std::string_view token) {
  return {"Authorization", "Bearer " + std::string(token), true};
}

}  // namespace

auth::HttpRequest cloud_profile_get_request(std::string endpoint, std::string_view token) {
  auth::HttpRequest request{
      .method = "GET", .url = std::move(endpoint), .max_body_bytes = kCloudProfileAnswerLimit};
  request.headers.push_back(bearer(token));
  return request;
}

auth::HttpRequest cloud_profile_put_request(std::string endpoint, std::string_view token,
                                            const VuradProfileConfig& sealed,
                                            const std::optional<std::string>& if_match) {
  auth::HttpRequest request{.method = "PUT",
                            .url = std::move(endpoint),
                            .body = base::json::to_json(sealed),
                            .max_body_bytes = kCloudProfileWriteAnswerLimit};
  request.headers.push_back(bearer(token));
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"x-quendrial-zk-aead", "qvzk1-chacha20poly1305"});
  if (if_match) {
    auto tag = base::trim_white_space(*if_match);
    // With no tag left after trimming, the PUT carries no condition on the copy the server holds.
    if (!tag.empty()) request.headers.push_back({"If-Match", std::string(tag)});
  }
  return request;
}

std::optional<std::string> response_etag(const auth::HttpResponse& response) {
  auto etag = response.header("etag");
  if (!etag || etag->empty()) return std::nullopt;
  for (char c : *etag) {
    // One bad character rejects the whole tag. Bytes of non-ASCII characters fail whether char is
    // signed (below 32) or unsigned (above 126).
    if (c < 32 || c > 126) return std::nullopt;
  }
  return std::string(*etag);
}

}  // namespace varmello::profile
