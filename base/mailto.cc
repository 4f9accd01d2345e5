/*
 * Writes the link from left to right: the encoded addresses, then the subject and the body where
 * given, each encoded before it is appended.
 */
#include "base/mailto.h"

#include "base/url.h"

namespace varmello::base {

std::string mailto_url(std::span<const std::string> addresses,
                       std::optional<std::string_view> subject,
                       std::optional<std::string_view> body) {
  std::string url = "mailto:";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) url += ',';
    url += percent_encode(addresses[i], "@");
  }
  // Turns to '&' once a subject is written, so a body alone still follows '?'.
  char separator = '?';
  if (subject) {
    url.append(1, separator).append("subject=").append(percent_encode(*subject));
    separator = '&';
  }
  if (body) url.append(1, separator).append("body=").append(percent_encode(*body));
  return url;
}

}  // namespace varmello::base
