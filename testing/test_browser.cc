/*
 * Walks a redirect chain by hand, one GET per hop, so that the caller's predicate sees each URL
 * before it is fetched. The single curl handle carries cookies from hop to hop and from one visit
 * to the next.
 */
#include "testing/test_browser.h"

#include <curl/curl.h>

namespace varmello::testing {

namespace {

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  // libcurl takes a return value other than the byte count it passed as a write error and aborts
  // the transfer.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

TestBrowser::TestBrowser() : handle_(curl_easy_init()) {
  curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");  // an in-memory cookie jar
}

TestBrowser::~TestBrowser() { curl_easy_cleanup(handle_); }

BrowserVisit TestBrowser::visit(const std::string& start,
                                std::function<bool(const std::string&)> stop_before) {
  BrowserVisit visit;
  std::string url = start;
  for (int hop = 0; hop < 30; ++hop) {
    if (stop_before && stop_before(url)) {
      visit.stopped_at = url;
      return visit;
    }
    // Only the last fetched hop's body is kept.
    visit.body.clear();
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    // If libcurl followed redirects itself, `stop_before` would miss the hops between.
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(handle_, CURLOPT_PROXY, "");
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &visit.body);
    CURLcode code = curl_easy_perform(handle_);
    visit.final_url = url;
    if (code != CURLE_OK) {
      visit.failure = curl_easy_strerror(code);
      return visit;
    }
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &visit.status);
    char* next = nullptr;
    curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &next);
    // A 3xx without a redirect target, such as 304, ends the walk as a normal result.
    if (visit.status < 300 || visit.status >= 400 || !next) return visit;
    url = next;
  }
  visit.failure = "too many redirects";
  return visit;
}

}  // namespace varmello::testing
