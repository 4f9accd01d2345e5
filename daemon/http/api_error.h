#pragma once
// The one JSON error answer of the local API's handlers: {"ok":false,"error":"..."} under the
// status the handler chooses, "Content-Type: application/json"; and the one plain success body. The
// token check and the HTTP layer's own refusals answer in plain text instead and do not come
// through here.

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/json.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

struct ErrorBody {
  bool ok = false;
  std::string error;
};
VARMELLO_RECORD(ErrorBody, JREQ(ok), JREQ(error));

// The answer of a route that has nothing to report but its success: {"ok":true}. A removal
// answers {"ok":false} when there was nothing to remove.
struct OkBody {
  bool ok = true;
};
VARMELLO_RECORD(OkBody, JREQ(ok));

// The status of an error that says the disk is full (base/disk_full.h), whichever status the
// handler chose for its other failures.
inline constexpr unsigned kInsufficientStorage = 507;
// The status of an error that says a store's file is missing (base/store_unavailable.h).
inline constexpr unsigned kServiceUnavailable = 503;

// The status of a failure that reaches a route, by what the failure is: a full disk 507, not
// found 404, invalid input 400, a conflict 409, a refused permission 403, anything else 500.
unsigned error_status(const base::Error& error);

// The error's display text becomes `error`: a text as it is; an Error as its message with its
// causes ("message: cause"); an operating-system error code as its description followed by
// " (os error N)"; an exception as what() says.
Response api_err(unsigned status, std::string message);
Response api_err(unsigned status, std::string_view message);
Response api_err(unsigned status, const char* message);
// Every route that answers a base::Error goes through one of these three, so that what the
// error is decides the answer where the route's own status would misname it (a full disk is
// 507 whichever status the route chose for its other failures):
// - under the route's `status`, the error's text;
Response api_err(unsigned status, const base::Error& error);
// - under the route's `status`, the route's own `message` about `error` (a text that already
//   holds the error's, after a prefix of the route's);
Response api_err(unsigned status, std::string message, const base::Error& error);
// - under error_status(error), the error's text: for routes whose failures are whatever the
//   lower layer says they are.
Response api_err(const base::Error& error);
Response api_err(unsigned status, const std::error_code& error);
Response api_err(unsigned status, const std::exception& error);

// The display text of an operating-system error: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);

}  // namespace varmello::daemon::http
