#pragma once
// The news feed of the maker's article site: its index page read through the outbound egress
// guard like every outside call, the article links picked out of its HTML, a 15-minute cache
// in the service's state, and the cached or built-in articles when the site cannot be read (in
// the local-only mode no request leaves the machine).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::daemon {

class RouteTable;

// The article index page; QUENDRIAL_NEWS_URL names another (tests point it at loopback).
inline constexpr std::string_view kNewsArticlesUrl = "https://brellowick.quendrial.app/cikkek/";
inline constexpr std::uint64_t kNewsFreshMs = 900'000;

struct NewsArticleDto {
  std::string title;
  std::string url;
  std::string slug;
  std::string excerpt;
  std::string source;
  friend bool operator==(const NewsArticleDto&, const NewsArticleDto&) = default;
};
VARMELLO_RECORD(NewsArticleDto, JREQ(title), JREQ(url), JREQ(slug), JREQ(excerpt), JREQ(source));

struct NewsFeedResponseDto {
  std::string source_url;
  std::uint64_t fetched_at_ms = 0;
  bool cached = false;
  bool online = false;
  std::string note;
  std::vector<NewsArticleDto> articles;
};
VARMELLO_RECORD(NewsFeedResponseDto, JREQ(source_url), JREQ(fetched_at_ms), JREQ(cached),
                JREQ(online), JREQ(note), JREQ(articles));

// The article links ("/cikkek/<slug>/") of an index page with their cleaned titles, at most 24.
std::vector<NewsArticleDto> parse_brellowick_articles(std::string_view html,
                                                      std::string_view index_url);

void mount_news_routes(RouteTable& table);

}  // namespace varmello::daemon
