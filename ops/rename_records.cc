/*
 * Supplies the mask that a new MultiRenameRequest starts with.
 */
#include "ops/rename_records.h"

namespace varmello::ops {

std::string default_mask() { return "[N].[E]"; }

}  // namespace varmello::ops
