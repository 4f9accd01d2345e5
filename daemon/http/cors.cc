/*
 * Decides which web origins may read the service's answers and writes the matching CORS headers.
 * origin_allowed is the one test of an origin; add_origin and refuses both build on it, so headers
 * and refusals agree. Allowed origins are a fixed list made from the settings, plus loopback
 * addresses with a port.
 */
#include "daemon/http/cors.h"

#include "base/text.h"

namespace varmello::daemon::http {

namespace {

constexpr std::string_view kAllowMethods = "GET,POST,PUT,DELETE,OPTIONS";
constexpr std::string_view kAllowHeaders = "content-type,authorization,x-varmello-token";
constexpr std::string_view kExposeHeaders =
    "content-type,content-length,content-range,accept-ranges";
// Sent whether or not the origin is allowed, so that a cache does not reuse one origin's answer
// for another.
constexpr std::string_view kVary =
    "origin,access-control-request-method,access-control-request-headers";

constexpr std::array<std::string_view, 6> kLoopbackPrefixes = {
    "http://localhost:",  "https://localhost:", "http://127.0.0.1:",
    "https://127.0.0.1:", "http://[::1]:",      "https://[::1]:",
};

bool is_white_space(char c) { return c == ' ' || c == '\t'; }

// The value as the rule reads it: "" when a byte is not visible ASCII or a tab; white space
// trimmed, then every final "/" removed.
std::string_view normalised_origin(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return {};
  }
  while (!value.empty() && is_white_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_white_space(value.back())) value.remove_suffix(1);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  return value;
}

// Looks for a part of the value in any case, so a list such as "h2c, WebSocket" matches too.
bool names_websocket(std::string_view upgrade) {
  return base::ascii_lowercase(upgrade).find("websocket") != std::string::npos;
}

bool is_port(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

CorsRule::CorsRule(const CorsSettings& settings)
    : exact_origins_{
          "http://localhost",
          "https://localhost",
          "http://127.0.0.1",
          "https://127.0.0.1",
          "http://[::1]",
          "https://[::1]",
          settings.asset_scheme + "://localhost",
          "http://" + settings.asset_scheme + ".localhost",
          "https://" + settings.asset_scheme + ".localhost",
          "https://" + settings.cloud_web_domain,
          "https://app." + settings.cloud_web_domain,
      } {}

// The comparison is case-sensitive and covers the whole text, after final slashes are dropped.
bool CorsRule::origin_allowed(std::string_view origin) const {
  std::string_view text = normalised_origin(origin);
  if (text.empty()) return false;
  for (const std::string& exact : exact_origins_) {
    if (text.size() == exact.size() && text == exact) return true;
  }
  for (std::string_view prefix : kLoopbackPrefixes) {
    if (text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix &&
        is_port(text.substr(prefix.size()))) {
      return true;
    }
  }
  return false;
}

void CorsRule::add_origin(Response& response, const Request& request) const {
  auto origin = request.header("origin");
  if (origin && origin_allowed(*origin)) {
    // Echoes the header as received, not the normalised text it was judged by.
    response.add_header("access-control-allow-origin", std::string(*origin));
  }
}

// Answers 200 even to an origin that is not allowed; the missing allow-origin header is what makes
// the browser stop.
Response CorsRule::preflight(const Request& request) const {
  Response response = empty_response(200);
  add_origin(response, request);
  response.add_header("access-control-allow-methods", std::string(kAllowMethods));
  response.add_header("access-control-allow-headers", std::string(kAllowHeaders));
  response.add_header("vary", std::string(kVary));
  return response;
}

void CorsRule::decorate(Response& response, const Request& request) const {
  add_origin(response, request);
  response.add_header("access-control-expose-headers", std::string(kExposeHeaders));
  response.add_header("vary", std::string(kVary));
}

bool CorsRule::refuses(const Request& request) const {
  auto origin = request.header("origin");
  // Clients other than browser pages usually send no Origin and are let through. "null" is not on
  // the list and counts as another site.
  if (!origin || origin_allowed(*origin)) return false;
  const bool reads = request.method() == Method::get || request.method() == Method::head;
  auto upgrade = request.header("upgrade");
  // A foreign GET may run because the browser withholds its answer from the page. A WebSocket
  // handshake is also a GET but is not covered by CORS, so it is refused here.
  return !reads || (upgrade && names_websocket(*upgrade));
}

Response CorsRule::refusal() {
  return text_response(403,
                       "Más webhely oldala nem küldheti ezt a kérést a helyi szolgáltatásnak "
                       "(A page of another site may not send this request to the local service.)");
}

}  // namespace varmello::daemon::http
