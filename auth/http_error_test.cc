#include "auth/http_error.h"

#include <gtest/gtest.h>

namespace varmello::auth {
namespace {

TEST(HttpErrorText, EachKindWithAndWithoutUrl) {
  struct Case {
    HttpError error;
    std::string text;
  };
  const Case cases[] = {
      {{.kind = HttpErrorKind::request, .url = "https://id.example.com/token"},
       "error sending request for url (https://id.example.com/token)"},
      {{.kind = HttpErrorKind::builder}, "builder error"},
      {{.kind = HttpErrorKind::body, .url = "https://x.example/"},
       "request or response body error for url (https://x.example/)"},
      {{.kind = HttpErrorKind::decode}, "error decoding response body"},
      {{.kind = HttpErrorKind::redirect, .url = "https://x.example/"},
       "error following redirect for url (https://x.example/)"},
      {{.kind = HttpErrorKind::upgrade}, "error upgrading connection"},
      {{.kind = HttpErrorKind::status, .url = "https://x.example/a", .status = 404},
       "HTTP status client error (404 Not Found) for url (https://x.example/a)"},
      {{.kind = HttpErrorKind::status, .url = "https://x.example/a", .status = 503},
       "HTTP status server error (503 Service Unavailable) for url (https://x.example/a)"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error.text(), text);
  }
}

TEST(HttpErrorText, CauseKeepsTheTransportDetail) {
  HttpError error{.kind = HttpErrorKind::request,
                  .url = "http://127.0.0.1:9/",
                  .is_connect = true,
                  .detail = "Failed to connect to 127.0.0.1 port 9"};
  EXPECT_TRUE(error.is_transient());
  EXPECT_EQ(error.to_error().to_string(),
            "error sending request for url (http://127.0.0.1:9/): Failed to connect to 127.0.0.1 "
            "port 9");
}

TEST(MaskUrlSecrets, NoSecretOfTheUrlSurvives) {
  struct Case {
    std::string url;
    std::string masked;
  };
  const Case cases[] = {
      {"https://id.example.com/token", "https://id.example.com/token"},
      {"https://user:pa55word@id.example.com/x", "https://id.example.com/x"},
      {"https://api.example.com/v1/items?access_token=abc&page=2#frag",
       "https://api.example.com/v1/items?access_token=***&page=***"},
      {"https://api.example.com/share/8f14e45fceea167a5a36dedd4bea2543/files",
       "https://api.example.com/share/***/files"},
      {"https://api.example.com/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/getMe",
       "https://api.example.com/***/getMe"},
      {"https://api.example.com/callback?eyJhbGciOiJSUzI1NiJ9",
       "https://api.example.com/callback?***"},
      {"https://Example.COM:443/Release-Notes", "https://example.com/Release-Notes"},
      {"not a url", "<invalid url>"},
  };
  for (const auto& [url, masked] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(mask_url_secrets(url), masked);
  }
}

TEST(StatusError, MasksTheUrl) {
  auto error = status_error(401, "https://api.example.com/v1/me?token=abc");
  EXPECT_EQ(error.text(),
            "HTTP status client error (401 Unauthorized) for url "
            "(https://api.example.com/v1/me?token=***)");
  EXPECT_FALSE(error.is_transient());
}

TEST(StatusWithReason, KnownAndUnknown) {
  EXPECT_EQ(status_with_reason(400), "400 Bad Request");
  EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
  EXPECT_EQ(status_with_reason(599), "599");
}

}  // namespace
}  // namespace varmello::auth
