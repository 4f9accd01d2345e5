#pragma once
// Small text rules shared by the catalog and the drive registry.

#include <optional>
#include <string>
#include <string_view>

namespace varmello::vault {

// `text` with a-z turned into A-Z; every other byte unchanged.
std::string ascii_uppercase(std::string_view text);

// Absent, or empty after trimming Unicode white space.
bool is_blank(const std::optional<std::string>& text);
bool is_blank(std::string_view text);
inline bool is_blank(const std::string& text) { return is_blank(std::string_view(text)); }

}  // namespace varmello::vault
