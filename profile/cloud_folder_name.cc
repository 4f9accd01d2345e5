#include "profile/cloud_folder_name.h"

namespace varmello::profile {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The byte length of the UTF-8 character at `at` (1 for a byte that starts none).
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string drive_cloud_folder_name(std::string_view name, std::string_view fallback) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const char c = name[at];
    if (is_ascii_alnum(c) || c == '_' || c == '-' || c == '.') {
      out.push_back(c);
      ++at;
    } else {
      out.push_back('_');
      at += character_length(name, at);
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return std::string(fallback);
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

}  // namespace varmello::profile
