#pragma once
// "mailto:" links (RFC 6068) built from values that come from users: every address is
// percent-encoded on its own (only letters, digits, "-._~" and "@" stay), so that an address
// holding "?", "&", "," or "%" stays one address and cannot add recipients or header fields
// ("?bcc=..."); the subject and the body are percent-encoded whole.
//
//   mailto_url({"a@b.c?bcc=x@y.z"}, "Hi", "Line 1\nLine 2")
//     == "mailto:a@b.c%3Fbcc%3Dx@y.z?subject=Hi&body=Line%201%0ALine%202"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varmello::base {

// The addresses joined by ","; "?subject=" and "&body=" (or "?body=") for those given.
std::string mailto_url(std::span<const std::string> addresses,
                       std::optional<std::string_view> subject = std::nullopt,
                       std::optional<std::string_view> body = std::nullopt);

}  // namespace varmello::base
