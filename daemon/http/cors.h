#pragma once
// The cross-origin rule. It never refuses: an origin that is not allowed simply gets no
// "access-control-allow-origin", so the browser keeps the answer from the page. Allowed are
// the loopback origins (exact, or with a numeric port), the desktop web view's asset-scheme
// origins and the maker's cloud web application.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

struct CorsSettings {
  // The custom URI scheme under which the desktop shell serves the embedded interface.
  std::string asset_scheme;
  // The cloud web application's domain ("example.com": https://example.com and
  // https://app.example.com are allowed).
  std::string cloud_web_domain;
};

class CorsRule {
 public:
  explicit CorsRule(const CorsSettings& settings);

  // The origin rule over an "origin" header value.
  bool origin_allowed(std::string_view origin) const;

  // The answer to every OPTIONS request: 200, empty, with the allowed methods and headers.
  Response preflight(const Request& request) const;

  // Adds the origin permission (when allowed), the exposed headers and "vary".
  void decorate(Response& response, const Request& request) const;

 private:
  void add_origin(Response& response, const Request& request) const;

  std::array<std::string, 11> exact_origins_;
};

}  // namespace varmello::daemon::http
