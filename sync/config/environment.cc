/*
 * Builds environments over one lookup function, backed by the process or by a map, and narrows
 * what it returns in steps: non_blank builds on text, which builds on the lookup.
 */
#include "sync/config/environment.h"

#include <cstdlib>

#include "base/text.h"

namespace varmello::sync {

const Environment& Environment::process() {
  static const Environment environment([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    // A variable set to an empty string passes this test and gives an empty text, not nothing.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
  return environment;
}

Environment Environment::from_map(std::map<std::string, std::string> variables) {
  return Environment(
      [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      });
}

std::optional<std::string> Environment::text(const std::string& name) const {
  std::optional<std::string> value = lookup_(name);
  if (!value || !base::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> Environment::non_blank(const std::string& name) const {
  std::optional<std::string> value = text(name);
  // Trimming serves the test only: " a " comes back with its spaces.
  if (!value || base::trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

}  // namespace varmello::sync
