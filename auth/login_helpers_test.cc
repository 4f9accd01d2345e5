/*
 * Pins the exact results and error messages of the sign-in helpers, the callback page, the JSON
 * records and the logout request body. Most tests with many inputs run a table of cases through
 * one loop, where SCOPED_TRACE names the failing row. The tests share no fixture or state, so they
 * can run in any order.
 */
#include "auth/login_helpers.h"

#include <gtest/gtest.h>

#include <set>

#include "auth/callback_page.h"
#include "auth/records.h"
#include "auth/service.h"

namespace varmello::auth {
namespace {

TEST(ValidateIssuerUrl, TheHttpsRule) {
  struct Case {
    std::string issuer;
    bool allow_http;
    std::string result;  // the URL's text, or the error's message
  };
  const Case cases[] = {
      {" https://ID.Example.com/realms/main/ ", false, "https://id.example.com/realms/main/"},
      {"https://id.example.com", false, "https://id.example.com/"},
      {"   ", false, "Issuer URL cannot be empty"},
      {"id.example.com", false, "Invalid issuer URL"},
      {" http://localhost:8080 ", false,
       "Enable 'allow_insecure_http_issuer' for HTTP loopback issuers (http://localhost:8080)"},
      {"http://localhost:8080", true, "http://localhost:8080/"},
      {"http://[::1]:9000/x", true, "http://[::1]:9000/x"},
      {"http://192.168.1.10", true,
       "Plain HTTP issuer is only permitted for loopback dev stacks (localhost/127.0.0.1)"},
      {"http://127.0.0.2", true,
       "Plain HTTP issuer is only permitted for loopback dev stacks (localhost/127.0.0.1)"},
      {"ftp://id.example.com", true, "Unsupported issuer URL scheme: ftp"},
  };
  for (const auto& [issuer, allow_http, result] : cases) {
    SCOPED_TRACE(issuer);
    auto url = validate_issuer_url(issuer, allow_http);
    // One column serves both outcomes, so a row that expects a URL fails with the error's message
    // in the output, and the other way round.
    EXPECT_EQ(url ? url->text() : url.error().message(), result);
  }
}

// Unlike the issuer test, the first row expects "ID" to stay in capitals, because the endpoint
// comes back as text and not as a parsed URL. The http row on [::1] appears twice with only the
// switch changed.
TEST(ValidateEndpointUrl, TrimmedButOtherwiseAsWritten) {
  struct Case {
    std::string endpoint;
    bool allow_http;
    std::string result;
  };
  const Case cases[] = {
      {"  https://ID.example.com/Token  ", false, "https://ID.example.com/Token"},
      {"", false, "Missing required OIDC endpoint: token_endpoint"},
      {"::", false, "Invalid token_endpoint URL"},
      {"http://[::1]:4000/token", true, "http://[::1]:4000/token"},
      {"http://[::1]:4000/token", false,
       "Refusing non-HTTPS token_endpoint endpoint: http://[::1]:4000/token"},
      {"http://127.0.0.2/token", true,
       "Refusing non-HTTPS token_endpoint endpoint: http://127.0.0.2/token"},
      {"ws://id.example.com/token", true, "Unsupported URL scheme in token_endpoint: ws"},
  };
  for (const auto& [endpoint, allow_http, result] : cases) {
    SCOPED_TRACE(endpoint);
    // The label is part of each expected message, so a changed label needs the table changed too.
    auto checked = validate_endpoint_url(endpoint, allow_http, "token_endpoint");
    EXPECT_EQ(checked ? *checked : checked.error().message(), result);
  }
}

// A published pair fixes the whole chain at once: hashing the text itself, the URL-safe alphabet
// (the challenge holds a "-") and the missing "=" at the end.
TEST(Pkce, TheVectorOfRfc7636AppendixB) {
  EXPECT_EQ(pkce_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomBase64url, LengthsAndAlphabet) {
  EXPECT_EQ(random_base64url(0), "");
  // Base64 turns 3 bytes into 4 characters, so 24 bytes give 32 and the 48 below give 64.
  EXPECT_EQ(random_base64url(24).size(), 32u);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string text = random_base64url(48);
    EXPECT_EQ(text.size(), 64u);
    // The alphabet has "-" and "_" but no "+", "/" or "=", so the standard alphabet or padding
    // would fail here.
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    seen.insert(text);
  }
  // Two equal texts from 48 random bytes are practically impossible; a smaller set means that the
  // bytes were not random.
  EXPECT_EQ(seen.size(), 50u);
}

// Two spellings of one configuration must give one key, or a tidied setting would lose the stored
// token. The first issuer needs its blanks removed before its two slashes are at the end.
TEST(TokenAccountKey, IssuerWithoutTrailingSlashesAndTrimmedClient) {
  vault::QuendrialAuthConfig config;
  config.issuer_url = " https://id.example.com// ";
  config.client_id = "  desktop  ";
  EXPECT_EQ(token_account_key(config), "https://id.example.com::desktop");
  config.issuer_url = "https://id.example.com";
  EXPECT_EQ(token_account_key(config), "https://id.example.com::desktop");
}

// A missing hint and a blank one both leave the query alone. The first row still changes, since
// the parsed URL is written back with a lower-case host. The space in "a.b c" becomes "+", and an
// existing "?x=1" is continued with "&".
TEST(BuildEndSessionUrl, AddsTheHintAfterAnyQuery) {
  struct Case {
    std::string endpoint;
    std::optional<std::string> hint;
    std::string result;
  };
  const Case cases[] = {
      {"https://ID.example.com/logout", std::nullopt, "https://id.example.com/logout"},
      {"https://id.example.com/logout", std::string("  "), "https://id.example.com/logout"},
      {"https://id.example.com/logout", std::string("a.b c"),
       "https://id.example.com/logout?id_token_hint=a.b+c"},
      {"https://id.example.com/logout?x=1", std::string("t"),
       "https://id.example.com/logout?x=1&id_token_hint=t"},
      {"logout", std::string("t"), "Invalid end_session_endpoint"},
  };
  for (const auto& [endpoint, hint, result] : cases) {
    SCOPED_TRACE(endpoint);
    auto url = build_end_session_url(endpoint, hint);
    EXPECT_EQ(url ? *url : url.error().message(), result);
  }
}

TEST(CallbackPage, EscapesTitleAndMessageAndReturnsOnlyOnSuccess) {
  // Markup in the title must come out escaped in both places that show it, the title element and
  // the heading. The return button and the script belong to the success page.
  std::string success = render_callback_html(PageOutcome::success, "<b>Kész</b>", "x & y", "hu");
  EXPECT_NE(success.find("<title>Quendrial ID — &lt;b&gt;Kész&lt;/b&gt;</title>"),
            std::string::npos);
  EXPECT_NE(success.find("<h1>&lt;b&gt;Kész&lt;/b&gt;</h1>"), std::string::npos);
  EXPECT_NE(success.find("<p>x &amp; y</p>"), std::string::npos);
  EXPECT_NE(success.find("#10b981"), std::string::npos);
  EXPECT_NE(success.find("qv-return-btn"), std::string::npos);
  EXPECT_NE(success.find("<script>"), std::string::npos);
  EXPECT_TRUE(success.starts_with("<!doctype html>\n<html lang=\"hu\">"));
  EXPECT_NE(success.find(">Vissza a Quendrial Zozuz-be</a>"), std::string::npos);
  // The return button in the page's language; a value that is no page language is English.
  std::string english = render_callback_html(PageOutcome::success, "Done", "x", "\"><x");
  // The language value would close the lang attribute if it were copied into the page; falling
  // back to "en" keeps it out.
  EXPECT_TRUE(english.starts_with("<!doctype html>\n<html lang=\"en\">"));
  EXPECT_NE(english.find(">Back to Quendrial Zozuz</a>"), std::string::npos);
  std::string failure =
      render_callback_html(PageOutcome::failure, "Sikertelen belépés", "Hiba", "hu");
  EXPECT_NE(failure.find("#ef4444"), std::string::npos);
  // A failure page must carry neither the button nor the script, even though its language is
  // valid.
  EXPECT_EQ(failure.find("qv-return-btn"), std::string::npos);
  EXPECT_EQ(failure.find("<script>"), std::string::npos);
}

// Optional fields without a value are written as null and not left out, so a reader finds the same
// keys each time.
TEST(Records, StatusWritesNullsAndProfileNeedsSub) {
  QuendrialSessionStatusDto status;
  std::string json = base::json::to_json(status);
  EXPECT_NE(json.find("\"pending_auth_url\":null"), std::string::npos);
  EXPECT_NE(json.find("\"user\":null"), std::string::npos);
  EXPECT_TRUE(json.starts_with("{\"authenticated\":false,\"connected\":false,"));

  auto profile = base::json::read_json<QuendrialUserProfile>(R"({"sub":"u","extra":1})");
  // ASSERT and not EXPECT, because the next statement dereferences the profile.
  ASSERT_TRUE(profile);
  // Compares the full text, which pins the field order and shows that the unknown "extra" is
  // dropped.
  EXPECT_EQ(
      base::json::to_json(*profile),
      R"({"sub":"u","name":null,"email":null,"email_verified":null,"preferred_username":null,"picture":null})");
  auto missing = base::json::read_json<QuendrialUserProfile>(R"({"name":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "missing field `sub`");
}

// No body, an empty body and an empty object all mean both switches on; a field turns off only
// when it is given as false. The array rows are positional, revoke first: "[false,true]" keeps the
// browser logout and skips revocation.
TEST(LogoutRequestFromBody, MissingBodyKeepsRevocationAndTheProvidersSignOutOn) {
  struct Case {
    std::optional<std::string> body;
    bool revoke;
    bool browser_logout;
  };
  const Case cases[] = {
      {std::nullopt, true, true},
      {std::string(""), true, true},
      {std::string("{}"), true, true},
      {std::string(R"({"revoke":false})"), false, true},
      {std::string(R"({"browser_logout":false})"), true, false},
      {std::string(R"({"browser_logout":true,"other":1})"), true, true},
      {std::string("[false,true]"), false, true},
      {std::string("[true,false]"), true, false},
  };
  for (const auto& [body, revoke, browser_logout] : cases) {
    // The placeholder keeps a missing body apart from an empty one in the failure output.
    SCOPED_TRACE(body.value_or("<none>"));
    auto request = logout_request_from_body(body);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->revoke, revoke);
    EXPECT_EQ(request->browser_logout, browser_logout);
  }
  // A repeated field is an error. Letting the last one win would quietly turn revocation off here.
  auto twice = logout_request_from_body(std::string(R"({"revoke":true,"revoke":false})"));
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message().find("duplicate field `revoke`"), std::string::npos);
}

}  // namespace
}  // namespace varmello::auth
