#include "daemon/core/redaction.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url_user_info.h"

namespace varmello::daemon {

namespace {

constexpr std::array<std::string_view, 16> kSensitiveFragments = {
    "token",         "secret",      "password",   "passwd",    "api_key", "apikey",
    "authorization", "private_key", "credential", "pkcs8",     "pkcs12",  ".p12",
    ".pfx",          "oauth",       "bearer",     "signer_key"};

// A URL's user information ("user:password@" in "https://user:password@relay.example/"): the
// text with it replaced by "[REDACTED]", or none when `text` holds no URL with one.
std::optional<std::string> without_url_user_information(std::string_view text) {
  auto login = base::url_user_info(text);
  if (!login) return std::nullopt;
  return std::string(text.substr(0, login->begin)) + "[REDACTED]" +
         std::string(text.substr(login->at));
}

template <class Json>
void redact(Json& value) {
  if (value.is_string()) {
    if (auto masked = without_url_user_information(value.template get_ref<const std::string&>())) {
      value = *masked;
    }
    return;
  }
  if (value.is_array()) {
    for (auto& element : value) redact(element);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (is_sensitive_key(it.key())) {
      if (!it.value().is_null()) it.value() = "[REDACTED]";
    } else {
      redact(it.value());
    }
  }
}

bool is_json_space(char c) { return c == ' ' || c == '\t'; }

// Whether `lowered` holds a quoted key naming a credential, directly followed (after blanks)
// by ":". Every pair of consecutive quotes is tried as a key, so the test does not depend on
// telling keys from values.
bool has_sensitive_json_key(std::string_view lowered) {
  std::size_t open = lowered.find('"');
  while (open != std::string_view::npos) {
    const std::size_t close = lowered.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    std::size_t after = close + 1;
    while (after < lowered.size() && is_json_space(lowered[after])) ++after;
    if (after < lowered.size() && lowered[after] == ':' &&
        is_sensitive_key(lowered.substr(open + 1, close - open - 1))) {
      return true;
    }
    open = close;
  }
  return false;
}

}  // namespace

bool is_sensitive_key(std::string_view key) {
  const std::string lowered = base::ascii_lowercase(key);
  for (std::string_view fragment : kSensitiveFragments) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void redact_sensitive_json(nlohmann::json& value) { redact(value); }
void redact_sensitive_json(nlohmann::ordered_json& value) { redact(value); }

bool crash_line_is_sensitive(std::string_view line) {
  const std::string lowered = base::ascii_lowercase(line);
  for (std::string_view marker : {"token=", "secret=", "bearer "}) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return has_sensitive_json_key(lowered);
}

}  // namespace varmello::daemon
