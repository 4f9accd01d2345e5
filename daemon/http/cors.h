#pragma once
// The cross-origin rule. An origin that is not allowed gets no "access-control-allow-origin", so
// the browser keeps the answer from the page. Allowed are the loopback origins (exact, or with a
// numeric port), the desktop web view's asset-scheme origins and the maker's cloud web
// application. Reading is all the rule guards by itself; the router also refuses what a page of
// another origin asks a token-checked route to do (`refuses`).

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

  // Whether a page of an origin that is not allowed sent a request that acts rather than reads:
  // a method other than GET and HEAD, or a WebSocket upgrade. No preflight stands before either
  // (a body-less POST, a form post, a socket), and a socket's frames reach the page that opened
  // it whatever the answer's headers say. A request without "origin" comes from no page.
  bool refuses(const Request& request) const;

  // The answer to such a request: 403, plain text.
  static Response refusal();

 private:
  void add_origin(Response& response, const Request& request) const;

  std::array<std::string, 11> exact_origins_;
};

}  // namespace varmello::daemon::http
