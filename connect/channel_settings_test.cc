/*
 * Exercises the helpers a sender runs before its request leaves: reading the config text, masking
 * secrets, signing a body and adding authentication headers. They are called directly, without a
 * server; the signature test also starts a shell and needs `openssl` there. The header cases feed
 * `parse_config_map` output into `apply_http_auth_headers`, the same order a real send needs.
 */
#include "connect/channel_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "connect/http_auth.h"

namespace varmello::connect {
namespace {

TEST(ChannelSettingsTest, ConfigMapAndStrings) {
  // A map nested past the record reader's depth reads as no map: the senders copy and write it.
  const std::size_t levels = 1'000'000;
  const std::string deep = R"({"a":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  // 126 arrays inside the object make 127 levels, which must still be read whole and written back
  // unchanged.
  const std::string shallow = R"({"a":)" + std::string(126, '[') + std::string(126, ']') + "}";
  for (std::string_view text :
       {std::string_view(""), std::string_view("null"), std::string_view("[1]"),
        std::string_view("not json"), std::string_view("{} x"), std::string_view(deep)}) {
    // The deep text is two million characters long, so the trace shows just its start.
    SCOPED_TRACE(text.substr(0, 16));
    const ConfigMap read = parse_config_map(text);
    EXPECT_TRUE(read.empty());
    const ConfigMap copy = read;
    // `empty()` also holds for null and `[]`; the dump proves that the result is an object, on
    // which key lookups work.
    EXPECT_EQ(copy.dump(), "{}");
  }
  EXPECT_EQ(parse_config_map(shallow).dump(), shallow);
  const ConfigMap config = parse_config_map(R"( {"a":"  x ","n":42,"B":"y"} )");
  EXPECT_EQ(cfg_str(config, "a"), "x");
  // Only strings count, so the number 42 reads as empty, and keys are case-sensitive: "B" is not
  // found as "b".
  EXPECT_EQ(cfg_str(config, "n"), "");
  EXPECT_EQ(cfg_str(config, "b"), "");
  EXPECT_EQ(cfg_str(config, "missing"), "");
}

TEST(ChannelSettingsTest, RedactSecretMasksEveryOccurrence) {
  // The secret is trimmed to "tok" first, and adjacent hits are masked one by one: "toktok" gives
  // six asterisks.
  EXPECT_EQ(redact_secret("a tok b toktok", std::string(" tok ")), "a *** b ******");
  EXPECT_EQ(redact_secret("a tok", std::string("  ")), "a tok");
  EXPECT_EQ(redact_secret("a tok", std::nullopt), "a tok");
}

// The signature checked against `openssl dgst`, computed apart from our code.
TEST(ChannelSettingsTest, HmacMatchesOpensslDgst) {
  const std::string key = "webhook-key";
  const std::string body = R"({"body":"hé","subject":"s"})";
  // Key and body stand inside single quotes in the shell command, so neither may contain one.
  // `printf '%s'` adds no line feed, which would change the digest.
  const std::string command =
      "printf '%s' '" + body + "' | openssl dgst -sha256 -hmac '" + key + "' -r";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  char digest[65] = {};
  // With `-r` the hex digest comes first on the line: 32 bytes of SHA-256 make 64 digits.
  ASSERT_EQ(std::fread(digest, 1, 64, pipe.get()), 64u);
  EXPECT_EQ(hmac_sha256_hex(key, body), std::string(digest, 64));
}

TEST(ChannelSettingsTest, AuthSchemesByMode) {
  struct Case {
    std::string mode;
    std::optional<std::string> secret;
    std::string config;
    std::string header;  // "name: value", or empty for no header
    std::string error;
  };
  // Modes are trimmed but case-sensitive: " basic " works, while "Basic" falls through to a bearer
  // token. A blank `auth_username` gives way to `provider_account_id`, so QUMxOnB3 is the Base64
  // of "AC1:pw".
  const Case cases[] = {
      {" basic ", "pw", R"({"auth_username":"u"})", "Authorization: Basic dTpwdw==", ""},
      {"basic", "pw", R"({"auth_username":"  ","provider_account_id":"AC1"})",
       "Authorization: Basic QUMxOnB3", ""},
      {"basic", "", "{}", "", "Hiányzik a jelszó / Auth Token a Basic hitelesítéshez."},
      {"basic", "pw", "{}", "", "Hiányzik a felhasználónév / Account SID a Basic hitelesítéshez."},
      {"Basic", "pw", "{}", "Authorization: Bearer pw", ""},
      {"Basic", std::nullopt, "{}", "", ""},
      {"api_key", "k", "{}", "Authorization: Bearer k", ""},
      {"bot_token", " ", "{}", "",
       "A választott hitelesítéshez (bot_token) Token / API Kulcs megadása kötelező."},
      {"api_key_header", "k", "{}", "X-API-Key: k", ""},
      {"api_key_header", "k", R"({"api_key_header":"X-Key"})", "X-Key: k", ""},
      {"none", "k", R"({"custom_headers_json":"{\"X-T\":\"t {{SECRET}}\"}"})", "X-T: t k", ""},
      {"oauth2", std::nullopt, "{}", "", "Hiányzik az OAuth2 Client Secret."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.config);
    auth::HttpRequest request;
    auto applied =
        apply_http_auth_headers(request, c.mode, parse_config_map(c.config), "body", c.secret);
    if (!c.error.empty()) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(applied) << applied.error();
    if (c.header.empty()) {
      EXPECT_TRUE(request.headers.empty());
    } else {
      ASSERT_EQ(request.headers.size(), 1u);
      EXPECT_EQ(request.headers[0].name + ": " + request.headers[0].value, c.header);
      // This holds for the custom `X-T` header too, whose value carries the substituted secret.
      EXPECT_TRUE(request.headers[0].sensitive);
    }
  }
}

}  // namespace
}  // namespace varmello::connect
