// The governance file: loading broken files as empty, saving through the fixed temporary name,
// finding an agent's policy and reading decision words.

#include "mcp/governance.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::mcp {
namespace {

class GovernanceFileTest : public base::testing::SandboxedTest {};

TEST_F(GovernanceFileTest, MissingBrokenAndEmptyFilesReadAsEmpty) {
  EXPECT_TRUE(load_agent_governance(root()).policies.empty());
  std::ofstream(root() / "agent-governance.json") << "{}";
  EXPECT_TRUE(load_agent_governance(root()).approvals.empty());
  std::ofstream(root() / "agent-governance.json") << R"({"policies":[{"agent_id":"a"}]})";
  EXPECT_TRUE(load_agent_governance(root()).policies.empty());
}

TEST_F(GovernanceFileTest, SaveAndLoadRoundTrip) {
  AgentGovernanceFile file;
  file.policies.push_back({.agent_id = "codex", .agent_name = "Codex"});
  file.approvals.push_back(
      pending_approval("tok", "codex", "Codex", "quendrial_write_file", "local:///x", "s"));
  auto dir = root() / "new" / "config";
  ASSERT_TRUE(save_agent_governance(dir, file));
  auto text = *base::read_file(dir / "agent-governance.json");
  EXPECT_NE(text.find("\"decided_at_ms\": null"), std::string::npos);
  auto loaded = load_agent_governance(dir);
  ASSERT_EQ(loaded.policies.size(), 1u);
  EXPECT_TRUE(loaded.policies[0].require_human_approval);
  EXPECT_EQ(loaded.approvals[0].id, "apv_tok");
  EXPECT_EQ(loaded.approvals[0].status, "pending");
}

TEST(GovernancePolicy, FindsByTrimmedIdOrNameInAnyCase) {
  AgentGovernanceFile file;
  file.policies.push_back({.agent_id = "agent_1", .agent_name = "Claude Code"});
  EXPECT_EQ(find_agent_policy(file, std::string(" agent_1 ")), &file.policies[0]);
  EXPECT_EQ(find_agent_policy(file, std::string("CLAUDE code")), &file.policies[0]);
  EXPECT_EQ(find_agent_policy(file, std::string("  ")), nullptr);
  EXPECT_EQ(find_agent_policy(file, std::nullopt), nullptr);
  EXPECT_EQ(find_agent_policy(file, std::string("Agent_1")), nullptr);
}

TEST(GovernancePolicy, DecisionWords) {
  EXPECT_EQ(decision_status(" Approve "), "approved");
  EXPECT_EQ(decision_status("DENIED"), "rejected");
  EXPECT_EQ(decision_status("reject"), "rejected");
  EXPECT_EQ(decision_status("yes"), std::nullopt);
  EXPECT_EQ(decision_status(""), std::nullopt);
}

}  // namespace
}  // namespace varmello::mcp
