#pragma once
// Template expansion: every "{{name}}" whose name is in the map becomes its value. One scan of
// the template from left to right; an inserted value is never scanned again, so a value that
// itself holds "{{other}}" (an inbound message, say) stays as it is and cannot reach the
// placeholders after it. A name that is not in the map stays in the text as written.

#include <string>
#include <string_view>

#include "automation/variables.h"

namespace varmello::automation {

std::string expand_template(std::string_view text, const VariableMap& vars);

}  // namespace varmello::automation
