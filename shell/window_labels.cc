#include "shell/window_labels.h"

#include <cstdio>

#include "base/text.h"
#include "base/url.h"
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
  // Read as the web view will read it (scheme and host in lower case, the default port dropped,
  // "." and ".." resolved), so the title shows the host the page is really from.
  auto parsed = base::parse_url(trimmed);
  if (!parsed) return "Érvénytelen URL: " + parsed.error().message();
  if (parsed->scheme() != "https") {
    return std::string("Csak biztonságos HTTPS weboldalak nyithatók meg a Skarvel ablakban.");
  }
  WebPageTarget target;
  target.url = parsed->text();
  // The label follows the text as given, so one address typed two ways is two windows.
  target.label = web_window_label(trimmed);
  std::string_view trimmed_title = base::trim_white_space(title);
  if (!trimmed_title.empty()) {
    target.title = std::string(trimmed_title) + " — Skarvel";
  } else {
    const std::string& host = parsed->host();
    target.title = "Skarvel — " + (host.empty() ? std::string("Web") : host);
  }
  return target;
}

}  // namespace varmello::shell
