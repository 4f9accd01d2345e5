#pragma once
// The first-line and first-characters rules that derived titles share.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace varmello::vault::notes_internal {

// The text before the first line feed, without one carriage return right before it; the whole
// text when it has no line feed.
inline std::string_view first_line(std::string_view text) {
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return text;
  std::string_view line = text.substr(0, feed);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// At most the first `count` characters (Unicode scalar values) of UTF-8 `text`.
inline std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
    at += base::utf8_character_length(text, at);
  }
  return std::string(text.substr(0, at));
}

}  // namespace varmello::vault::notes_internal
