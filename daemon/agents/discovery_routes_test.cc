// Discovery and the machine scan over a fixture home folder (Ollama, Hugging Face hub and LM
// Studio model stores, agent homes with their JSON configurations, a project with an AGENTS.md)
// and a fake PATH, with a loopback Ollama server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_test_support.h"
#include "testing/agent_model_server.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::json_of;

// Every test drives the real routes through the harness and judges the JSON that comes back. SetUp
// lays out a home folder and a command folder under a temporary directory, then points HOME and
// PATH at them, so that the handlers find these files and not those of the machine. The fake model
// server plays a running Ollama, while addresses on a closed port play servers that are offline.
// Several fixture files exist only to prove that they are left out of the answer.
class DiscoveryRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = config_.path() / "home";
    bin_ = config_.path() / "bin";
    // The folder and file name give the model "mistral:7b". It is only on disk and not in the fake
    // server's list, which lets the tests tell the two sources apart.
    write(home_ / ".ollama/models/manifests/registry.ollama.ai/library/mistral/7b", "{}");
    // The blob holds five bytes, which the scan test expects back as size_bytes 5. The folder name
    // stands for the model "mlx-community/Llama-3-8B-4bit".
    write(home_ / ".cache/huggingface/hub/models--mlx-community--Llama-3-8B-4bit/blobs/b1",
          "12345");
    // A dataset in the same hub folder, which must not be reported as a model.
    write(home_ / ".cache/huggingface/hub/datasets--x--y/file", "1");
    write(home_ / ".lmstudio/models/lmstudio-community/phi/phi-3.gguf", "gguf");
    // The servers are written with "github" first, while the scan test expects them in name order.
    write(home_ / ".claude/settings.json",
          R"({"mcpServers":{"github":{},"filesystem":{}},"theme":"dark"})");
    write(home_ / ".claude/skills/review/SKILL.md", "# skill");
    write(home_ / "Projects/site/AGENTS.md", "# agents");
    write(home_ / "Projects/site/node_modules/pkg/AGENTS.md", "# hidden");
    write(bin_ / "codex", "#!/bin/sh\n");
    // Makes LM Studio count as installed apart from its model files, so it is still found once
    // those are removed.
    write(home_ / ".local/share/applications/lm-studio.desktop", "[Desktop Entry]\n");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("PATH", bin_.c_str(), 1);
    ::unsetenv("HF_HOME");
    ::unsetenv("OLLAMA_MODELS");
    // Differs from the fallback port 47832, so the endpoint checks prove that the stored port is
    // used.
    api_.state().port->store(51234);
  }
  static void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // A fatal assertion returns only from this helper: the test is marked as failed, but SetUp
    // goes on with its next line.
    ASSERT_TRUE(base::write_file_atomic(path, text));
  }
  static std::map<std::string, json> by_id(const json& agents) {
    std::map<std::string, json> out;
    for (const auto& agent : agents) out[agent["id"]] = agent;
    return out;
  }
  json body() const {
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
    // The trailing "/" on the Ollama address is deliberate: the endpoint expected later has none.
    return {{"ollama_url", server_.url() + "/"}, {"mlx_url", closed}, {"lmstudio_url", closed}};
  }

  // Must stay above api_, which is built from its path. Members are destroyed in reverse order, so
  // the folder also outlives the harness.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
  agents::testing::FakeModelServer server_;
  std::filesystem::path home_;
  std::filesystem::path bin_;
};

TEST_F(DiscoveryRoutesTest, DiscoverWritesTheExpectedRowsAndASecondRunOverwritesWithoutDeleting) {
  auto first = api_.post("/api/agents/discover", body());
  ASSERT_EQ(first.status, 200u) << first.body;
  auto agents = by_id(json_of(first));

  EXPECT_EQ(agents["agent_codex"]["status"], "detected");
  EXPECT_EQ(agents["agent_codex"]["binary_path"], (bin_ / "codex").string());
  EXPECT_EQ(agents["agent_claude"]["status"], "detected");  // its home folder
  EXPECT_EQ(agents["agent_gemini"]["status"], "mcp_ready");
  EXPECT_EQ(agents["agent_perplexity"]["endpoint_url"], "http://127.0.0.1:51234/mcp");
  EXPECT_EQ(agents["agent_grok"]["endpoint_url"], "http://127.0.0.1:51234/mcp");

  // The running Ollama server's list wins over its disk store.
  EXPECT_EQ(agents["agent_ollama_llama3_2_latest"]["status"], "online");
  EXPECT_EQ(agents["agent_ollama_llama3_2_latest"]["endpoint_url"], server_.url());
  EXPECT_EQ(agents["agent_ollama_qwen2_5_7b"]["status"], "online");
  // Absent ids are tested with count, because [] on a map would insert an empty entry and raise
  // first_count below.
  EXPECT_EQ(agents.count("agent_ollama_mistral_7b"), 0u);
  EXPECT_EQ(agents.count("agent_ollama_default"), 0u);
  EXPECT_EQ(agents["agent_mlx_mlx_community_Llama_3_8B_4bit"]["status"], "cached");
  EXPECT_EQ(agents["agent_mlx_mlx_community_Llama_3_8B_4bit"]["name"], "MLX · Llama-3-8B-4bit");
  EXPECT_EQ(agents["agent_lmstudio_phi_3_gguf"]["status"], "cached");
  EXPECT_EQ(agents["agent_lmstudio_phi_3_gguf"]["binary_path"],
            (home_ / ".local/share/applications/lm-studio.desktop").string());
  // No general LM Studio row is expected while a model file is found. After the folder is removed,
  // the second run expects one with the status "installed".
  EXPECT_EQ(agents.count("agent_lmstudio_default"), 0u);
  const std::size_t first_count = agents.size();

  // A user's edit is overwritten, and an agent no longer found stays.
  auto edited = api_.put("/api/agents/agent_codex",
                         {{"name", "Mine"}, {"provider", "codex"}, {"notes", "kept?"}});
  ASSERT_EQ(edited.status, 200u);
  std::filesystem::remove_all(home_ / ".lmstudio");
  auto second = by_id(json_of(api_.post("/api/agents/discover", body())));
  EXPECT_EQ(second["agent_codex"]["name"], "OpenAI Codex");
  // An unchanged creation time shows that the row was updated in place and not deleted and made
  // anew.
  EXPECT_EQ(second["agent_codex"]["created_at_ms"], agents["agent_codex"]["created_at_ms"]);
  EXPECT_TRUE(second.contains("agent_lmstudio_phi_3_gguf"));
  EXPECT_EQ(second["agent_lmstudio_default"]["status"], "installed");
  // The one extra row is agent_lmstudio_default; the row of the removed phi-3 model is still
  // counted.
  EXPECT_EQ(second.size(), first_count + 1);
}

TEST_F(DiscoveryRoutesTest, TheMachineScanReportsServersModelsHomesAndWorkspaceFiles) {
  auto answer = api_.post("/api/agents/scan-machine", body());
  ASSERT_EQ(answer.status, 200u) << answer.body;
  auto scan = json_of(answer);
  EXPECT_EQ(scan["home_dir"], home_.string());
  ASSERT_EQ(scan["live_servers"].size(), 3u);
  EXPECT_EQ(scan["live_servers"][0]["online"], true);
  // Two is the running server's own list; mistral on disk is not added to it.
  EXPECT_EQ(scan["live_servers"][0]["model_count"], 2);
  EXPECT_EQ(scan["live_servers"][1]["online"], false);

  std::map<std::string, json> models;
  for (const auto& model : scan["local_models"]) models[model["id"]] = model;
  // The model list joins both sources: llama3.2 comes from the server and mistral from disk,
  // although discovery makes no agent for the latter.
  EXPECT_TRUE(models.contains("ollama:llama3.2:latest"));
  EXPECT_TRUE(models.contains("ollama:mistral:7b"));
  EXPECT_EQ(models["mlx:mlx-community/Llama-3-8B-4bit"]["size_bytes"], 5);
  EXPECT_TRUE(models.contains("lmstudio:phi-3.gguf"));
  EXPECT_FALSE(models.contains("huggingface:x/y"));

  ASSERT_GE(scan["agent_homes"].size(), 1u);
  EXPECT_EQ(scan["agent_homes"][0]["name"], "Claude Code Home");
  EXPECT_EQ(scan["agent_homes"][0]["mcp_servers"], json({"filesystem", "github"}));
  EXPECT_EQ(scan["agent_homes"][0]["skills_count"], 1);
  EXPECT_EQ(scan["agent_homes"][0]["config_files"], json({"settings.json"}));

  std::vector<std::string> files;
  for (const auto& file : scan["workspace_files"]) files.push_back(file["path"]);
  const std::string agents_md = (home_ / "Projects/site/AGENTS.md").string();
  // The request names no scan roots, so this file is reached through "Projects", one of the
  // folders build_scan_roots looks for under home.
  EXPECT_NE(std::find(files.begin(), files.end(), agents_md), files.end());
  for (const auto& path : files) EXPECT_EQ(path.find("node_modules"), std::string::npos) << path;
  EXPECT_FALSE(scan["agents"].empty());
  bool lm_studio = false;
  for (const auto& app : scan["installed_apps"])
    lm_studio = lm_studio || app["provider"] == "lmstudio";
  EXPECT_TRUE(lm_studio) << scan["installed_apps"].dump();
}

// The scan's server addresses: blanks and trailing slashes go, a blank address is the server's
// default, slashes alone leave the empty address; the rows show the addresses so cleaned. An
// offline server's row counts the model files of its runtime on disk.
TEST_F(DiscoveryRoutesTest, TheMachineScanCleansItsAddressesAndCountsModelsOnDiskWhenOffline) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  auto answer = api_.post(
      "/api/agents/scan-machine",
      {{"ollama_url", " " + server_.url() + "/// "}, {"mlx_url", closed}, {"lmstudio_url", "///"}});
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const auto rows = json_of(answer)["live_servers"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["url"], server_.url());
  EXPECT_EQ(rows[0]["online"], true);
  EXPECT_EQ(rows[0]["model_count"], 2);
  EXPECT_EQ(rows[1]["url"], closed);
  EXPECT_EQ(rows[1]["online"], false);
  EXPECT_EQ(rows[1]["model_count"], 1);  // the Hugging Face hub's MLX model
  // The empty address still gets its row: the server counts as offline and the disk supplies the
  // count.
  EXPECT_EQ(rows[2]["url"], "");
  EXPECT_EQ(rows[2]["online"], false);
  EXPECT_EQ(rows[2]["model_count"], 1);  // phi-3.gguf

  auto blank = api_.post("/api/agents/scan-machine",
                         {{"ollama_url", server_.url()}, {"mlx_url", "  "}, {"lmstudio_url", ""}});
  ASSERT_EQ(blank.status, 200u) << blank.body;
  const auto defaults = json_of(blank)["live_servers"];
  // Only the addresses are checked here, since whether something answers on these default ports
  // depends on the machine running the test.
  EXPECT_EQ(defaults[1]["url"], "http://127.0.0.1:8080");
  EXPECT_EQ(defaults[2]["url"], "http://127.0.0.1:1234");
}

}  // namespace
}  // namespace varmello::daemon
