#include "daemon/shares/news_feed.h"

#include <cstdlib>
#include <optional>
#include <set>

#include "auth/http_client.h"
#include "base/clock.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_table.h"
#include "daemon/http/response.h"

namespace varmello::daemon {
namespace {

constexpr std::string_view kExcerpt = "Brellowick gyakorlati cikk és munkalap az AI-agentekről";
constexpr std::string_view kOfflineCacheNote = "Offline gyorsítótárból betöltve";
constexpr std::string_view kBuiltInNote =
    "Az Brellowick jelenleg nem elérhető — alább az alapértelmezett kiemelt cikkek láthatók.";
constexpr std::string_view kUserAgent = "Quendrial-Zozuz/2.32.0";
constexpr std::string_view kNewsService = "brellowick_news";
constexpr std::size_t kMaxArticles = 24;
// The most of the articles page that is read: a site that keeps writing must not fill the
// service's memory; a longer page counts as a failed fetch.
constexpr std::uint64_t kNewsPageMaxBytes = 8ull << 20;

std::string news_url() {
  const char* configured = std::getenv("QUENDRIAL_NEWS_URL");
  return configured && *configured ? std::string(configured) : std::string(kNewsArticlesUrl);
}

std::string host_of(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return std::string(rest);
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The code point of a numeric reference's body (between "&#" and ";"), if it is well-formed.
std::optional<std::uint32_t> reference_code(std::string_view body) {
  if (body.empty() || body.size() > 8) return std::nullopt;
  int base_digits = 10;
  if (body.front() == 'x' || body.front() == 'X') {
    base_digits = 16;
    body.remove_prefix(1);
  }
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : body) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base_digits == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base_digits == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    code = code * static_cast<std::uint32_t>(base_digits) + static_cast<std::uint32_t>(digit);
  }
  if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  return code;
}

// Numeric references one at a time, each search from the start of the text; the first malformed
// one ends the step. The text before a decoded reference holds no "&#" (the search found none
// there), so a search from the start finds the next one where the last one was decoded: at a
// decoded "&" when a "#" follows it, else further on. The text is built in one pass: replacing
// in place and searching from the start again took time growing with the square of the title.
void decode_numeric_references(std::string& text) {
  std::string out;
  std::size_t at = 0;        // the first byte of `text` not yet in `out`
  bool decoded_amp = false;  // `out` ends with an "&" that a reference decoded to
  for (;;) {
    std::size_t body_start = 0;
    // A reference that begins with the decoded "&": if it fails, that "&" stays in the text.
    const bool carried = decoded_amp && at < text.size() && text[at] == '#';
    if (carried) {
      out.pop_back();
      body_start = at + 1;
    } else {
      const auto start = text.find("&#", at);
      if (start == std::string::npos) break;
      out.append(text, at, start - at);
      body_start = start + 2;
      at = start;
    }
    const auto end = text.find(';', body_start);
    std::optional<std::uint32_t> code;
    if (end != std::string::npos) {
      code = reference_code(std::string_view(text).substr(body_start, end - body_start));
    }
    if (!code) {
      if (carried) out += '&';
      break;
    }
    append_utf8(out, *code);
    decoded_amp = *code == '&';
    at = end + 1;
  }
  if (out.empty() && at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

std::string clean_title(std::string_view raw) {
  std::string plain;
  bool in_tag = false;
  for (char c : raw) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      plain += ' ';
    } else if (!in_tag) {
      plain += c;
    }
  }
  std::string joined;
  std::size_t at = 0;
  while (at < plain.size()) {
    const auto start = plain.find_first_not_of(" \t\r\n\f\v", at);
    if (start == std::string::npos) break;
    auto end = plain.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string::npos) end = plain.size();
    if (!joined.empty()) joined += ' ';
    joined.append(plain, start, end - start);
    at = end;
  }
  for (const auto& [from, to] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"&amp;", "&"},
                                                                            {"&quot;", "\""},
                                                                            {"&#39;", "'"},
                                                                            {"&#x27;", "'"},
                                                                            {"&apos;", "'"},
                                                                            {"&lt;", "<"},
                                                                            {"&gt;", ">"},
                                                                            {"&nbsp;", " "},
                                                                            {"&ndash;", "–"},
                                                                            {"&mdash;", "—"},
                                                                            {"&laquo;", "«"},
                                                                            {"&raquo;", "»"}}) {
    joined = base::replace_all(joined, from, to);
  }
  decode_numeric_references(joined);
  return joined;
}

std::vector<NewsArticleDto> built_in_articles(const std::string& index_url) {
  const std::string source = host_of(index_url);
  const auto article = [&](std::string title, std::string slug, std::string excerpt) {
    return NewsArticleDto{.title = std::move(title),
                          .url = index_url + slug + "/",
                          .slug = slug,
                          .excerpt = std::move(excerpt),
                          .source = source};
  };
  return {
      article("AI-agentek a napi munkában", "ai-agentek-a-napi-munkaban",
              "Hogyan oszd ki a feladataidat helyi AI-agenteknek biztonságosan."),
      article("Projektek és Kanban táblák egy helyen", "projektek-es-kanban-tablak",
              "Feladatok, mappák és fájlok összekötése a projektjeidben."),
      article("Biztonságos fájlmegosztás hivatkozással", "biztonsagos-fajlmegosztas",
              "Lejárat, letöltési korlát és visszavonás a megosztott fájlokhoz."),
  };
}

struct CachedArticles {
  std::uint64_t fetched_at_ms = 0;
  std::vector<NewsArticleDto> articles;
};

boost::asio::awaitable<std::optional<CachedArticles>> read_cache(AppState& state) {
  auto guard = co_await state.news_cache->lock.read();
  const auto& value = state.news_cache->value;
  if (!value) co_return std::nullopt;
  auto articles = base::json::read_json<std::vector<NewsArticleDto>>(value->second.text());
  if (!articles || articles->empty()) co_return std::nullopt;
  co_return CachedArticles{.fetched_at_ms = value->first, .articles = std::move(*articles)};
}

// The first occurrence of `needle` at or after a position, for positions that only move forward:
// while the last answer still lies at or after the position it is the answer again. The links'
// opening tags and closing "</a>" were searched anew for every link, so a page of link openings
// closed once at its end was read to the end once per link.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t find(std::size_t from) {
    if (!searched_ || from < from_ || (found_ != std::string_view::npos && from > found_)) {
      found_ = text_.find(needle_, from);
      from_ = from;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = std::string_view::npos;
};

}  // namespace

std::vector<NewsArticleDto> parse_brellowick_articles(std::string_view html,
                                                      std::string_view index_url) {
  constexpr std::string_view kMarker = "href=\"/cikkek/";
  const std::string source = host_of(index_url);
  std::vector<NewsArticleDto> articles;
  std::set<std::string> seen;
  ForwardSearch tag_ends(html, ">");
  ForwardSearch closes(html, "</a>");
  // The title text examined in all, after which the page is read no further: titles that do not
  // overlap (links are not nested in HTML) add up to at most the page, and twice the page leaves
  // room for a tag outside a link (a <link> in the head) whose title runs on over later links.
  // Links whose titles do overlap, each holding the next one's opening, would otherwise clean the
  // rest of the page once per link.
  std::size_t title_budget = 2 * html.size();
  std::size_t position = 0;
  for (;;) {
    const auto marker = html.find(kMarker, position);
    if (marker == std::string_view::npos) break;
    const std::size_t value_start = marker + 6;
    const auto value_end = html.find('"', value_start);
    if (value_end == std::string_view::npos) break;
    position = value_end + 1;
    std::string_view link = html.substr(value_start, value_end - value_start);
    while (link.starts_with('/')) link.remove_prefix(1);
    while (link.ends_with('/')) link.remove_suffix(1);
    std::string slug;
    if (link.size() >= 7 && link.starts_with("cikkek/")) slug = std::string(link.substr(7));
    slug = std::string(base::trim_white_space(slug));
    if (slug.empty() || slug.find('/') != std::string::npos) continue;
    if (!seen.insert(slug).second) continue;
    const auto tag_end = tag_ends.find(position);
    if (tag_end == std::string_view::npos) break;
    const auto close = closes.find(tag_end + 1);
    // No later link can close either: going on would search the rest of the page once per link.
    if (close == std::string_view::npos) break;
    const std::size_t title_size = close - tag_end - 1;
    if (title_size > title_budget) break;
    title_budget -= title_size;
    std::string title = clean_title(html.substr(tag_end + 1, title_size));
    if (title.size() < 4) continue;
    articles.push_back({.title = std::move(title),
                        .url = std::string(index_url) + slug + "/",
                        .slug = slug,
                        .excerpt = std::string(kExcerpt),
                        .source = source});
    if (articles.size() == kMaxArticles) break;
  }
  return articles;
}

http::HandlerResult news_brellowick_handler(AppState& state, http::Request&) {
  const std::uint64_t now = base::unix_ms();
  const std::string index_url = news_url();
  NewsFeedResponseDto answer{.source_url = index_url, .fetched_at_ms = now};
  if (auto cached = co_await read_cache(state)) {
    const std::uint64_t age = now > cached->fetched_at_ms ? now - cached->fetched_at_ms : 0;
    if (age < kNewsFreshMs) {
      answer.fetched_at_ms = cached->fetched_at_ms;
      answer.cached = true;
      answer.online = true;
      answer.articles = std::move(cached->articles);
      co_return http::json_response(answer);
    }
  }

  // The egress guard judges the request: in the local-only mode it is refused before any
  // connection is made, and the cache or the built-in articles answer.
  auth::HttpClient client(auth::HttpClientSettings{.user_agent = std::string(kUserAgent),
                                                   .timeout = std::chrono::seconds(6),
                                                   .egress_guard = state.egress_guard,
                                                   .egress_service = std::string(kNewsService)});
  auth::HttpRequest request{.method = "GET",
                            .url = index_url,
                            .service = std::string(kNewsService),
                            .max_body_bytes = kNewsPageMaxBytes};
  auto fetched = co_await client.send(std::move(request));
  std::vector<NewsArticleDto> parsed;
  if (fetched && fetched->success()) parsed = parse_brellowick_articles(fetched->text(), index_url);

  if (!parsed.empty()) {
    base::json::Value stored;
    if (base::json::Value::parse(base::json::to_json(parsed), stored)) {
      auto guard = co_await state.news_cache->lock.write();
      state.news_cache->value = std::pair{now, std::move(stored)};
    }
    answer.online = true;
    answer.articles = std::move(parsed);
    co_return http::json_response(answer);
  }
  if (auto cached = co_await read_cache(state)) {
    answer.fetched_at_ms = cached->fetched_at_ms;
    answer.cached = true;
    answer.note = std::string(kOfflineCacheNote);
    answer.articles = std::move(cached->articles);
    co_return http::json_response(answer);
  }
  answer.note = std::string(kBuiltInNote);
  answer.articles = built_in_articles(index_url);
  co_return http::json_response(answer);
}

VARMELLO_START_UP_CODE void mount_news_routes(RouteTable& table) {
  table.get("news_brellowick", "/api/news/brellowick", news_brellowick_handler);
}

}  // namespace varmello::daemon
