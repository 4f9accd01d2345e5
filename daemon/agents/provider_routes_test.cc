// The cloud model-provider connection through the service's route table: presets chosen by the
// provider key, the key note and the vault secret, and OpenRouter's free model list from a
// loopback stand-in (OpenRouter itself cannot be reached here), which passes the egress guard.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "agents/cloud_providers.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_test_support.h"
#include "testing/agent_model_server.h"
#include "vault/secret_store.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::json_of;

// A stand-in of OpenRouter's model list: 40 free ids between paid ones.
daemon::http::RequestHandler openrouter_models() {
  // The lambda captures nothing, so each request builds its own list and no state is carried from
  // one call to the next.
  return [](daemon::http::Request& request) -> boost::asio::awaitable<daemon::http::Response> {
    // The path must match exactly. The test that sets the first address ends it with "/", so a
    // client that joined the parts blindly would ask for "//api/v1/models" and get the 404.
    if (request.path() != "/api/v1/models")
      co_return daemon::http::json_text_response(R"({"error":"no"})", 404);
    json data = json::array();
    // Each round adds a paid id, a free id and an entry without an id, 120 entries in all. Forty
    // free ids are more than the 25 the route may answer, so the cut shows, and the nameless
    // entries check that a missing id is skipped.
    for (int i = 0; i < 40; ++i) {
      data.push_back({{"id", "paid/model-" + std::to_string(i)}});
      data.push_back({{"id", "vendor/model-" + std::to_string(i) + ":free"}});
      data.push_back({{"name", "no id"}});
    }
    co_return daemon::http::json_text_response(json{{"data", data}}.dump());
  };
}

class ProviderRoutesTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole test process, so an address left set here would send a
  // later test's lookup to a server that is gone.
  void TearDown() override { ::unsetenv("QUENDRIAL_OPENROUTER_URL"); }
  // Posts a connect request and returns the parsed answer. The checks are not fatal, so a failing
  // case still reports its other differences.
  json connect(const json& body) {
    auto response = api_.post("/api/agents/providers/connect", body);
    EXPECT_EQ(response.status, 200u) << response.body;
    // Run on each answer, this covers both keys the tests use, since "sk-secret-2" starts with the
    // same text.
    EXPECT_EQ(response.body.find("sk-secret"), std::string::npos);
    return json_of(response);
  }
  // Declared before the harness because the harness is built from its path; members are destroyed
  // in reverse, so the directory outlives the harness.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(ProviderRoutesTest, TheProviderKeyChoosesThePresetAndIsStoredTrimmedAndSmall) {
  struct Case {
    std::string provider, agent_id, stored_provider;
  };
  // The key is trimmed and lower-cased before it is matched and stored: " GROQ_Free " becomes
  // "groq_free". Several keys may lead to one preset, yet the agent keeps the key that was sent,
  // so "fal" and "FAL_AI" share agt_fal_ai but store "fal" and "fal_ai". An empty key takes the
  // Hugging Face preset and stays empty.
  for (const Case& c : {Case{" GROQ_Free ", "agt_groq_free", "groq_free"},
                        Case{"huggingface", "agt_huggingface_free", "huggingface"},
                        Case{"HuggingFace", "agt_huggingface_free", "huggingface"},
                        Case{"", "agt_huggingface_free", ""},
                        Case{"fal", "agt_fal_ai", "fal"},
                        Case{"FAL_AI", "agt_fal_ai", "fal_ai"},
                        Case{"gemini_free", "agt_gemini_free", "gemini_free"}}) {
    SCOPED_TRACE(c.provider);
    auto answer = connect({{"provider", c.provider}});
    EXPECT_EQ(answer["agent"]["id"], c.agent_id);
    EXPECT_EQ(answer["agent"]["provider"], c.stored_provider);
    EXPECT_EQ(answer["agent"]["status"], "online");
    EXPECT_EQ(answer["agent"]["capabilities"], json({"chat", "free-tier", "vault-secret"}));
    // No model was asked for, so the preset's first model is taken.
    EXPECT_EQ(answer["agent"]["model_name"], answer["available_models"][0]);
  }
  // A model sent by the caller is trimmed and wins over the preset, even though it is not among
  // the two models listed as available.
  auto groq = connect({{"provider", "groq_free"}, {"model_name", " custom-model "}});
  EXPECT_EQ(groq["agent"]["model_name"], "custom-model");
  EXPECT_EQ(groq["agent"]["endpoint_url"], "https://api.groq.com/openai/v1");
  EXPECT_EQ(groq["available_models"], json({"llama-3.3-70b-versatile", "qwen-2.5-32b"}));
  // One agent per preset: connecting again replaced the Groq and Fal.ai agents.
  auto listed = json_of(api_.get("/api/agents"));
  int fal = 0;
  // Each comparison adds 0 or 1. The table connected this preset twice under two spellings, so a
  // count of 2 would mean that the second connect added an agent instead of replacing the first.
  for (const auto& agent : listed) fal += agent["id"] == "agt_fal_ai";
  EXPECT_EQ(fal, 1);
  // A missing provider is an error, unlike the empty string in the table above.
  auto refused = api_.post("/api/agents/providers/connect", {{"model_name", "x"}});
  EXPECT_GE(refused.status, 400u);
}

TEST_F(ProviderRoutesTest, AKeyIsKeptOnlyInAnOpenVaultAndNeverAnswered) {
  // The vault has not been opened yet. The connection itself still succeeds with status 200; just
  // the key is not stored, and the notes say so.
  auto locked = connect({{"provider", "groq_free"}, {"api_key", " sk-secret "}});
  EXPECT_FALSE(locked["vault_saved"]);
  EXPECT_EQ(locked["vault_note"], "A kulcs tárolásához nyisd fel a Vaultot.");
  EXPECT_EQ(locked["agent"]["notes"],
            "A kulcs tárolásához nyisd fel a Vaultot.. | Quendrial Cloud Vault szinkron "
            "kompatibilis");
  EXPECT_EQ(connect({{"provider", "groq_free"}})["vault_note"],
            "Vault zárolva — kulcs nélkül / ingyenes csatornával bekötve");

  // The steps below need an open vault, so a failure here ends the test.
  ASSERT_TRUE(api_.state().vault.init("correct horse"));
  // The sync flag alone makes the answer report readiness, with no key sent or saved; the later
  // connects leave the flag out and get false.
  auto free = connect({{"provider", "groq_free"}, {"sync_vault_to_vurad", true}});
  EXPECT_FALSE(free["vault_saved"]);
  EXPECT_TRUE(free["quendrial_vurad_sync_ready"]);
  EXPECT_EQ(free["vault_note"], "Ingyenes / kulcs nélküli mód vagy meglévő Vault kulcs");

  auto first = connect({{"provider", "groq_free"}, {"api_key", " sk-secret "}});
  auto second = connect({{"provider", "groq_free"}, {"api_key", "sk-secret-2"}});
  EXPECT_TRUE(first["vault_saved"]);
  EXPECT_FALSE(first["quendrial_vurad_sync_ready"]);
  auto secrets = vault::list_secrets(api_.state().vault);
  ASSERT_TRUE(secrets);
  // Two connects of one preset keep one agent but two secrets: a new key is added beside the
  // earlier one rather than replacing it.
  ASSERT_EQ(secrets->size(), 2u);
  for (const auto& secret : *secrets) {
    EXPECT_EQ(secret.name, "Thaddrien · Groq Free Tier (Ultra-Fast)");
    EXPECT_EQ(secret.kind, "groq_free");
  }
  const std::string note = second["vault_note"];
  EXPECT_TRUE(note.starts_with("Kulcs mentve a Vaultba (")) << note;
  // The order of the listed secrets is not assumed, so the note may name either id.
  EXPECT_TRUE(note == "Kulcs mentve a Vaultba (" + (*secrets)[0].id + ")" ||
              note == "Kulcs mentve a Vaultba (" + (*secrets)[1].id + ")");
  // A secret that cannot be read enters the set as an empty string, which makes the comparison
  // fail instead of passing unnoticed. The expected "sk-secret" also shows that the spaces around
  // the first key were dropped.
  std::set<std::string> kept;
  for (const auto& secret : *secrets)
    kept.insert(vault::get_secret_plaintext(api_.state().vault, secret.id).value_or(""));
  EXPECT_EQ(kept, (std::set<std::string>{"sk-secret", "sk-secret-2"}));
}

TEST_F(ProviderRoutesTest, OpenRouterAnswersTheFirst25FreeModelsOfItsLiveList) {
  varmello::testing::LoopbackServer openrouter(openrouter_models());
  ::setenv("QUENDRIAL_OPENROUTER_URL",
           ("http://127.0.0.1:" + std::to_string(openrouter.port()) + "/").c_str(), 1);
  api_.state().egress_guard = agents::testing::guard_in_mode("local_only");
  auto answer = connect({{"provider", "OpenRouter"}});
  // Fatal, because index 24 is read below. Its value "vendor/model-24:free" shows that paid
  // entries and those without an id use up none of the 25 places.
  ASSERT_EQ(answer["available_models"].size(), 25u);
  EXPECT_EQ(answer["available_models"][0], "vendor/model-0:free");
  EXPECT_EQ(answer["available_models"][24], "vendor/model-24:free");
  // The live list fills the available models but does not choose the agent's model, which stays
  // the preset's default.
  EXPECT_EQ(answer["agent"]["model_name"], "meta-llama/llama-3.3-70b-instruct:free");

  // Unreachable: the preset's five models.
  ::setenv("QUENDRIAL_OPENROUTER_URL",
           ("http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port()))
               .c_str(),
           1);
  auto offline = connect({{"provider", "openrouter"}});
  EXPECT_EQ(offline["available_models"].size(), 5u);
  EXPECT_EQ(offline["available_models"][0], "meta-llama/llama-3.3-70b-instruct:free");
}

TEST_F(ProviderRoutesTest, LocalOnlyModeRefusesOpenRoutersPublicHost) {
  const agents::FreeModelOptions local_only{.egress_guard =
                                                agents::testing::guard_in_mode("local_only")};
  auto refused = agents::testing::run(
      agents::fetch_openrouter_free_models(std::string(agents::kOpenRouterBase), local_only));
  // The refused flag tells a guard's refusal from a request that was sent and failed, which an
  // empty model list alone could not.
  EXPECT_TRUE(refused.refused);
  EXPECT_TRUE(refused.models.empty());
  auto test_net =
      agents::testing::run(agents::fetch_openrouter_free_models("http://203.0.113.7:9", local_only));
  EXPECT_TRUE(test_net.refused);
  // The route then answers the preset list.
  api_.state().egress_guard = local_only.egress_guard;
  // A refusal does not fail the connect: the helper still expects status 200.
  auto answer = connect({{"provider", "openrouter"}});
  EXPECT_EQ(answer["available_models"].size(), 5u);
}

}  // namespace
}  // namespace varmello::daemon
