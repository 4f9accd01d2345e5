#pragma once
// One request as handlers see it: method, target, headers, the path parameters the router
// matched, and a body that is read only when an extractor asks for it (so a request the token
// check or the router refuses never has its body read).

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_body.h"
#include "daemon/http/method.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

// The body limit of every route but the upload routes, and of those.
inline constexpr std::size_t kDefaultBodyLimit = 2'097'152;
inline constexpr std::size_t kLargeBodyLimit = 67'108'864;

using PathParams = std::vector<std::pair<std::string, std::string>>;

// How the server hands a request its body on demand. The reader lives as long as the request.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Receives the whole body, refusing one over `limit` bytes (413) or one that cannot be
  // received (400). Called at most once.
  virtual boost::asio::awaitable<std::expected<std::string, base::json::BodyRefusal>> read(
      std::size_t limit) = 0;
};

class Request {
 public:
  Request() : Request(Method::get, "/") {}
  // A request with its body in memory (handler tests build these).
  Request(Method method, std::string target, Headers headers = {}, std::string body = {});

  // A request whose body the server reads on demand through `reader`.
  static Request from_connection(std::string_view method, std::string target, Headers headers,
                                 BodyReader* reader);

  Method method() const { return method_; }
  std::string_view method_name() const { return method_name_; }
  // The request target as received: path and query, percent-encoded.
  std::string_view target() const { return target_; }
  std::string_view path() const { return std::string_view(target_).substr(0, path_end_); }
  // The text after the first "?", or none without a "?".
  std::optional<std::string_view> query() const;

  const Headers& headers() const { return headers_; }
  // The first value of a header (names match without regard to case).
  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers_, name);
  }

  // Percent-decoded path parameters, by the names of the route's template.
  const PathParams& path_params() const { return path_params_; }
  // The parameter's value; "" when the route has no such parameter.
  std::string_view path_param(std::string_view name) const;
  void set_path_params(PathParams params) { path_params_ = std::move(params); }

  // The largest body an extractor reads: the route's limit (set by the router).
  std::size_t body_limit() const { return body_limit_; }
  void set_body_limit(std::size_t limit) { body_limit_ = limit; }

  // The whole body, received on first use, at most body_limit() bytes.
  boost::asio::awaitable<std::expected<std::string_view, base::json::BodyRefusal>> body();
  // Whether body() has been asked for.
  bool body_taken() const { return body_taken_; }

  // The peer's address as "ip:port" ("" for requests built in memory).
  const std::string& remote_address() const { return remote_address_; }
  void set_remote_address(std::string address) { remote_address_ = std::move(address); }

  // The agent whose own token let the request in (on a route that admits agent tokens); none
  // when it came with the service's token. Set by the router's token check only.
  const std::optional<std::string>& token_agent() const { return token_agent_; }
  void set_token_agent(std::optional<std::string> agent) { token_agent_ = std::move(agent); }

 private:
  Method method_ = Method::get;
  std::string method_name_;
  std::string target_;
  std::size_t path_end_ = 0;
  Headers headers_;
  PathParams path_params_;
  std::size_t body_limit_ = kDefaultBodyLimit;
  bool body_taken_ = false;
  std::optional<std::string> body_;
  std::optional<base::json::BodyRefusal> body_refusal_;
  BodyReader* reader_ = nullptr;
  std::string remote_address_;
  std::optional<std::string> token_agent_;
};

}  // namespace varmello::daemon::http
