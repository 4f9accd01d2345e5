#pragma once
// Small pieces every HTTP sender shares: the lower-case scheme test of a configured address,
// character-bounded answer excerpts, and the wording of a transport failure or egress refusal.

#include <string>
#include <string_view>

#include "auth/http_error.h"
#include "base/result.h"

namespace varmello::connect {

std::string trimmed(std::string_view text);
// Starts with "http://" or "https://", exactly in lower case.
bool is_http_url(std::string_view url);
// The first `count` characters (UTF-8 code points) of `text`.
std::string first_chars(std::string_view text, std::size_t count);
// An egress refusal names `target`; any other failure keeps the HTTP client's text.
base::Error transport_error(const auth::HttpError& error, std::string_view target);

}  // namespace varmello::connect
