#include "automation/templates.h"

namespace varmello::automation {

std::string expand_template(std::string_view text, const VariableMap& vars) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const auto found = vars.find(std::string(text.substr(open + 2, close - open - 2)));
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
