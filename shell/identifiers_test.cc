/*
 * Runs tables of inputs through the identifier filter and the tab rule.
 */
#include "shell/identifiers.h"

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

TEST(SanitizePassAppId, KeepsAsciiLettersDigitsDashAndUnderscoreInOrder) {
  // Filtering goes byte by byte: each accented letter of "árvíz" is two bytes outside ASCII, so
  // "rvz" is left.
  const std::pair<std::string, std::string> cases[] = {
      {"dri ves.9", "drives9"}, {"Brindlet", "Brindlet"}, {"a-b_c", "a-b_c"},
      {"../../etc", "etc"},     {"árvíz", "rvz"},         {"ÁÉ .", ""},
      {"  spaced  ", "spaced"}, {"x/y\\z", "xyz"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(sanitize_pass_app_id(input), expected);
  }
}

TEST(SanitizeTab, AcceptsTheThreeTabsTrimmedElseChat) {
  // Trimming comes before the comparison, which minds case: "  rooms " matches, "Rooms" does not.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "chat"}, {"  rooms ", "rooms"}, {"pellinor", "pellinor"},
      {"Rooms", "chat"},      {"settings", "chat"},  {"", "chat"},
  };
  for (const auto& [input, expected] : cases) {
    // The label tells a missing tab from an empty one in a failure's trace.
    SCOPED_TRACE(input.value_or("<none>"));
    EXPECT_EQ(sanitize_tab(input), expected);
  }
}

}  // namespace
}  // namespace varmello::shell
