// A model server on a public address, in a hosted network mode: the prompt leaves redacted
// (the server sees tokens, not the e-mail address), the guard's audit entry is written, and the
// answer comes back rehydrated; one on a private address gets the prompt as written, and only
// directly. The "public" server lives on a TEST-NET address (and the private one on a 10/8
// address) of a network namespace that main() moves this program into before any thread starts;
// without root or `ip` the test skips.

#include <gtest/gtest.h>

#include "agents/session_dispatch.h"
#include "testing/agent_model_server.h"
#include "testing/network_namespace.h"
#include "vault/agents/agents.h"
#include "vault/audit_chain.h"
#include "vault/vault_test_support.h"

namespace varmello::agents {
namespace {

std::unique_ptr<varmello::testing::NetworkNamespace>& program_namespace() {
  static std::unique_ptr<varmello::testing::NetworkNamespace> instance;
  return instance;
}
std::string& namespace_failure() {
  static std::string text;
  return text;
}

class PublicModelHostTest : public vault::testing::VaultTest {
 protected:
  void SetUp() override {
    if (!program_namespace()) GTEST_SKIP() << namespace_failure();
  }
};

TEST_F(PublicModelHostTest, APublicServerSeesTokensAndTheAnswerIsRehydrated) {
  vault::VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse").has_value());
  testing::FakeModelServer server("0.0.0.0:0", {.allowed_hosts = {"203.0.113.7"}});
  const std::string url = server.url("203.0.113.7");
  auto agent =
      vault::upsert_agent(vault, {.name = "Cloud", .provider = "ollama", .endpoint_url = url})
          .value();
  AgentWorkContext context{.vault = vault.clone(),
                           .egress_guard = testing::guard_in_mode("standard")};
  auto result = testing::run(dispatch_agent_session_core(
      context, {.agent_id = agent.id, .prompt = "Írj anna@pelda.hu címre"}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->session.status, "completed");

  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].find("anna@pelda.hu"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[0].find("[[QV:"), std::string::npos) << bodies[0];
  // The fake echoes the tokens; the session keeps the address itself.
  EXPECT_EQ(result->session.response_text, testing::fake_answer("Írj anna@pelda.hu címre"));

  auto audit =
      vault::list_audit_chain_filtered(vault, 10, "agent_ai_pii_redacted", std::nullopt).value();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].actor, "agent_guard");
  EXPECT_EQ(audit[0].target, "203.0.113.7");

  // The same server in the local-only mode is never reached.
  context.egress_guard = testing::guard_in_mode("local_only");
  auto blocked =
      testing::run(dispatch_agent_session_core(context, {.agent_id = agent.id, .prompt = "újra"}));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->session.status, "blocked");
  EXPECT_EQ(server.bodies().size(), 1u);
}

// A model server on a private host gets the prompt as written, so it may get it only directly:
// with a proxy in the environment (here on a public address) the prompt does not go through it,
// and the private server is reached at its own address.
TEST_F(PublicModelHostTest, AnUnredactedPromptNeverTravelsThroughAProxy) {
  vault::VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse").has_value());
  testing::FakeModelServer proxy("0.0.0.0:0", {.allowed_hosts = {"203.0.113.7", "10.77.0.9"}});
  testing::FakeModelServer server("0.0.0.0:0", {.allowed_hosts = {"10.77.0.9"}});
  ::setenv("http_proxy", proxy.url("203.0.113.7").c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto agent =
      vault::upsert_agent(
          vault, {.name = "Home", .provider = "ollama", .endpoint_url = server.url("10.77.0.9")})
          .value();
  AgentWorkContext context{.vault = vault.clone(),
                           .egress_guard = testing::guard_in_mode("standard")};
  auto result = testing::run(dispatch_agent_session_core(
      context, {.agent_id = agent.id, .prompt = "Írj anna@pelda.hu címre"}));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->session.status, "completed") << result->session.response_text;
  EXPECT_EQ(proxy.bodies(), std::vector<std::string>{});
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("anna@pelda.hu"), std::string::npos) << bodies[0];
}

}  // namespace
}  // namespace varmello::agents

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using varmello::testing::NetworkNamespace;
  if (auto reason = varmello::testing::network_namespace_unavailable()) {
    varmello::agents::namespace_failure() = *reason;
  } else if (auto made = NetworkNamespace::create({"203.0.113.7/32", "10.77.0.9/32"}); !made) {
    varmello::agents::namespace_failure() =
        "cannot set up a network namespace: " + made.error().to_string();
  } else if (auto entered = (*made)->enter_on_this_thread(); !entered) {
    varmello::agents::namespace_failure() =
        "cannot enter the namespace: " + entered.error().to_string();
  } else {
    varmello::agents::program_namespace() = std::move(*made);
  }
  int result = RUN_ALL_TESTS();
  varmello::agents::program_namespace().reset();
  return result;
}
