#include "mcp/token_agent.h"

#include <gtest/gtest.h>

namespace varmello::mcp {
namespace {

using nlohmann::json;

TEST(TokenAgent, ACallActsAsTheTokensAgentWhateverItLeavesOut) {
  struct Case {
    const char* name;
    json args;
    json bound;
  };
  const std::vector<Case> cases = {
      {"no agent",
       {{"uri", "/a"}},
       {{"uri", "/a"}, {"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"the same agent, with blanks",
       {{"agent_id", " agent_ro "}},
       {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"null", {{"agent_id", nullptr}}, {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"not text", {{"agent_id", 7}}, {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"blank", {{"agent_id", "  "}}, {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      // The display name an approval request shows is the token's agent.
      {"a name of its choosing",
       {{"agent_name", "Trusted helper"}},
       {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"arguments that are no object",
       json::array({1}),
       {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
      {"null arguments", json(), {{"agent_id", "agent_ro"}, {"agent_name", "agent_ro"}}},
  };
  for (const auto& [name, args, bound] : cases) {
    SCOPED_TRACE(name);
    auto result = bind_to_token_agent("quendrial_write_file", args, "agent_ro");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, bound);
  }
}

TEST(TokenAgent, ACallNamingAnotherAgentIsRefused) {
  for (const char* other : {"agent_rw", "AGENT_RO", "agent_ro2", "x agent_ro"}) {
    SCOPED_TRACE(other);
    auto refused = bind_to_token_agent("quendrial_write_file", {{"agent_id", other}, {"uri", "/a"}},
                                       "agent_ro");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
    EXPECT_EQ(refused.error().message(),
              "Ez a token a(z) 'agent_ro' agenté, '" + std::string(other) +
                  "' nevében nem használható. (This token belongs to agent 'agent_ro', not '" +
                  other + "'.)");
  }
  // A long name is cut where it is repeated.
  const std::string long_name(100'000, 'x');
  auto refused = bind_to_token_agent("quendrial_read_file", {{"agent_id", long_name}}, "a");
  ASSERT_FALSE(refused);
  EXPECT_LT(refused.error().message().size(), 400u);
  EXPECT_NE(refused.error().message().find(std::string(128, 'x') + "…'"), std::string::npos);
}

// The task hand-over names in "agent_id" the agent that is to work, not the caller.
TEST(TokenAgent, TheAssigneeOfATaskStaysAsNamed) {
  EXPECT_TRUE(names_assignee_in_agent_id("quendrial_assign_task_to_agent"));
  EXPECT_FALSE(names_assignee_in_agent_id("quendrial_write_file"));
  auto bound = bind_to_token_agent("quendrial_assign_task_to_agent",
                                   {{"agent_id", "agt_coder"}, {"prompt", "Go"}}, "agent_ro");
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(*bound,
            json({{"agent_id", "agt_coder"}, {"prompt", "Go"}, {"agent_name", "agent_ro"}}));
}

}  // namespace
}  // namespace varmello::mcp
