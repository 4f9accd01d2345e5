/*
 * Builds the folder name in one pass and trims afterwards, so replaced characters at the ends go
 * as well.
 */
#include "profile/cloud_folder_name.h"

#include "base/text.h"

namespace varmello::profile {

std::string drive_cloud_folder_name(std::string_view name, std::string_view fallback) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const char c = name[at];
    if (base::is_ascii_alnum(c) || c == '_' || c == '-' || c == '.') {
      out.push_back(c);
      ++at;
    } else {
      out.push_back('_');
      // Moving on by one byte instead would turn the two bytes of "é" into two "_".
      at += base::utf8_character_length(name, at);
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return std::string(fallback);
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

}  // namespace varmello::profile
