#pragma once
// Labels shared by the anonymisation tables and the anonymisation pipeline that writes them.

#include <string_view>

namespace varmello::vault {

// The engine label of the built-in rule-based (deterministic) detector: the default of
// `anonim_items.engine_used`, and the label the pipeline writes when that detector did the work.
inline constexpr std::string_view kDeterministicEngineLabel = "rust_deterministic";

}  // namespace varmello::vault
