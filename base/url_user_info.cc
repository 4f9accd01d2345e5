/*
 * Finds a login by position alone, without validating the URL.
 */
#include "base/url_user_info.h"

#include <algorithm>

namespace varmello::base {

std::optional<UrlUserInfo> url_user_info(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const std::size_t begin = scheme_end + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < begin) return std::nullopt;
  return UrlUserInfo{.begin = begin, .at = at};
}

}  // namespace varmello::base
