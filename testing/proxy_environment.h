#pragma once
// The proxy variables of the environment pointed at one proxy for a test's scope, and every one
// of them put back as it was afterwards (for tests that prove a call does not go through it).

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varmello::testing {

class ProxyEnvironment {
 public:
  // Sets http_proxy, HTTP_PROXY and all_proxy to `proxy`; unsets the https and no_proxy ones.
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy"}) {
      ::setenv(name, proxy.c_str(), 1);
    }
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace varmello::testing
