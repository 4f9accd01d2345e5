#include "daemon/shares/share_page.h"

#include <algorithm>

#include "daemon/http/active_content.h"

namespace varmello::daemon {
namespace {

bool is_header_safe(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x7e);
  });
}

}  // namespace

std::string share_misses_page(std::chrono::seconds wait) {
  const std::string seconds = std::to_string(wait.count());
  return "<html><body style='font-family:sans-serif;padding:40px'><h2>Erről a címről túl sok nem "
         "létező, lejárt vagy visszavont megosztási hivatkozást nyitottak meg. Próbáld újra " +
         seconds +
         " másodperc múlva. (Too many unknown, expired or revoked share links were opened from "
         "this address. Try again in " +
         seconds + " seconds.)</h2></body></html>";
}

void add_share_safety_headers(http::Response& response) {
  response.set_header("x-content-type-options", "nosniff");
  response.set_header("content-security-policy", std::string(kShareContentSecurityPolicy));
}

std::optional<std::string> share_disposition(std::string_view download_name, bool inline_wanted,
                                             std::string_view content_type) {
  const bool active =
      http::is_active_content_type(content_type) || http::has_active_extension(download_name);
  const bool show_inline = inline_wanted && !active;
  std::string value = std::string(show_inline ? "inline" : "attachment") + "; filename=\"" +
                      std::string(download_name) + "\"";
  if (is_header_safe(value)) return value;
  if (active) return std::string("attachment");
  return std::nullopt;
}

}  // namespace varmello::daemon
