#pragma once
// A small blocking HTTP client over libcurl for the relays that discovery talks to. Call it from
// the blocking pool: every request blocks its thread until it ends or its time-out passes.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::net::detail {

struct HttpReply {
  long status = 0;
  std::vector<uint8_t> body;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "PUT"
  std::string url;
  // The service tag the egress gate judges the call under ("pkarr_publish", ...).
  std::string service;
  std::vector<uint8_t> body;  // sent with PUT
  std::chrono::milliseconds timeout{5000};
  // A longer answer body fails the request.
  std::size_t max_body = 64 * 1024;
};

// The reply, whatever its status; transport failures (refused, timed out, a body over the cap)
// are io errors naming the URL. The call passes the egress gate first (egress_gate.h): a refusal
// is a permission error carrying the gate's code, and nothing is sent; under the local-only
// mode a name the gate resolved is pinned to its checked addresses, and a connection to any
// address that is not private is refused too; such a call never goes through a proxy of the
// environment.
base::Result<HttpReply> http_request(const HttpRequest& request);

// `url` fit for a message or the log: scheme, host, port and path, without the user
// information ("user:password@", which a relay behind a password carries), the query and the
// fragment. A text that is not a URL gives "<invalid url>".
std::string url_for_messages(std::string_view url);

}  // namespace varmello::net::detail
