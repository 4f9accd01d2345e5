#pragma once
// The number of registered confidential-compute workers (`confidential_enclaves`), which the
// compliance report states.

#include <cstdint>

#include "base/result.h"

namespace varmello::vault {

class VaultManager;

base::Result<std::uint64_t> count_confidential_enclaves(VaultManager& vault);

}  // namespace varmello::vault
