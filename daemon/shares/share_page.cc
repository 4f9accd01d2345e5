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
