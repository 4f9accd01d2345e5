#include "daemon/http/active_content.h"

#include <algorithm>
#include <array>
#include <string>

namespace varmello::daemon::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_active_content_type(std::string_view content_type) {
  std::string type = lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(0, 1);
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

void sandbox_active_content(Response& response) {
  auto type = response.header("content-type");
  if (!type || !is_active_content_type(*type)) return;
  response.set_header("content-security-policy", std::string(kSandboxPolicy));
  response.set_header("x-content-type-options", "nosniff");
}

}  // namespace varmello::daemon::http
