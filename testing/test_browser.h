#pragma once
// For tests: a "browser" that follows redirects and keeps cookies (libcurl), to drive a
// sign-in from the authorization URL to the loopback "/callback".

#include <functional>
#include <optional>
#include <string>

namespace varmello::testing {

struct BrowserVisit {
  long status = 0;
  std::string final_url;
  std::string body;
  // Set when the walk stopped before a URL the caller asked to stop at (not fetched).
  std::optional<std::string> stopped_at;
  std::string failure;  // a transport failure, "" otherwise
};

class TestBrowser {
 public:
  TestBrowser();
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  // GETs `url` and follows every redirect (at most 30 hops); `stop_before` may end the walk
  // before fetching a URL it returns true for.
  BrowserVisit visit(const std::string& url,
                     std::function<bool(const std::string&)> stop_before = nullptr);

 private:
  void* handle_;
};

}  // namespace varmello::testing
