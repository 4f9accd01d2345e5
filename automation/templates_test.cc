#include "automation/templates.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& [text, vars, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expand_template(text, vars), expected);
  }
}

}  // namespace
}  // namespace varmello::automation
