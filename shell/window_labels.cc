#include "shell/window_labels.h"

#include <boost/url/parse.hpp>

#include <cstdio>

#include "base/text.h"
#include "crypto/siphash.h"

namespace varmello::shell {

std::string web_window_label(std::string_view trimmed_url) {
  std::string bytes(trimmed_url);
  bytes.push_back(static_cast<char>(0xFF));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(crypto::siphash13_zero_key(bytes)));
  return "web-" + std::string(hex);
}

std::string note_window_title(std::string_view title) {
  std::string_view trimmed = base::trim_white_space(title);
  if (trimmed.empty()) return "Wendolary — Jegyzet";
  return std::string(trimmed) + " — Wendolary";
}

std::variant<WebPageTarget, std::string> web_page_target(std::string_view url,
                                                         std::string_view title) {
  std::string trimmed(base::trim_white_space(url));
  auto parsed = boost::urls::parse_absolute_uri(trimmed);
  if (!parsed) return "Érvénytelen URL: " + parsed.error().message();
  if (base::ascii_lowercase(parsed->scheme()) != "https") {
    return std::string("Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.");
  }
  WebPageTarget target;
  target.url = trimmed;
  target.label = web_window_label(trimmed);
  std::string_view trimmed_title = base::trim_white_space(title);
  if (!trimmed_title.empty()) {
    target.title = std::string(trimmed_title) + " — Skarvel";
  } else {
    std::string host = parsed->has_authority() ? std::string(parsed->encoded_host()) : "";
    target.title = "Skarvel — " + (host.empty() ? std::string("Web") : host);
  }
  return target;
}

}  // namespace varmello::shell
