// The governance file: missing files as empty, damaged ones set aside and refused, saving through
// the fixed temporary name, finding an agent's policy and reading decision words.

#include "mcp/governance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::mcp {
namespace {

// The tests that touch the disk use this fixture for its root() folder; those on policies and
// decision words work in memory and use plain TEST.
class GovernanceFileTest : public base::testing::SandboxedTest {};

TEST_F(GovernanceFileTest, MissingAndEmptyFilesReadAsEmpty) {
  EXPECT_TRUE(load_agent_governance(root()).value().policies.empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load. "{}" is a valid record because both lists may be left out.
  std::ofstream(root() / "agent-governance.json") << "{}";
  EXPECT_TRUE(load_agent_governance(root()).value().approvals.empty());
}

// The names beside the file that start with `prefix`.
std::vector<std::string> names_starting(const std::filesystem::path& dir, std::string_view prefix) {
  // Directory order is unspecified, so callers should rely on the count or on a single match, not
  // on positions.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    auto name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

TEST_F(GovernanceFileTest, ADamagedFileIsSetAsideAndRefusedUntilTheReviewSavesAgain) {
  const std::string damaged[] = {
      R"({"policies":[{"agent_id":"a"}]})",  // a required field missing
      "{\"policies\": [",                    // cut short
      "[1, 2]",                              // not the record
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // A folder per text, named by its hash, keeps the copy set aside in one round from being
    // counted or found in the next.
    auto dir = root() / std::to_string(std::hash<std::string>{}(text));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "agent-governance.json") << text;

    auto first = load_agent_governance(dir);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().to_string().find("agent-governance.json"), std::string::npos);
    // One copy with the same bytes and no file under the old name: the damaged file was moved,
    // neither duplicated nor rewritten.
    auto copies = names_starting(dir, "agent-governance.json.corrupt-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*base::read_file(dir / copies[0]), text);
    EXPECT_FALSE(std::filesystem::exists(dir / "agent-governance.json"));

    // The gates stay shut while the copy waits; the person's page reads the empty file.
    auto again = load_agent_governance(dir);
    // This refusal takes another path than the first: no file is left to parse, and the waiting
    // copy alone causes it, so the message must name that copy.
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().to_string().find(copies[0]), std::string::npos);
    auto review = review_agent_governance(dir).value();
    EXPECT_TRUE(review.file.policies.empty());
    ASSERT_TRUE(review.damaged_copy);
    EXPECT_EQ(review.damaged_copy->filename().string(), copies[0]);

    // The person's save ends the review.
    AgentGovernanceFile saved;
    saved.policies.push_back({.agent_id = "b", .agent_name = "B"});
    ASSERT_TRUE(save_agent_governance(dir, saved));
    // The saved file now exists, so the loader no longer looks for copies. The copy itself stays
    // in the folder, unchanged, as the last check shows.
    EXPECT_EQ(load_agent_governance(dir).value().policies.size(), 1u);
    EXPECT_FALSE(review_agent_governance(dir).value().damaged_copy);
    EXPECT_EQ(*base::read_file(dir / copies[0]), text);
  }
}

TEST_F(GovernanceFileTest, AReadFailureIsAnErrorAndLeavesTheFileInPlace) {
  // A folder in the file's place cannot be read as a file.
  std::filesystem::create_directories(root() / "agent-governance.json");
  // The folder passes the presence check and fails when read. That is no proof of damage, so both
  // readers return the error, and the review must not offer an empty file to save over it.
  EXPECT_FALSE(load_agent_governance(root()));
  EXPECT_FALSE(review_agent_governance(root()));
  EXPECT_TRUE(std::filesystem::is_directory(root() / "agent-governance.json"));
  EXPECT_TRUE(names_starting(root(), "agent-governance.json.corrupt-").empty());
}

TEST_F(GovernanceFileTest, SaveAndLoadRoundTrip) {
  AgentGovernanceFile file;
  file.policies.push_back({.agent_id = "codex", .agent_name = "Codex"});
  file.approvals.push_back(
      pending_approval("tok", "codex", "Codex", "quendrial_write_file", "local:///x", "s"));
  // Neither "new" nor "config" exists yet, so the save has to create both levels.
  auto dir = root() / "new" / "config";
  ASSERT_TRUE(save_agent_governance(dir, file));
  auto text = *base::read_file(dir / "agent-governance.json");
  // An undecided request writes its empty decision time as null instead of leaving the key out.
  EXPECT_NE(text.find("\"decided_at_ms\": null"), std::string::npos);
  auto loaded = load_agent_governance(dir).value();
  ASSERT_EQ(loaded.policies.size(), 1u);
  // The policy was built without naming this field, so its default of true must survive the
  // writing and the reading.
  EXPECT_TRUE(loaded.policies[0].require_human_approval);
  EXPECT_EQ(loaded.approvals[0].id, "apv_tok");
  EXPECT_EQ(loaded.approvals[0].status, "pending");
}

TEST(GovernancePolicy, FindsByTrimmedIdOrNameInAnyCase) {
  AgentGovernanceFile file;
  file.policies.push_back({.agent_id = "agent_1", .agent_name = "Claude Code"});
  // Comparing addresses shows that the result is the list's own element and not a copy.
  EXPECT_EQ(find_agent_policy(file, std::string(" agent_1 ")), &file.policies[0]);
  EXPECT_EQ(find_agent_policy(file, std::string("CLAUDE code")), &file.policies[0]);
  EXPECT_EQ(find_agent_policy(file, std::string("  ")), nullptr);
  EXPECT_EQ(find_agent_policy(file, std::nullopt), nullptr);
  // Ids are matched with their case, and the name "Claude Code" does not fit either, so a capital
  // letter alone is enough to find nothing.
  EXPECT_EQ(find_agent_policy(file, std::string("Agent_1")), nullptr);
}

TEST(GovernancePolicy, DecisionWords) {
  EXPECT_EQ(decision_status(" Approve "), "approved");
  EXPECT_EQ(decision_status("DENIED"), "rejected");
  EXPECT_EQ(decision_status("reject"), "rejected");
  // An unknown word is neither approval nor rejection, so the caller has to handle the empty
  // result.
  EXPECT_EQ(decision_status("yes"), std::nullopt);
  EXPECT_EQ(decision_status(""), std::nullopt);
}

}  // namespace
}  // namespace varmello::mcp
