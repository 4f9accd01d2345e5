#include "daemon/shares/share_page.h"

#include <algorithm>
#include <array>

namespace varmello::daemon {
namespace {

bool is_header_safe(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x7e);
  });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void add_share_safety_headers(http::Response& response) {
  response.set_header("x-content-type-options", "nosniff");
  response.set_header("content-security-policy", std::string(kShareContentSecurityPolicy));
}

bool is_active_content_type(std::string_view content_type) {
  std::string type = lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  constexpr std::array<std::string_view, 8> kActive = {
      "text/html",       "application/xhtml+xml",  "image/svg+xml",          "text/xml",
      "application/xml", "application/javascript", "application/ecmascript", "text/javascript"};
  if (std::ranges::find(kActive, type) != kActive.end()) return true;
  return type.ends_with("+xml") || type.ends_with("/ecmascript") || type.ends_with("javascript");
}

bool has_active_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = lower(name.substr(dot + 1));
  constexpr std::array<std::string_view, 10> kActive = {"html", "htm", "xhtml", "shtml", "svg",
                                                        "svgz", "xml", "xsl",   "js",    "mjs"};
  return std::ranges::find(kActive, extension) != kActive.end();
}

std::optional<std::string> share_disposition(std::string_view download_name, bool inline_wanted,
                                             std::string_view content_type) {
  const bool active = is_active_content_type(content_type) || has_active_extension(download_name);
  const bool show_inline = inline_wanted && !active;
  std::string value = std::string(show_inline ? "inline" : "attachment") + "; filename=\"" +
                      std::string(download_name) + "\"";
  if (is_header_safe(value)) return value;
  if (active) return std::string("attachment");
  return std::nullopt;
}

}  // namespace varmello::daemon
