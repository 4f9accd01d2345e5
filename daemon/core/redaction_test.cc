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

// The endpoints of a self-hosted network carry their passwords in the URL, under keys that name
// no credential ("pkarr_url"): the report keeps the URL and drops the user information.
TEST(RedactSensitiveJson, UrlsLoseTheirUserInformation) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://alice:hunter2@relay.example:8443/pkarr",
       "https://[REDACTED]@relay.example:8443/pkarr"},
      {"wss://s3cr3t-token@signal.example/call?room=1",
       "wss://[REDACTED]@signal.example/call?room=1"},
      {"https://relay.example/users/a@b", "https://relay.example/users/a@b"},  // "@" in the path
      {"https://relay.example/pkarr", "https://relay.example/pkarr"},
      {"mailto:bob@example.com", "mailto:bob@example.com"},
      {"stun:turn.example:3478", "stun:turn.example:3478"},
  };
  for (const auto& [url, shown] : cases) {
    SCOPED_TRACE(url);
    nlohmann::ordered_json value = {
        {"network_sovereignty", {{"pkarr_url", url}, {"turn_url", nullptr}}}, {"list", {url}}};
    redact_sensitive_json(value);
    EXPECT_EQ(value["network_sovereignty"]["pkarr_url"], shown);
    EXPECT_EQ(value["list"][0], shown);
    EXPECT_TRUE(value["network_sovereignty"]["turn_url"].is_null());
  }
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
