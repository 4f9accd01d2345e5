#include "automation/templates.h"

#include <algorithm>

namespace varmello::automation {

std::string expand_template(std::string_view text, const VariableMap& vars) {
  // No name longer than the map's longest can match: such a candidate is passed over without
  // building its text, so a long run of "{{" before one far "}}" costs one pass, not one pass
  // per brace.
  std::size_t longest = 0;
  for (const auto& [name, value] : vars) longest = std::max(longest, name.size());
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // The first "}}" at or after the last candidate's name: it stays the first for every later
  // "{{" whose name starts no further than it.
  std::size_t close = std::string_view::npos;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    if (close == std::string_view::npos || close < open + 2) close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::size_t length = close - open - 2;
    const auto found =
        length > longest ? vars.end() : vars.find(std::string(text.substr(open + 2, length)));
    if (found == vars.end()) {
      // Not a placeholder here: keep one brace and look again from the next character, so
      // that "{{{name}}}" keeps its outer braces around the value.
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(found->second);
    at = close + 2;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace varmello::automation
