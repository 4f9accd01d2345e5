// The news feed: the parser, and the route against a loopback article site, with the cache, the
// fallbacks and the egress guard of the local-only mode.

#include "daemon/shares/news_feed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "auth/egress_guard.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "testing/loopback_server.h"

namespace varmello::daemon {
namespace {

using testing::json_of;
constexpr std::string_view kIndex = "https://brellowick.example/cikkek/";

TEST(NewsParserTest, PicksArticleLinksAndCleansTitles) {
  const std::string html =
      "<a href=\"/cikkek/\">All</a>"
      "<a href=\"/cikkek/first/\"><img src=x></a><a href=\"/cikkek/first/\">Dup</a>"
      "<a href=\"/cikkek/deep/er/\">Deep article</a>"
      "<a href=\"/cikkek/ok/\" class=c><b>Tom &amp; Jerry</b>\n  &#65;&#66; &laquo;x&raquo;</a>"
      "<a href=\"/cikkek/short/\">abc</a>"
      "<a href=\"/cikkek/bad/\">Bad &#xD800; &#66;</a>";
  auto articles = parse_brellowick_articles(html, kIndex);
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].slug, "ok");
  EXPECT_EQ(articles[0].title, "Tom & Jerry AB «x»");
  EXPECT_EQ(articles[0].url, "https://brellowick.example/cikkek/ok/");
  EXPECT_EQ(articles[0].source, "brellowick.example");
  EXPECT_EQ(articles[1].title, "Bad &#xD800; &#66;");

  std::string many;
  for (int k = 0; k < 30; ++k) {
    many += "<a href=\"/cikkek/a" + std::to_string(k) + "/\">Article " + std::to_string(k) + "</a>";
  }
  EXPECT_EQ(parse_brellowick_articles(many, kIndex).size(), 24u);
}

// References are decoded as if each search began at the start of the title again, so a "&" that
// one reference decodes to begins the next one when a "#" follows it.
TEST(NewsParserTest, NumericReferencesDecodeOneAtATimeFromTheStart) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ref &#38;#65; end", "Ref A end"},   {"Ref x&#38;#38;#66;", "Ref xB"},
      {"Ref &#38;&#65;", "Ref &A"},         {"Ref &#38;#xD800; &#65;", "Ref &#xD800; &#65;"},
      {"Ref &#38;# &#65;", "Ref &# &#65;"}, {"Ref &#123456789; &#65;", "Ref &#123456789; &#65;"},
      {"Ref &amp;#x42; &#+67;", "Ref B C"}, {"Ref &#65", "Ref &#65"},
  };
  for (const auto& [title, expected] : cases) {
    SCOPED_TRACE(title);
    auto articles = parse_brellowick_articles("<a href=\"/cikkek/x/\">" + title + "</a>", kIndex);
    ASSERT_EQ(articles.size(), 1u);
    EXPECT_EQ(articles[0].title, expected);
  }
}

// A title of a few megabytes of references (the page may be 8 MiB) is decoded in one pass: each
// reference replaced in place moved the rest of the title, and the page's answer took minutes.
TEST(NewsParserTest, AHugeTitleOfReferencesIsDecoded) {
  constexpr std::size_t kCount = 400'000;
  std::string title = "Big ";
  for (std::size_t k = 0; k < kCount; ++k) title += "&amp;";
  for (std::size_t k = 0; k < kCount; ++k) title += "&#65;";
  auto articles = parse_brellowick_articles("<a href=\"/cikkek/big/\">" + title + "</a>", kIndex);
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].title, "Big " + std::string(kCount, '&') + std::string(kCount, 'A'));
}

// A page of link openings closed once at its end (each link's title holding all the later ones)
// is read in one pass: the opening tags' ends and the closing "</a>" were searched, and the rest
// of the page cleaned, once per link. The titles examined stop at twice the page; a page whose
// titles do not overlap is read whole.
TEST(NewsParserTest, NestedLinkOpeningsAreReadInOnePass) {
  std::string html =
      "<link rel=alternate href=\"/cikkek/feed.xml\"><p>Head</p>"
      "<a href=\"/cikkek/real/\">Real title</a>";
  std::string tail;
  for (int k = 0; k < 290'000; ++k) tail += "<a href=\"/cikkek/s" + std::to_string(k) + "\">";
  tail += "</a><a href=\"/cikkek/after/\">After title</a>";
  auto articles = parse_brellowick_articles(html + tail, kIndex);
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].slug, "feed.xml");
  EXPECT_EQ(articles[0].title, "Head Real title");
  EXPECT_EQ(articles[1].title, "Real title");

  std::string flat = html;
  for (int k = 0; k < 20; ++k) flat += "<a href=\"/cikkek/s" + std::to_string(k) + "\"></a>";
  flat += "<a href=\"/cikkek/after/\">After title</a>";
  articles = parse_brellowick_articles(flat, kIndex);
  ASSERT_EQ(articles.size(), 3u);
  EXPECT_EQ(articles[2].title, "After title");
}

class NewsRouteTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QUENDRIAL_NEWS_URL"); }
  nlohmann::json news() {
    auto response = api_.get("/api/news/brellowick");
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(NewsRouteTest, FetchCachesAndFallsBackToTheCache) {
  auto requests = std::make_shared<std::atomic<int>>(0);
  auto up = std::make_shared<std::atomic<bool>>(true);
  varmello::testing::LoopbackServer site([requests, up](http::Request&) -> http::HandlerResult {
    ++*requests;
    if (!up->load()) co_return http::text_response(503, "down");
    co_return http::html_response("<a href=\"/cikkek/hello/\">Hello world</a>");
  });
  ::setenv("QUENDRIAL_NEWS_URL", site.url("/cikkek/").c_str(), 1);

  auto fresh = news();
  EXPECT_EQ(fresh["cached"], false);
  EXPECT_EQ(fresh["online"], true);
  EXPECT_EQ(fresh["articles"][0]["title"], "Hello world");
  auto again = news();
  EXPECT_EQ(again["cached"], true);
  EXPECT_EQ(requests->load(), 1);

  // A stale cache and a site that fails: the cache answers, marked offline.
  {
    auto& cache = api_.state().news_cache->value;
    cache->first -= kNewsFreshMs;
  }
  up->store(false);
  auto offline = news();
  EXPECT_EQ(requests->load(), 2);
  EXPECT_EQ(offline["cached"], true);
  EXPECT_EQ(offline["online"], false);
  EXPECT_EQ(offline["note"], "Offline gyorsítótárból betöltve");
  EXPECT_EQ(offline["articles"][0]["slug"], "hello");
}

// A site that keeps writing is not read into memory: a page past 8 MiB counts as a failed
// fetch, and the built-in articles answer.
TEST_F(NewsRouteTest, APageBeyondTheBoundIsNotRead) {
  const std::string article = "<a href=\"/cikkek/hello/\">Hello world</a>";
  const std::pair<std::size_t, bool> cases[] = {{8u << 20, true}, {(8u << 20) + 1, false}};
  for (const auto& [size, online] : cases) {
    SCOPED_TRACE(size);
    varmello::testing::LoopbackServer site([&](http::Request&) -> http::HandlerResult {
      co_return http::html_response(article + std::string(size - article.size(), ' '));
    });
    ::setenv("QUENDRIAL_NEWS_URL", site.url("/cikkek/").c_str(), 1);
    api_.state().news_cache->value.reset();
    auto answer = news();
    EXPECT_EQ(answer["online"], online);
    if (online) {
      EXPECT_EQ(answer["articles"][0]["title"], "Hello world");
    } else {
      EXPECT_EQ(answer["cached"], false);
      EXPECT_EQ(answer["articles"].size(), 3u);
    }
  }
}

// The fetch passes the egress guard: in the local-only mode nothing is sent and the built-in
// articles answer.
TEST_F(NewsRouteTest, LocalOnlyModeAnswersWithoutARequest) {
  auto saved = api_.put("/api/network/sovereignty", {{"mode", "local_only"}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  ::setenv("QUENDRIAL_NEWS_URL", "http://203.0.113.7:9/cikkek/", 1);
  auto answer = news();
  EXPECT_EQ(answer["cached"], false);
  EXPECT_EQ(answer["online"], false);
  EXPECT_EQ(answer["articles"].size(), 3u);
  EXPECT_EQ(answer["note"].get<std::string>().substr(0, 13), "Az Brellowick");
  const auto log = api_.state().egress_audit->snapshot();
  ASSERT_FALSE(log.recent.empty());
  EXPECT_EQ(log.recent.back().service, "brellowick_news");
}

}  // namespace
}  // namespace varmello::daemon
