#pragma once
// Where a URL carries a login: the user information "user:password@" between "scheme://" and
// the end of the authority (its first "/", "?" or "#"). Text that is not of that shape (no
// scheme, or no "@" in the authority) has none, so an e-mail address is never taken for one.
//
//   auto login = base::url_user_info("https://bob:pw@relay.example/x");
//   // login->begin == 8 (after "https://"), login->at == 14 (the "@")

#include <cstddef>
#include <optional>
#include <string_view>

namespace varmello::base {

struct UrlUserInfo {
  std::size_t begin = 0;  // the first character after "://"
  std::size_t at = 0;     // the "@" that ends the user information
};

std::optional<UrlUserInfo> url_user_info(std::string_view url);

}  // namespace varmello::base
