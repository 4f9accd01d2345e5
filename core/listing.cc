/*
 * Turns a number of copies into a badge level; 3 and 40 both give green, through the default
 * branch.
 */
#include "core/listing.h"

namespace varmello::core {

RedundancyLevel redundancy_for_copy_count(std::uint32_t copy_count) {
  switch (copy_count) {
    case 0:
      return RedundancyLevel::unknown;
    case 1:
      return RedundancyLevel::red_one_copy;
    case 2:
      return RedundancyLevel::yellow_two_copies;
    default:
      return RedundancyLevel::green_three_plus;
  }
}

}  // namespace varmello::core
