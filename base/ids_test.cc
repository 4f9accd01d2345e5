/*
 * Matches generated identifiers against whole-string patterns, and collects 200 of both UUID forms
 * in sets, where a repeat would leave fewer than 200 entries.
 */
#include "base/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace varmello::base {
namespace {

TEST(Ids, UuidV4IsHyphenatedLowerCaseWithVersionAndVariant) {
  // The fixed 4 is the version digit; 8, 9, a and b are the digits whose top two bits are 10, the
  // variant.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, PrefixedIdIsPrefixAndUuidWithoutHyphens) {
  // The same digits without hyphens: 12 + 1 + 3 + 1 + 15 = 32 after the prefix.
  const std::regex simple("prj_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_prefixed_id("prj_");
    ASSERT_TRUE(std::regex_match(id, simple)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(new_prefixed_id("").size(), 32u);
}

TEST(Ids, RandomHexHasTheAskedLength) {
  const std::regex hex("[0-9a-f]*");
  // Includes the empty result and odd lengths, which end on half a byte.
  for (std::size_t length : {0u, 1u, 7u, 16u, 33u}) {
    SCOPED_TRACE(length);
    std::string text = random_hex(length);
    EXPECT_EQ(text.size(), length);
    EXPECT_TRUE(std::regex_match(text, hex)) << text;
  }
  EXPECT_NE(random_hex(32), random_hex(32));
}

}  // namespace
}  // namespace varmello::base
