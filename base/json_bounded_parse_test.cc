#include "base/json_bounded_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace varmello::base::json {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonBoundedParse, NestingPastTheReadersLimitReadsAsNotJson) {
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {nested(kMaxTreeNesting), true},
      {nested(kMaxTreeNesting + 1), false},
      {"{\"a\":" + nested(kMaxTreeNesting - 1) + "}", true},
      {"{\"a\":" + nested(kMaxTreeNesting) + "}", false},
      {nested(1'000'000), false},  // the two-megabyte frame that ran the stack out
      // Brackets inside strings, escaped quotes among them, are text, not nesting.
      {"[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", true},
      {"[\"\\\\\"," + nested(kMaxTreeNesting) + "]", false},
      // Closers without openers never lower the count below zero.
      {"]]]]" + nested(kMaxTreeNesting + 1), false},
      {"", false},
      {"[1,", false},
      {std::string(10, '['), false},  // truncated
      {"{\"id\":7,\"params\":{\"x\":[1,{\"y\":null}]}}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const nlohmann::json tree = parse_bounded_tree(c.text);
    EXPECT_EQ(!tree.is_discarded(), c.parses);
    const auto ordered = parse_bounded_tree<nlohmann::ordered_json>(c.text);
    EXPECT_EQ(!ordered.is_discarded(), c.parses);
    if (c.parses) {
      EXPECT_EQ(tree.dump(), nlohmann::json::parse(c.text).dump());
    }
  }
}

}  // namespace
}  // namespace varmello::base::json
