#pragma once
// The failures of outgoing HTTP calls and their texts, which callers show as they stand (an
// API answers them with status 502): "error sending request for url (...)", "HTTP status
// client error (404 Not Found) for url (...)", ... The URL in a text never carries a secret:
// user information, query values and token-like path segments are masked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/egress_refusal.h"
#include "base/error.h"

namespace varmello::auth {

enum class HttpErrorKind {
  builder,         // the request could not be built (an unusable URL, a bad header)
  request,         // connecting, sending or waiting for the answer failed
  body,            // the answer's body could not be read
  decode,          // the answer's body is not what the caller expected
  redirect,        // a redirect could not be followed (too many hops, a refused scheme)
  upgrade,         // a protocol upgrade failed
  status,          // the answer came with a client or server error status
  egress_blocked,  // the egress guard refused the destination (local-only mode); nothing was sent
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::request;
  // The URL concerned, already masked; empty when the failure concerns none.
  std::string url;
  // The failure happened while connecting (name resolution included).
  bool is_connect = false;
  bool is_timeout = false;
  // The failure happened while the request was being written.
  bool is_send = false;
  // For kind status, and for kind body when the status line arrived: the answer's status.
  std::optional<unsigned> status;
  // The transport's own account of the failure (no URL in it), kept as the cause.
  std::string detail;
  // For kind egress_blocked: the guard's refusal (already logged and audited), which an API
  // answers with status 451 as it stands.
  std::optional<EgressRefusal> egress_refusal;
  // A request limited to public addresses (AddressPolicy::public_only) whose connection would
  // have reached this address ("127.0.0.1", "::1"); nothing was sent.
  std::optional<std::string> refused_address;

  // The retry of login calls tries again after these failures: nothing was answered.
  bool is_transient() const { return is_connect || is_timeout || is_send; }

  // "error sending request for url (https://id.example.com/token)", ...; for a refusal of the
  // egress guard its own text.
  std::string text() const;
  // The text as an Error, with the transport's detail as its cause.
  base::Error to_error() const;
};

// The failure for an answer whose status the caller treats as an error (4xx or 5xx):
// "HTTP status client error (404 Not Found) for url (...)", the URL masked.
HttpError status_error(unsigned status, std::string_view url);

// The standard reason phrase of a status ("Not Found"); empty for an unknown status.
std::string_view reason_phrase(unsigned status);
// "404 Not Found"; the number alone when the phrase is unknown.
std::string status_with_reason(unsigned status);

// `url` fit to be shown or logged: user information dropped, every query value replaced by
// "***", the fragment dropped, and path segments that look like tokens (16 characters or more
// of letters, digits, "-", "_", ".", "~" and ":" with a digit among them) replaced by "***". A text
// that is not a URL is replaced whole.
std::string mask_url_secrets(std::string_view url);

}  // namespace varmello::auth
