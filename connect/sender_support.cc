#include "connect/sender_support.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "base/blocking.h"
#include "base/text.h"
#include "base/url.h"
#include "connect/channel_settings.h"

namespace varmello::connect {

boost::asio::awaitable<auth::HttpResult> send_once(const auth::HttpClient& client,
                                                   auth::HttpRequest request) {
  request.follow_redirects = false;
  if (request.max_body_bytes == 0) request.max_body_bytes = kProviderAnswerLimit;
  auth::HttpResult answer = co_await client.send(std::move(request));
  co_return answer;
}

boost::asio::awaitable<auth::HttpResult> send_once_judged_by_status(const auth::HttpClient& client,
                                                                    auth::HttpRequest request) {
  auth::HttpResult answer = co_await send_once(client, std::move(request));
  if (!answer && answer.error().kind == auth::HttpErrorKind::body && answer.error().status) {
    co_return auth::HttpResponse{.status = *answer.error().status};
  }
  co_return answer;
}

boost::asio::awaitable<auth::HttpClient> build_dispatch_client() {
  auto build = [] {
    return auth::build_http_client(std::string(kDispatchUserAgent), kDispatchTimeout);
  };
  co_return co_await base::blocking(std::move(build));
}

auth::HttpRequest bearer_json_post(std::string url, std::string service, std::string_view token,
                                   const nlohmann::json& payload) {
  auth::HttpRequest request{.method = "POST", .url = std::move(url), .service = std::move(service)};
  request.headers.push_back({"Authorization", "Bearer " + std::string(token), /*sensitive=*/true});
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return request;
}

namespace {

constexpr std::string_view kSegmentKept = "!$&'()*+,;=:@";

bool kept_in_segment(unsigned char byte) {
  return byte >= 0x80 || std::isalnum(byte) || byte == '-' || byte == '_' || byte == '~' ||
         kSegmentKept.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string url_path_segment(std::string_view value) {
  std::string out;
  if (!value.empty() && value.find_first_not_of('.') == std::string_view::npos) {
    // "%2E" would still read as a dot segment: the escape's "%" is escaped too.
    for (std::size_t i = 0; i < value.size(); ++i) out += "%252E";
    return out;
  }
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (const auto byte = base::percent_escape_at(value, at); byte && kept_in_segment(*byte)) {
      out.append(value.substr(at, 3));
      at += 2;
      continue;
    }
    out += base::percent_encode(value.substr(at, 1), kSegmentKept);
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

bool is_http_url(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

std::string provider_words(std::string_view text, const std::optional<std::string>& secret,
                           std::size_t count) {
  return first_chars(redact_secret(text, secret), count);
}

base::Error transport_error(const auth::HttpError& error, std::string_view target) {
  if (error.kind == auth::HttpErrorKind::egress_blocked) return egress_refusal_error(target);
  return base::Error::io(error.text());
}

}  // namespace varmello::connect
