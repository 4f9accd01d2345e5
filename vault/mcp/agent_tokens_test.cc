/*
 * Checks the life of an agent token against a test vault: issuing, use, replacement, revocation
 * and the refusal of bad agent ids. Tokens are presented through agent_of, which calls
 * use_mcp_agent_token and therefore stamps the last use of a token that matches. The clock moves
 * only when a test advances it, so creation and use times can be compared exactly.
 */
#include "vault/mcp/agent_tokens.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "crypto/sha256.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class McpAgentTokensTest : public testing::VaultTest {
 protected:
  // A failed issue is recorded as a test failure and yields an empty token, so the calling test
  // runs on instead of stopping at value().
  static IssuedMcpAgentToken issue(VaultManager& vault, std::string_view agent) {
    auto issued = issue_mcp_agent_token(vault, agent);
    EXPECT_TRUE(issued) << issued.error();
    return issued.value_or(IssuedMcpAgentToken{});
  }
  static std::optional<std::string> agent_of(VaultManager& vault, std::string_view token) {
    auto used = use_mcp_agent_token(vault, token);
    EXPECT_TRUE(used) << used.error();
    // An error and an unmatched token both end as nullopt here, but the error has already failed
    // the test above.
    if (!used || !*used) return std::nullopt;
    return (*used)->agent_id;
  }
};

TEST_F(McpAgentTokensTest, IssuedTokenOpensAsItsAgentAndOnlyItsHashIsStored) {
  auto vault = open_vault();
  const auto issued = issue(vault, "agent_ro");
  EXPECT_TRUE(issued.token.starts_with("qmcp_")) << issued.token;
  EXPECT_EQ(issued.token.size(), 5u + 48u);
  EXPECT_TRUE(issued.record.id.starts_with("mat_")) << issued.record.id;
  EXPECT_EQ(issued.record.token_prefix, issued.token.substr(0, 11));
  EXPECT_EQ(issued.record.created_at_ms, testing::kStartMs);
  EXPECT_EQ(issued.record.last_used_at_ms, std::nullopt);
  EXPECT_EQ(issued.replaced, 0u);

  // The database holds the hash, never the token.
  EXPECT_EQ(query_text(vault, "SELECT token_sha256_hex FROM mcp_agent_tokens"),
            base::hex_encode(crypto::sha256(issued.token)));
  // The first 11 characters are stored on purpose as the shown prefix, so the search is for the
  // remaining 42 of the 53, across the row's text columns joined together.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM mcp_agent_tokens WHERE id || agent_id || "
                      "token_sha256_hex || token_prefix LIKE '%" +
                          issued.token.substr(11) + "%'"),
            0);

  // Moving the clock separates the use from the creation, so a last use of kStartMs + 5000 can
  // only come from this call.
  clock().advance(std::chrono::seconds(5));
  EXPECT_EQ(agent_of(vault, issued.token), "agent_ro");
  auto listed = list_mcp_agent_tokens(vault).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].last_used_at_ms, testing::kStartMs + 5000);
  EXPECT_EQ(listed[0].agent_id, "agent_ro");

  // The token survives a new open of the vault.
  vault = open_vault();
  EXPECT_EQ(agent_of(vault, issued.token), "agent_ro");
}

TEST_F(McpAgentTokensTest, TextsThatAreNotALiveTokenOpenNothing) {
  auto vault = open_vault();
  const auto issued = issue(vault, "a");
  std::string changed = issued.token;
  // Picks a last digit that is sure to differ. This text keeps the right prefix and length, so it
  // alone in the list gets past the form check and is refused by the hash lookup.
  changed.back() = changed.back() == '0' ? '1' : '0';
  for (const std::string& text :
       {std::string(), std::string("qmcp_"), changed, issued.token + "0", issued.token.substr(1),
        " " + issued.token, "QMCP_" + issued.token.substr(5), issued.record.token_prefix,
        base::hex_encode(crypto::sha256(issued.token))}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(agent_of(vault, text), std::nullopt);
  }
  // The last use is written only after a match, so none of the refused texts may have left a
  // stamp.
  EXPECT_EQ(list_mcp_agent_tokens(vault).value()[0].last_used_at_ms, std::nullopt);
}

TEST_F(McpAgentTokensTest, ANewTokenForAnAgentRevokesItsEarlierOneOnly) {
  auto vault = open_vault();
  const auto first = issue(vault, "claude");
  const auto other = issue(vault, "codex");
  // Without this step the two listed tokens would share a creation time, and their order would
  // rest on the row id instead of the time.
  clock().advance(std::chrono::seconds(1));
  const auto second = issue(vault, "claude");
  EXPECT_EQ(second.replaced, 1u);
  EXPECT_EQ(agent_of(vault, first.token), std::nullopt);
  EXPECT_EQ(agent_of(vault, second.token), "claude");
  EXPECT_EQ(agent_of(vault, other.token), "codex");
  auto listed = list_mcp_agent_tokens(vault).value();
  // The replaced token's row is deleted rather than marked, so two rows remain from three issues.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second.record.id);  // newest first
  EXPECT_EQ(listed[1].id, other.record.id);
}

TEST_F(McpAgentTokensTest, ARevokedTokenOpensNothing) {
  auto vault = open_vault();
  const auto issued = issue(vault, "agent_ro");
  auto revoked = revoke_mcp_agent_token(vault, issued.record.id).value();
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->agent_id, "agent_ro");
  EXPECT_EQ(agent_of(vault, issued.token), std::nullopt);
  EXPECT_TRUE(list_mcp_agent_tokens(vault).value().empty());
  // Revoking twice, or revoking an id that never existed, succeeds with no record instead of
  // failing.
  EXPECT_EQ(revoke_mcp_agent_token(vault, issued.record.id).value(), std::nullopt);
  EXPECT_EQ(revoke_mcp_agent_token(vault, "mat_none").value(), std::nullopt);
}

TEST_F(McpAgentTokensTest, AgentIdsThatNameNoAgentAreRefused) {
  auto vault = open_vault();
  // Inner spaces and multi-byte letters are allowed, and 128 bytes is exactly the limit.
  for (const std::string& id : {std::string("agent_ro"), std::string("Ügynök 1"),
                                std::string("mcp-agent"), std::string(128, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(issue_mcp_agent_token(vault, id)) << id;
  }
  // The inner newline passes the trim check and is caught by the control-character loop. The last
  // entry ends in a UTF-8 no-break space, whose bytes that loop lets through, so the trim has to
  // catch it.
  for (const std::string& id :
       {std::string(), std::string(" "), std::string(" a"), std::string("a\t"), std::string("a\nb"),
        std::string("a\x7f"), std::string(129, 'a'), std::string("\xff"),
        std::string("a\xc2\xa0")}) {
    SCOPED_TRACE(id);
    auto refused = issue_mcp_agent_token(vault, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid agent id");
  }
  // The four accepted ids are distinct, so none replaced another, and the refused ones added no
  // row.
  EXPECT_EQ(list_mcp_agent_tokens(vault).value().size(), 4u);
}

}  // namespace
}  // namespace varmello::vault
