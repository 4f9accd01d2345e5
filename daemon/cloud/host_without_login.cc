#include "daemon/cloud/host_without_login.h"

#include <algorithm>

namespace varmello::daemon {

std::string host_without_login(std::string host) {
  const auto scheme_end = host.find("://");
  const std::size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const std::size_t end = std::min(host.find_first_of("/\\?#", start), host.size());
  if (end == start) return host;
  const auto at = host.rfind('@', end - 1);
  if (at != std::string::npos && at >= start) host.erase(start, at + 1 - start);
  return host;
}

}  // namespace varmello::daemon
