#include "core/local_paths.h"

#include "base/text.h"
#include "core/vfs_uri.h"

namespace varmello::core {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_with_drive(std::string_view text) {
  return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

}  // namespace

std::optional<std::filesystem::path> parse_local_uri_path(std::string_view text) {
  // The system calls would end the path at a NUL byte and act on another file than the rest of
  // the text names, which is what a wall judges.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kPrefix = "local://";
  if (text.starts_with(kPrefix)) {
    std::string_view rest = text.substr(kPrefix.size());
    if (starts_with_drive(rest) || rest.starts_with('/')) return std::filesystem::path(rest);
    return std::filesystem::path("/" + std::string(rest));
  }
  if (text.starts_with('/')) return std::filesystem::path(text);
  return std::nullopt;
}

std::optional<std::string> clean_local_watch_path(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kPrefix = "file://";
  if (!trimmed.starts_with(kPrefix)) return std::string(trimmed);
  auto location = VfsUri::parse("local://" + std::string(trimmed.substr(kPrefix.size())));
  if (!location) return std::nullopt;
  auto path = location->as_local_path();
  if (!path) return std::nullopt;
  return path->string();
}

}  // namespace varmello::core
