// Header names and values that would end their line: the rules, and the client that refuses to
// send them to a server that records every request it gets.

#include "auth/http_header_check.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "auth/http_client.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::auth {
namespace {

TEST(HttpHeaderCheck, NamesAreTokensAndValuesOneLine) {
  // The third name holds all the punctuation a token may contain, so dropping one character from
  // the set in is_http_token fails here.
  for (std::string_view name : {"X-API-Key", "x_sig.256", "A!#$%&'*+-.^_`|~9"}) {
    EXPECT_TRUE(is_http_token(name)) << name;
  }
  // The empty name is refused by its own check, since the loop would find nothing wrong with it.
  // The Cyrillic name fails because its UTF-8 bytes lie outside the ASCII ranges.
  for (std::string_view name :
       {"", "X Key", "X-Key:", "X-Key\r\nX-Evil", "X(1)", "X-Key;", "Ключ", "X\t"}) {
    EXPECT_FALSE(is_http_token(name)) << name;
  }
  for (std::string_view value : {"", "a b\tc", "ünicode", "sha256=ab"}) {
    EXPECT_TRUE(is_sendable_header("X-A", value)) << value;
  }
  // The view with length 3 carries the NUL and the b after it. Without the length it would be just
  // "a", which is sendable, and the expectation would fail.
  for (std::string_view value : {std::string_view("a\r\nX-Evil: 1"), std::string_view("a\nb"),
                                 std::string_view("a\r"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(is_sendable_header("X-A", value)) << value;
  }
}

TEST(HttpHeaderCheck, TheClientRefusesToSendABrokenHeader) {
  // Guards `seen`, which the server's handler appends to and the test body reads at the end.
  std::mutex mutex;
  std::vector<std::string> seen;  // each request's header names, as the server read them
  testing::LoopbackServer server(
      [&](daemon::http::Request& request) -> boost::asio::awaitable<daemon::http::Response> {
        std::string names;
        for (const auto& [name, value] : request.headers()) names += name + ";";
        std::lock_guard lock(mutex);
        seen.push_back(names);
        co_return daemon::http::text_response(200, "ok");
      });
  auto client = build_client_inner("Quendrial-Test/1", std::chrono::seconds(5), ProxyUse::none);
  // The break sits in the value, in the name, or in a sensitive value; two more names are simply
  // not tokens. The length 11 counts a, the NUL and the nine characters of "X-Evil: 1".
  const std::vector<HttpHeader> broken = {
      {"X-Custom", "a\r\nX-Evil: 1"},
      {"X-Custom", "a\nX-Evil: 1"},
      {"X-Custom", std::string("a\0X-Evil: 1", 11)},
      {"X-Custom: a\r\nX-Evil", "1"},
      {"X Custom", "1"},
      {"", "1"},
      {"Authorization", "Bearer t\r\nX-Evil: 1", /*sensitive=*/true},
  };
  for (const HttpHeader& header : broken) {
    SCOPED_TRACE(header.name);
    for (std::string method : {"GET", "POST"}) {
      // A sound header goes first, so the test also shows that one broken header stops the whole
      // request.
      auto sent = client.send_blocking(
          {.method = method, .url = server.url("/hook"), .headers = {{"X-Ok", "1"}, header}});
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, HttpErrorKind::builder);
      EXPECT_EQ(sent.error().text(), "builder error for url (" + server.url("/hook") + ")");
      // The error may not repeat the refused header, whose value can be a credential.
      EXPECT_EQ(sent.error().detail.find("X-Evil"), std::string::npos) << sent.error().detail;
      EXPECT_EQ(sent.error().detail.find("Bearer"), std::string::npos) << sent.error().detail;
    }
  }
  // This request shows the server was reachable. The count of 1 below therefore means that none of
  // the 14 earlier sends (7 headers, 2 methods) arrived.
  auto fine = client.send_blocking({.url = server.url("/hook"), .headers = {{"X-Ok", "a b"}}});
  ASSERT_TRUE(fine) << fine.error().text();
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 1u) << "nothing but the sound request reached the server";
  EXPECT_EQ(seen[0].find("X-Evil"), std::string::npos) << seen[0];
}

}  // namespace
}  // namespace varmello::auth
