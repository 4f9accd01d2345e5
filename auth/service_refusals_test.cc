// What the login service's errors quote of a provider's refusal: the texts of a failed code
// exchange, and no secret sent with a request (a refresh or access token, an authorization code,
// a PKCE verifier), however the provider echoes it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/login_helpers.h"
#include "auth/service.h"
#include "auth/stub_provider_test_support.h"

namespace varmello::auth {
namespace {

using testing::StubProvider;
using testing::StubServiceTest;

// A provider that quotes the request in its refusal does not put the token into an error text
// or the status.
TEST_F(StubServiceTest, ATokenQuotedInARefusalIsMasked) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  auto config = fixed_config();
  config.custom_endpoints->userinfo_endpoint = stub_.issuer() + "/userinfo";
  ASSERT_TRUE(run(service->update_config(config)));
  const std::string account = token_account_key(config);
  const std::string refresh = "rt/secret+77";

  const struct {
    unsigned status;
    std::string body;
  } refusals[] = {
      {400, R"({"error":"invalid_request","error_description":"bad token rt/secret+77"})"},
      {400, R"({"error":"invalid_grant","error_description":"rt/secret+77 was revoked"})"},
      {500, "echo: grant_type=refresh_token&refresh_token=rt%2Fsecret%2B77&client_id=desktop"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.body);
    ASSERT_TRUE(store->set_refresh_token(account, refresh));
    stub_.answer("/token", refusal.status, refusal.body);
    auto refreshed = run(service->refresh_session(RefreshMode::force));
    ASSERT_FALSE(refreshed);
    const std::string text = refreshed.error().to_string();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("***"), std::string::npos) << text;
    auto last_error = run(service->status()).last_error.value_or("");
    EXPECT_EQ(last_error.find("secret"), std::string::npos) << last_error;
  }

  ASSERT_TRUE(store->set_refresh_token(account, refresh));
  const nlohmann::json tokens = {
      {"access_token", "at-secret-9"}, {"token_type", "Bearer"}, {"expires_in", 600}};
  stub_.answer("/token", 200, tokens.dump());
  stub_.answer("/userinfo", 401, "refused: Authorization: Bearer at-secret-9");
  auto read = run(service->fetch_userinfo());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "UserInfo request failed (401 Unauthorized): refused: "
            "Authorization: Bearer ***");
}

TEST_F(StubServiceTest, CodeExchangeErrorTexts) {
  auto service = make_service();
  auto config = fixed_config();
  ResolvedEndpoints endpoints{stub_.issuer(), stub_.issuer() + "/auth", stub_.issuer() + "/token",
                              stub_.issuer() + "/jwks"};
  struct Case {
    unsigned status;
    std::string body;
    std::string failure;
  };
  const Case cases[] = {
      {400, R"({"error":"invalid_request"})", "invalid_request: "},
      {400, R"({"error":"invalid_grant","error_description":"code used"})",
       "invalid_grant: code used"},
      {500, "<html>oops</html>",
       "Token endpoint error (500 Internal Server Error): <html>oops</html>"},
      {200, R"({"token_type":"Bearer"})", "Invalid OAuth token response JSON"},
      {200, R"({"access_token":"at"})", "OIDC token response did not include an id_token"},
  };
  for (const auto& [status, body, failure] : cases) {
    SCOPED_TRACE(body);
    stub_.answer("/token", status, body);
    auto result = run(service->complete_authorization_code(
        "code", "http://127.0.0.1:1/callback", "verifier", "nonce", config, endpoints, nullptr));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), failure);
  }
  EXPECT_EQ(stub_.bodies("/token")[0],
            "grant_type=authorization_code&code=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%"
            "2Fcallback&client_id=desktop&code_verifier=verifier");
}

// A provider quoting the exchange in its refusal does not put the code or the PKCE verifier
// into the error text, which the status, the page and the diagnostics report show: a code the
// refusal did not use up could still be redeemed with them.
TEST_F(StubServiceTest, ACodeAndVerifierQuotedInARefusalAreMasked) {
  auto service = make_service();
  auto config = fixed_config();
  ResolvedEndpoints endpoints{stub_.issuer(), stub_.issuer() + "/auth", stub_.issuer() + "/token",
                              stub_.issuer() + "/jwks"};
  const std::string code = "c/secret+1";
  const std::string verifier = "v-secret-2";
  struct Case {
    std::string name;
    StubProvider::Responder responder;
    std::string failure;
  };
  const Case cases[] = {
      {"the request echoed",
       [](const std::string& sent) {
         return StubProvider::Answer{500, "echo: " + sent};
       },
       "Token endpoint error (500 Internal Server Error): echo: "
       "grant_type=authorization_code&code=***&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback&"
       "client_id=desktop&code_verifier=***"},
      {"quoted in the description",
       [](const std::string&) {
         return StubProvider::Answer{
             400, R"({"error":"invalid_grant","error_description":"c/secret+1 with v-secret-2"})"};
       },
       "invalid_grant: *** with ***"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    stub_.on("/token", test_case.responder);
    auto result = run(service->complete_authorization_code(
        code, "http://127.0.0.1:1/callback", verifier, "nonce", config, endpoints, nullptr));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), test_case.failure);
  }
}

}  // namespace
}  // namespace varmello::auth
