#pragma once
// Keeping credentials out of what the service shows: JSON entries whose key names a
// credential, and crash-report lines that carry one.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace varmello::daemon {

// Whether a JSON key names a credential: its ASCII-lower-cased text contains "token",
// "secret", "password", "passwd", "api_key", "apikey", "authorization", "private_key",
// "credential", "pkcs8", "pkcs12", ".p12", ".pfx", "oauth", "bearer" or "signer_key".
bool is_sensitive_key(std::string_view key);

// Rewrites `value` in place: an object entry with a sensitive key gets "[REDACTED]" (a null
// stays null; nothing inside the old value is visited); other entries and array elements are
// visited. A text visited that is a URL with user information (a self-hosted relay's
// "https://user:password@host/") keeps the URL with "[REDACTED]" in place of it.
void redact_sensitive_json(nlohmann::json& value);
void redact_sensitive_json(nlohmann::ordered_json& value);

inline constexpr std::string_view kRedactedLine = "[REDACTED_LINE]";

// Whether a crash-report line must be blanked: it holds "token=", "secret=" or "bearer " in any
// ASCII letter case, or a quoted JSON key that names a credential followed by ":" (a logged
// record such as {"access_token": "..."} or {"password":"..."}).
bool crash_line_is_sensitive(std::string_view line);

}  // namespace varmello::daemon
