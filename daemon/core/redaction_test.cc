#include "daemon/core/redaction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varmello::daemon {
namespace {

TEST(RedactSensitiveJson, KeysDecideAtEveryLevel) {
  nlohmann::json value = nlohmann::json::parse(R"({
    "Api_Key": "k", "x_TOKEN_count": 3, "clientSecret": true, "my.p12": [1, 2],
    "auth": {"authenticated": true, "oauth": {"inner": "x"}, "password": null},
    "list": [{"refresh_token": "r", "name": "n"}, "token"],
    "plain": "Bearer abc"
  })");
  redact_sensitive_json(value);
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "Api_Key": "[REDACTED]", "x_TOKEN_count": "[REDACTED]", "clientSecret": "[REDACTED]",
    "my.p12": "[REDACTED]",
    "auth": {"authenticated": true, "oauth": "[REDACTED]", "password": null},
    "list": [{"refresh_token": "[REDACTED]", "name": "n"}, "token"],
    "plain": "Bearer abc"
  })");
  EXPECT_EQ(value, expected);
}

TEST(CrashLineRedaction, MarkersAndJsonShapedSecrets) {
  const std::pair<std::string_view, bool> cases[] = {
      {"GET /api/health?Token=abc", true},
      {"client SECRET=xyz", true},
      {"authorization: BEARER eyJ", true},
      {"the token expired", false},
      {R"(body {"access_token": "eyJhbGciOi"})", true},
      {R"({"password":"hunter2"})", true},
      {R"({ "Client_Secret" :"s"})", true},
      {R"({"user":"bob","note":"password"})", false},  // a value, not a key
      {R"({"token_count" 3})", false},                 // no colon: not a key
      {"panicked at src/main.rs:10", false},
  };
  for (const auto& [line, sensitive] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(crash_line_is_sensitive(line), sensitive);
  }
}

}  // namespace
}  // namespace varmello::daemon
