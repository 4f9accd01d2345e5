#pragma once
// The variable map of one automation run: variable name (without braces) to text value.

#include <map>
#include <string>

namespace varmello::automation {

using VariableMap = std::map<std::string, std::string>;

}  // namespace varmello::automation
