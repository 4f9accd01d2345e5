#pragma once
// How the sync settings library reads environment variables. Every function that consults the
// environment takes an Environment, so that tests pass a map instead of changing the process
// environment (which other threads read at the same time).

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace varmello::sync {

class Environment {
 public:
  // Returns the bytes of a variable, or nothing when it is not set.
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}

  // The environment of this process.
  static const Environment& process();
  // A fixed set of variables; every other name is unset.
  static Environment from_map(std::map<std::string, std::string> variables);

  // The value of a set variable, whatever its bytes.
  std::optional<std::string> raw(const std::string& name) const { return lookup_(name); }
  // The value of a variable that is set to valid UTF-8 text (possibly empty), unchanged.
  std::optional<std::string> text(const std::string& name) const;
  // The value of a variable that is set to valid text that is not empty or all white space,
  // unchanged (not trimmed).
  std::optional<std::string> non_blank(const std::string& name) const;

 private:
  Lookup lookup_;
};

}  // namespace varmello::sync
