/*
 * Checks how the login configuration is read from and written to its file in the vault directory.
 * Tests place the file's text directly, read it with get_quendrial_auth and mostly compare the
 * whole record as JSON text. Reading reports no error, so a file that is refused shows up as the
 * default record. Writing is checked down to the exact text, including a key the record does not
 * know.
 */
#include "vault/quendrial_auth.h"

#include <gtest/gtest.h>

#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class QuendrialAuthTest : public testing::VaultTest {
 protected:
  // The name is spelled out instead of taken from kQuendrialAuthFileName, so a changed constant
  // makes these tests fail.
  std::filesystem::path auth_path() const { return vault_dir() / "quendrial-auth.json"; }
  // A failed ASSERT here returns from this helper only; the test goes on with the failure
  // recorded.
  void write_auth(std::string_view text) { ASSERT_TRUE(base::write_file(auth_path(), text)); }
};

// Turning both sides into text compares all fields at once and prints a readable difference.
std::string as_json(const QuendrialAuthConfig& config) { return base::json::to_json(config); }

TEST_F(QuendrialAuthTest, NoFileGivesTheDefault) {
  VaultManager vault = open_vault();
  const QuendrialAuthConfig config = get_quendrial_auth(vault);
  EXPECT_EQ(as_json(config),
            R"({"issuer_url":"https://id.quendrial.app","client_id":"quendrial-space",)"
            R"("account_email":"","subject_id":"","connected":false,)"
            R"("scopes":"openid profile email offline_access","org_id":"",)"
            R"("fixed_redirect_port":null,"custom_endpoints":null,)"
            R"("allow_insecure_http_issuer":false})");
}

TEST_F(QuendrialAuthTest, InvalidFilesGiveTheDefaultAsAWhole) {
  VaultManager vault = open_vault();
  const std::string fallback = as_json(QuendrialAuthConfig{});
  // Each text breaks one rule: a missing client_id, a wrong type, a port one above the 16-bit
  // maximum of 65535, a negative port, a repeated key, text after the object, no JSON at all. An
  // issuer_url that reads well is dropped too, because the default replaces the record as a whole.
  const std::string cases[] = {
      R"({"issuer_url": "https://login.example"})",
      R"({"issuer_url": "https://login.example", "client_id": "c", "connected": "yes"})",
      R"({"issuer_url": "https://login.example", "client_id": "c", "fixed_redirect_port": 65536})",
      R"({"issuer_url": "https://login.example", "client_id": "c", "fixed_redirect_port": -1})",
      R"({"issuer_url": "a", "issuer_url": "b", "client_id": "c"})",
      R"({"issuer_url": "a", "client_id": "c"} trailing)",
      "not json",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    write_auth(text);
    EXPECT_EQ(as_json(get_quendrial_auth(vault)), fallback);
  }
}

TEST_F(QuendrialAuthTest, PartialFilesReadWithDefaults) {
  VaultManager vault = open_vault();
  // 65535 is the largest port that fits, an unknown key is no obstacle, and custom_endpoints may
  // itself be partial.
  write_auth(R"({"client_id": "c", "issuer_url": "https://login.example", "extra": 1,
                 "fixed_redirect_port": 65535,
                 "custom_endpoints": {"token_endpoint": "https://login.example/token"}})");
  const QuendrialAuthConfig config = get_quendrial_auth(vault);
  EXPECT_EQ(config.issuer_url, "https://login.example");
  EXPECT_EQ(config.scopes, "openid profile email offline_access");
  EXPECT_EQ(config.fixed_redirect_port, 65535);
  ASSERT_TRUE(config.custom_endpoints.has_value());
  EXPECT_EQ(config.custom_endpoints->token_endpoint, "https://login.example/token");
  EXPECT_EQ(config.custom_endpoints->jwks_uri, "");
}

TEST_F(QuendrialAuthTest, WriteReplacesTheFileWithAllTenKeys) {
  VaultManager vault = open_vault();
  write_auth(R"({"issuer_url": "a", "client_id": "c", "unknown_key": true})");
  // The record has no place for unknown_key, so its return in the text below shows that saving
  // takes it from the existing file.
  QuendrialAuthConfig config = get_quendrial_auth(vault);
  config.connected = true;
  config.account_email = "anna@example.com";
  const QuendrialAuthConfig written = set_quendrial_auth(vault, config.clone()).value();
  EXPECT_EQ(as_json(written), as_json(config));
  EXPECT_EQ(read_text(auth_path()),
            "{\n"
            "  \"issuer_url\": \"a\",\n"
            "  \"client_id\": \"c\",\n"
            "  \"account_email\": \"anna@example.com\",\n"
            "  \"subject_id\": \"\",\n"
            "  \"connected\": true,\n"
            "  \"scopes\": \"openid profile email offline_access\",\n"
            "  \"org_id\": \"\",\n"
            "  \"fixed_redirect_port\": null,\n"
            "  \"custom_endpoints\": null,\n"
            "  \"allow_insecure_http_issuer\": false,\n"
            // A key of another version is written back after the record's own.
            "  \"unknown_key\": true\n"
            "}");
  EXPECT_FALSE(std::filesystem::exists(vault_dir() / "quendrial-auth.json.tmp"));
  EXPECT_EQ(as_json(get_quendrial_auth(vault)), as_json(config));
}

}  // namespace
}  // namespace varmello::vault
