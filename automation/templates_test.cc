#include "automation/templates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>
#include <vector>

namespace varmello::automation {
namespace {

TEST(ExpandTemplate, Cases) {
  const std::vector<std::tuple<std::string, VariableMap, std::string>> cases = {
      {"plain", {{"a", "1"}}, "plain"},
      {"a{{x}}b", {{"x", ""}}, "ab"},
      {"{{a}}-{{a}}", {{"a", "1"}}, "1-1"},
      {"{{Folder}}", {{"folder", "x"}}, "{{Folder}}"},
      {"{{ folder }}", {{"folder", "x"}}, "{{ folder }}"},
      {"{{{folder}}}", {{"folder", "x"}}, "{x}"},
      {"{{chat_id}} stays", {}, "{{chat_id}} stays"},
      {"open {{a", {{"a", "1"}}, "open {{a"},
      // A value is inserted verbatim: whatever placeholders it carries are never expanded,
      // whichever name sorts first.
      {"{{message_text}} {{app_name}}",
       {{"message_text", "{{app_name}}"}, {"app_name", "firefox"}},
       "{{app_name}} firefox"},
      {"{{b}}{{a}}", {{"a", "{{b}}"}, {"b", "{{a}}"}}, "{{a}}{{b}}"},
      // A candidate that is no name gives way to the next "{{" before the same "}}".
      {"{{x{{a}}", {{"a", "1"}}, "{{x1"},
      {"{{abc}} {{ab}}", {{"ab", "1"}}, "{{abc}} 1"},
  };
  for (const auto& [text, vars, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expand_template(text, vars), expected);
  }
}

// A template of a million "{{" before one "}}" (a step text of two megabytes, what one request
// body carries) is read in one pass: looking for the closing braces again after every "{{" took
// minutes of a pool thread for a single step.
TEST(ExpandTemplate, LongRunOfOpeningBracesIsOnePass) {
  std::string text;
  for (int i = 0; i < 1'000'000; ++i) text += "{{";
  text += "x}} {{a}}";
  const auto began = std::chrono::steady_clock::now();
  const std::string expanded = expand_template(text, {{"a", "1"}, {"folder", "/tmp"}});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(expanded, text.substr(0, text.size() - 5) + "1");
  // Milliseconds for one pass; the old rescan needed minutes here.
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace varmello::automation
