#pragma once
// Whether an envelope's text field holds nothing but white space, which counts as not given.

#include <string_view>

#include "base/text.h"

namespace varmello::sign {

inline bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace varmello::sign
