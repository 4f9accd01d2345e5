#include "vault/cloud_connections/host_login.h"

#include <algorithm>

#include "base/encoding.h"

namespace varmello::vault {

HostLogin split_host_login(std::string_view host) {
  HostLogin split{.host = std::string(host), .name = {}, .password = {}};
  const auto scheme_end = host.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t end = std::min(host.find_first_of("/\\?#", start), host.size());
  if (end == start) return split;
  const auto at = host.rfind('@', end - 1);
  if (at == std::string_view::npos || at < start) return split;
  const std::string_view login = host.substr(start, at - start);
  const auto colon = login.find(':');
  split.name = base::percent_decode(login.substr(0, colon));
  if (colon != std::string_view::npos)
    split.password = base::percent_decode(login.substr(colon + 1));
  split.host = std::string(host.substr(0, start)) + std::string(host.substr(at + 1));
  return split;
}

}  // namespace varmello::vault
