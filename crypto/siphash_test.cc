#include "crypto/siphash.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace varmello::crypto {
namespace {

// Values CPython gives for hash(bytes) with PYTHONHASHSEED=0, which is SipHash-1-3 with the
// zero key: an independent implementation, and inputs on each side of the 8-byte block edge.
TEST(SipHash13Test, MatchesAnIndependentImplementation) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"a", 4644417185603328019ULL},
      {"abc", 13851880170939887858ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"abcdefghijklmnopq", 7044894726457044172ULL},
      {"hello world", 12804282289674824842ULL},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(siphash13_zero_key(input), expected);
  }
}

TEST(SipHash13Test, EmptyInputIsStableAndBytesMatter) {
  EXPECT_EQ(siphash13_zero_key(""), siphash13_zero_key(std::string_view()));
  EXPECT_NE(siphash13_zero_key("a"), siphash13_zero_key("b"));
  EXPECT_NE(siphash13_zero_key(std::string(8, '\0')), siphash13_zero_key(std::string(9, '\0')));
}

}  // namespace
}  // namespace varmello::crypto
