#include "shell/shell_language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "base/page_language.h"

namespace varmello::shell {
namespace {

// The page language a tag or locale name names ("de", "de-AT", "hu_HU.UTF-8"), if any.
std::optional<std::string_view> page_language_of(std::string_view name) {
  std::string primary(name.substr(0, name.find_first_of("-_.@")));
  std::ranges::transform(primary, primary.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = std::ranges::find(base::kPageLanguages, primary);
  if (found == base::kPageLanguages.end()) return std::nullopt;
  return *found;
}

}  // namespace

std::string_view shell_language(std::optional<std::string_view> page_setting,
                                const std::function<const char*(const char*)>& environment) {
  if (page_setting) {
    if (auto language = page_language_of(*page_setting)) return *language;
  }
  // The variables in the order the C library reads them for messages; the first one set
  // decides, even when it names a language the shell is not written in.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = environment(variable);
    if (value == nullptr || *value == '\0') continue;
    return page_language_of(value).value_or(base::kPageLanguages.front());
  }
  return base::kPageLanguages.front();
}

}  // namespace varmello::shell
