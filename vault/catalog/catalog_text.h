#pragma once
// Small text rules shared by the catalog and the drive registry.

#include <optional>
#include <string>
#include <string_view>

namespace varmello::vault {

// Absent, or empty after trimming Unicode white space.
bool is_blank(const std::optional<std::string>& text);
bool is_blank(std::string_view text);
inline bool is_blank(const std::string& text) { return is_blank(std::string_view(text)); }

}  // namespace varmello::vault
