/*
 * Checks URL reading and writing through the public functions, mostly with tables of input and
 * expected result. The parse tests compare the text written back, the exact failure message or the
 * separate parts, and one of them parses its own output again to show that the result is stable.
 * The remaining tests cover the loopback names, form encoding and the finding of a login in URL
 * text. SCOPED_TRACE or a streamed value names the failing row of a table.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <string>

#include "base/url_user_info.h"

namespace varmello::base {
namespace {

TEST(ParseUrl, NormalisesLikeABrowser) {
  struct Case {
    std::string input;
    std::string text;
  };
  // In the "/x/./y/../z" row, "." vanishes and ".." removes "y", leaving "/x/z". The "custom" row
  // shows that an unlisted scheme keeps the case of what follows and gains no "/".
  const Case cases[] = {
      {"HTTPS://Login.Example.COM:443/realms/Main/", "https://login.example.com/realms/Main/"},
      {" https://example.com ", "https://example.com/"},
      {"http://localhost:80", "http://localhost/"},
      {"http://127.0.0.1:8080/callback?code=a%20b", "http://127.0.0.1:8080/callback?code=a%20b"},
      {"http://[::1]:9000/x/./y/../z", "http://[::1]:9000/x/z"},
      // Dot segments, escaped ones too, are resolved; an escaped "/" is no separator.
      {"http://h/a/%2E%2E/b", "http://h/b"},
      {"http://h/a/%2e/b/.%2E/c", "http://h/a/c"},
      {"http://h/a/b/..", "http://h/a/"},
      {"http://h/../a", "http://h/a"},
      {"http://h/login/ten%2F..%2Fevil/x", "http://h/login/ten%2F..%2Fevil/x"},
      {"http://h/a%2fb/P1%2F..", "http://h/a%2Fb/P1%2F.."},
      {"http://h/a//b/%7Eb/%41%2e", "http://h/a//b/~b/A."},
      {"https://example.com/a?b#frag", "https://example.com/a?b#frag"},
      {"custom:Opaque/Path", "custom:Opaque/Path"},
  };
  for (const auto& [input, text] : cases) {
    SCOPED_TRACE(input);
    auto url = parse_url(input);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->text(), text);
  }
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteUrl) {
  // The reasons differ: no scheme in the first three, a blank inside the host, a port above 65535,
  // and an empty host in the last. Only the refusal is checked here, not its message.
  for (std::string input : {"", "example.com/path", "/relative", "http://exa mple.com/",
                            "https://example.com:99999/", "http:///path"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input));
  }
}

// A zone identifier names an interface of this machine: a URL whose host carries one is refused
// with that reason, whichever way the zone is written; a "%" elsewhere is no zone.
TEST(ParseUrl, AnIpv6ZoneIdentifierIsRefusedAsSuch) {
  struct Case {
    std::string input;
    bool zone;
  };
  // The false rows place "%" in the path, query, fragment or login, the spots that the search
  // inside the brackets must ignore.
  const Case cases[] = {
      {"https://[fe80::1%25eth0]/", true},          {"https://[fe80::1%eth0]:8443/x", true},
      {"http://user:pw@[fe80::1%25lo]/", true},     {" HTTPS://[FE80::1%2525]/ ", true},
      {"https://[fe80::1]/a%25b?c=%25#%25", false}, {"https://user%25x@example.com/", false},
      {"https://[fe80::1]:8443/%25eth0", false},
  };
  for (const auto& [input, zone] : cases) {
    SCOPED_TRACE(input);
    auto url = parse_url(input);
    if (zone) {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error().message(), kZoneIdInUrlHost);
    } else {
      EXPECT_TRUE(url) << url.error();
    }
  }
}

TEST(ParseUrl, APortIsDigitsAndWhatIsWrittenReadsBackToTheSameHostAndPort) {
  struct Case {
    std::string input;
    bool valid;
  };
  // In rows like "localhost:80abc" the parser ends the port early and takes "abc/" as the path;
  // the missing "/" in front reveals it. The rows with 65536 and the 20-digit number fail later,
  // when the port is converted.
  const Case cases[] = {
      {"http://localhost:.evil.example/x", false},
      {"http://localhost:80abc/", false},
      {"http://localhost:8080:9/", false},
      {"http://localhost::80/", false},
      {"http://[::1]:x/", false},
      {"http://127.0.0.1:+80/", false},
      {"http://127.0.0.1:-1/", false},
      {"https://example.com:65536/", false},
      {"https://example.com:99999999999999999999/", false},
      {"http://localhost:/x", true},
      {"http://localhost:0080/", true},
      {"http://localhost:65535/a?b#c", true},
      {"http://user:pw@localhost:8080/", true},
      {"https://[::1]:0/", true},
      {"custom://host:12/path", true},
  };
  for (const auto& [input, valid] : cases) {
    SCOPED_TRACE(input);
    auto url = parse_url(input);
    if (!valid) {
      ASSERT_FALSE(url);
      // The message matters as well as the refusal: text stuck to a port must be reported as a bad
      // port, not as general bad syntax.
      EXPECT_EQ(url.error().message(), "invalid port number");
      continue;
    }
    ASSERT_TRUE(url) << url.error();
    // Parsing the written text again must change nothing; otherwise a host checked on the first
    // reading could differ from the one used later.
    auto again = parse_url(url->text());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->host(), url->host());
    EXPECT_EQ(again->port(), url->port());
    EXPECT_EQ(again->text(), url->text());
  }
}

TEST(ParseUrl, HostAndPortParts) {
  auto url = parse_url("http://[::1]:8443/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->host(), "[::1]");
  EXPECT_EQ(url->host_name(), "::1");
  EXPECT_EQ(url->port(), 8443);
  auto plain = parse_url("https://example.com/");
  ASSERT_TRUE(plain);
  // port() is empty because nothing was written, and port_or_default() then finds 443 through the
  // scheme.
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_default(), 443);
}

TEST(ParseUrl, QueryPairsAppendAndRead) {
  auto url = parse_url("https://id.example.com/authorize?prompt=login");
  ASSERT_TRUE(url);
  // The value holds ":" and "/", which must be escaped when appended and come back unchanged from
  // query_pairs().
  url->append_query_pair("redirect_uri", "http://127.0.0.1:5000/callback");
  url->append_query_pair("scope", "openid profile");
  EXPECT_EQ(url->text(),
            "https://id.example.com/authorize?prompt=login&redirect_uri=http%3A%2F%2F127.0.0.1%"
            "3A5000%2Fcallback&scope=openid+profile");
  auto pairs = url->query_pairs();
  // Stops the test here if the count is wrong, since the indexes below would otherwise run past
  // the end.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, "http://127.0.0.1:5000/callback");
  EXPECT_EQ(pairs[2].second, "openid profile");

  // With no query at all, the first pair must start one with "?" and no "&".
  auto bare = parse_url("https://id.example.com/end");
  ASSERT_TRUE(bare);
  bare->append_query_pair("id_token_hint", "a.b.c");
  EXPECT_EQ(bare->text(), "https://id.example.com/end?id_token_hint=a.b.c");
}

TEST(LoopbackHost, OnlyTheThreeNames) {
  for (std::string host : {"localhost", "127.0.0.1", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (std::string host : {"127.0.0.2", "0.0.0.0", "LOCALHOST", "example.com", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(FormUrlencode, EncodesLikeForms) {
  // "é" is two bytes in UTF-8 and so becomes two escapes, "%C3%A9".
  EXPECT_EQ(form_urlencode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  EXPECT_EQ(form_urlencode({{"grant_type", "refresh_token"}, {"client_id", "x y"}}),
            "grant_type=refresh_token&client_id=x+y");
}

// The login of a URL is found only between "scheme://" and the authority's end: an "@" in the
// path, the query or a text without a scheme (an e-mail address) is none.
TEST(UrlUserInfo, FindsTheLoginOfTheAuthorityOnly) {
  // `login` is the expected text between "://" and the last "@" of the authority, without that
  // "@"; nullopt means that no login may be found.
  const struct {
    std::string_view text;
    std::optional<std::string_view> login;
  } cases[] = {
      {"https://bob:pw@relay.example/x", "bob:pw"},
      {"https://tok@host", "tok"},
      {"https://a@b@host/p", "a@b"},
      {"https://host/p@q", std::nullopt},
      {"https://host?x=a@b", std::nullopt},
      {"https://host#a@b", std::nullopt},
      {"bob@example.com", std::nullopt},
      {"://bob@host", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = url_user_info(c.text);
    ASSERT_EQ(found.has_value(), c.login.has_value()) << c.text;
    if (found) {
      EXPECT_EQ(c.text.substr(found->begin, found->at - found->begin), *c.login) << c.text;
    }
  }
}

}  // namespace
}  // namespace varmello::base
