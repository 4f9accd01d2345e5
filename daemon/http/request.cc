#include "daemon/http/request.h"

#include <algorithm>

namespace varmello::daemon::http {

Request::Request(Method method, std::string target, Headers headers, std::string body)
    : method_(method),
      method_name_(method_text(method)),
      target_(std::move(target)),
      path_end_(std::min(target_.find('?'), target_.size())),
      headers_(std::move(headers)),
      body_(std::move(body)) {}

Request Request::from_connection(std::string_view method, std::string target, Headers headers,
                                 BodyReader* reader) {
  Request request(method_from_text(method), std::move(target), std::move(headers));
  request.method_name_ = method;
  request.body_.reset();
  request.reader_ = reader;
  return request;
}

std::optional<std::string_view> Request::query() const {
  if (path_end_ >= target_.size()) return std::nullopt;
  return std::string_view(target_).substr(path_end_ + 1);
}

std::string_view Request::path_param(std::string_view name) const {
  for (const auto& [key, value] : path_params_) {
    if (key == name) return value;
  }
  return {};
}

boost::asio::awaitable<std::expected<std::string_view, base::json::BodyRefusal>> Request::body() {
  if (!body_taken_) {
    body_taken_ = true;
    if (reader_ != nullptr) {
      auto received = co_await reader_->read(body_limit_);
      if (received) {
        body_ = std::move(*received);
      } else {
        body_refusal_ = std::move(received.error());
      }
    } else if (body_ && body_->size() > body_limit_) {
      body_refusal_ = base::json::refusal_body_too_large();
      body_.reset();
    } else if (!body_) {
      body_.emplace();
    }
  }
  if (body_refusal_) co_return std::unexpected(*body_refusal_);
  co_return std::string_view(*body_);
}

}  // namespace varmello::daemon::http
