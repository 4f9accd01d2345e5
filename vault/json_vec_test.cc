/*
 * Checks that a column text reads either as a complete list or as an empty one, for plain strings
 * and for records.
 */
#include "vault/json_vec.h"

#include <gtest/gtest.h>

namespace varmello::vault {
namespace {

struct Step {
  std::string id;
  int order = 0;
};
VARMELLO_RECORD(Step, JREQ(id), JDEF(order));

TEST(JsonVecTest, AnythingButAFittingArrayIsEmpty) {
  // In the last text "a" would fit, yet the number after it empties the whole list.
  for (std::string_view text : {"[]", "", "null", "{}", "[1", "[\"a\"] x", "\"a\"", "[\"a\", 2]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(json_vec<std::string>(text).empty());
  }
  EXPECT_EQ(json_vec<std::string>(R"( ["a", "b"] )"), (std::vector<std::string>{"a", "b"}));
}

TEST(JsonVecTest, RecordElementsMustAllFit) {
  const auto steps = json_vec<Step>(R"([{"id": "s1", "order": 2}, {"id": "s2"}])");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].id, "s2");
  EXPECT_EQ(steps[1].order, 0);
  // The second element lacks the required id, so the valid first one is dropped too.
  EXPECT_TRUE(json_vec<Step>(R"([{"id": "s1"}, {"order": 3}])").empty());
}

}  // namespace
}  // namespace varmello::vault
