#pragma once
// The rules a request header must keep before it goes on the wire: a name that is an HTTP token
// (RFC 9110: letters, digits and !#$%&'*+-.^_`|~) and a value without CR, LF or NUL, which would
// end the header line and let a value that came from a user or a peer write headers of its own.
// The HTTP client refuses to send a request that breaks them; the routes that store headers
// check them when the user saves.

#include <string_view>

namespace varmello::auth {

bool is_http_token(std::string_view name);
bool holds_line_break_or_nul(std::string_view text);
// Both rules.
bool is_sendable_header(std::string_view name, std::string_view value);

}  // namespace varmello::auth
