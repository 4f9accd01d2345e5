#pragma once
// Which Host a request may name. The service listens on the loopback interface, so a browser
// page of another site that made its own name resolve to 127.0.0.1 (DNS rebinding) still sends
// its own name as Host: only loopback names reach the handlers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::daemon::http {

// Whether `host` (a Host header value or the authority of an absolute-form target) names this
// service: "localhost", an address of 127.0.0.0/8 or "[::1]", each with or without a port, or
// one of `extra_hosts` (names compared without regard to case; an entry without a port allows
// every port).
bool host_allowed(std::string_view host, const std::vector<std::string>& extra_hosts);

struct AbsoluteTarget {
  std::string authority;  // "localhost:8080"
  std::string target;     // origin form: "/path?query", "/" when the path is empty
};

// An absolute-form request target ("http://localhost:8080/path?query") split into authority
// and origin form; none for any other form.
std::optional<AbsoluteTarget> split_absolute_target(std::string_view target);

}  // namespace varmello::daemon::http
