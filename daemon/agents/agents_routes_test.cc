// The agent, session, model catalogue and sandbox routes through the service's route table
// over a temporary configuration, with a loopback model server and a fake `ollama` program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/route_test_support.h"
#include "testing/agent_model_server.h"
#include "vault/agents/agents.h"
#include "vault/agents/model_registry.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

class AgentsRoutesTest : public ::testing::Test {
 protected:
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(AgentsRoutesTest, RegistryCreateReplaceListAndDelete) {
  EXPECT_EQ(ok_json(api_.get("/api/agents")), json::array());
  auto blank = api_.post("/api/agents", {{"name", "  "}, {"provider", "codex"}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Az agent neve kötelező.");
  EXPECT_EQ(api_.post("/api/agents", {{"provider", "codex"}}).status, 422u);

  auto made = ok_json(api_.post("/api/agents", {{"name", "Coder"},
                                                {"provider", "ollama"},
                                                {"model", "qwen"},
                                                {"command", "/bin/x"},
                                                {"capabilities", {"code"}}}));
  EXPECT_EQ(made["model_name"], "qwen");
  EXPECT_EQ(made["binary_path"], "/bin/x");
  const std::string id = made["id"];
  auto replaced = ok_json(
      api_.put("/api/agents/" + id, {{"id", "other"}, {"name", "Coder"}, {"provider", "mlx"}}));
  EXPECT_EQ(replaced["id"], id);
  EXPECT_EQ(replaced["kind"], "cli");
  EXPECT_EQ(replaced["capabilities"], json::array());
  EXPECT_EQ(replaced["created_at_ms"], made["created_at_ms"]);
  EXPECT_EQ(ok_json(api_.get("/api/agents")).size(), 1u);
  EXPECT_EQ(ok_json(api_.del("/api/agents/" + id)), json({{"deleted", true}, {"ok", true}}));
  EXPECT_EQ(ok_json(api_.del("/api/agents/" + id)), json({{"deleted", false}, {"ok", true}}));
}

// An endpoint address's credentials (a password before the host, query values) are listed
// masked; the masked form sent back keeps the stored address, any other address replaces it.
TEST_F(AgentsRoutesTest, EndpointCredentialsAreListedMaskedAndKeptWhenSentBack) {
  const std::string secret_url = "http://bob:s3cret@127.0.0.1:9/v1?key=abc123&tier=2";
  const std::string listed = "http://bob:***@127.0.0.1:9/v1?key=***&tier=***";
  const auto stored_url = [&](const std::string& id) {
    auto agent = vault::get_agent(api_.state().vault, id);
    EXPECT_TRUE(agent && *agent);
    return agent && *agent ? (*agent)->endpoint_url : std::string();
  };
  auto made = ok_json(api_.post(
      "/api/agents", {{"name", "Far"}, {"provider", "ollama"}, {"endpoint_url", secret_url}}));
  const std::string id = made["id"];
  EXPECT_EQ(made["endpoint_url"], listed);
  EXPECT_EQ(stored_url(id), secret_url);
  auto list = ok_json(api_.get("/api/agents"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["endpoint_url"], listed);
  EXPECT_EQ(api_.get("/api/agents").body.find("s3cret"), std::string::npos);

  const struct {
    std::string sent;
    std::string stored;
    std::string answered;
  } puts[] = {
      {listed, secret_url, listed},  // sent back as shown: the credentials stay
      {"http://***@127.0.0.1:9", "http://***@127.0.0.1:9", "http://***@127.0.0.1:9"},
      {"http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1"},
      {"http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1"},
      {"http://tok@127.0.0.1:9", "http://tok@127.0.0.1:9", "http://***@127.0.0.1:9"},
      {"http://***@127.0.0.1:9", "http://tok@127.0.0.1:9", "http://***@127.0.0.1:9"},
  };
  for (const auto& c : puts) {
    SCOPED_TRACE(c.sent);
    auto replaced = ok_json(api_.put(
        "/api/agents/" + id, {{"name", "Far"}, {"provider", "ollama"}, {"endpoint_url", c.sent}}));
    EXPECT_EQ(replaced["endpoint_url"], c.answered);
    EXPECT_EQ(stored_url(id), c.stored);
  }
}

TEST_F(AgentsRoutesTest, DispatchPostsTheAnswerInTheProjectRoomAndIngestionMakesTasksOnce) {
  agents::testing::FakeModelServer server;
  auto project = ok_json(api_.post("/api/projects", {{"name", "Website"}}));
  const std::string project_id = project["id"];
  auto agent = ok_json(api_.post(
      "/api/agents", {{"name", "Local"}, {"provider", "ollama"}, {"endpoint_url", server.url()}}));

  auto dispatched = ok_json(
      api_.post("/api/agent-sessions/dispatch",
                {{"agent_id", agent["id"]}, {"project_id", project_id}, {"prompt", "Tervezz"}}));
  EXPECT_EQ(dispatched["session"]["status"], "completed");
  const std::string channel = dispatched["talk_channel_id"];
  auto messages = vault::list_talk_messages(api_.state().vault, channel).value();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].body, agents::testing::fake_answer("Tervezz"));

  const std::string session = dispatched["session"]["id"];
  auto listed = ok_json(api_.get("/api/agent-sessions?project_id=" + project_id));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(ok_json(api_.get("/api/agent-sessions?project_id=")).size(), 0u);

  const std::string ingest = "/api/agent-sessions/" + session + "/ingest-tasks";
  auto first = ok_json(api_.post(ingest, json::object()));
  EXPECT_EQ(first["created_tasks"].size(), 2u);
  EXPECT_EQ(first["session"]["status"], "ingested");
  auto second = ok_json(api_.post(ingest, json::object()));
  EXPECT_EQ(second["created_tasks"].size(), 0u);
  auto projects = ok_json(api_.get("/api/projects"));
  EXPECT_EQ(projects[0]["tasks"].size(), 2u);

  auto missing = api_.post("/api/agent-sessions/ags_x/ingest-tasks", json::object());
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(error_of(missing), "Agent session ags_x not found");
  // A room that does not exist fails the dispatch before a session is stored.
  auto no_room = api_.post("/api/agent-sessions/dispatch", {{"agent_id", agent["id"]},
                                                            {"project_id", project_id},
                                                            {"talk_channel_id", "chn_nope"},
                                                            {"prompt", "Tervezz"}});
  EXPECT_NE(no_room.status, 200u);
  EXPECT_EQ(error_of(no_room), "Talk channel chn_nope not found");
  EXPECT_EQ(ok_json(api_.get("/api/agent-sessions?project_id=" + project_id)).size(), 1u);
  auto blank =
      api_.post("/api/agent-sessions/dispatch", {{"agent_id", agent["id"]}, {"prompt", " "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "A feladat / prompt megadása kötelező.");
}

TEST_F(AgentsRoutesTest, AgentReplyAnswersInTheChannelAndRefusesBlankPromptsAndUnknownRooms) {
  agents::testing::FakeModelServer server;
  auto agent = ok_json(api_.post(
      "/api/agents", {{"name", "Helper"}, {"provider", "ollama"}, {"endpoint_url", server.url()}}));
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Csapat"}}));
  const std::string channel = room["id"];
  const std::string route = "/api/talk/channels/" + channel + "/agent-reply";

  auto blank = api_.post(route, {{"agent_id", agent["id"]}, {"prompt", " \n "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Az üzenet nem lehet üres.");
  auto no_room = api_.post("/api/talk/channels/chn_nope/agent-reply",
                           {{"agent_id", agent["id"]}, {"prompt", "Szia"}});
  EXPECT_EQ(no_room.status, 404u);
  EXPECT_EQ(error_of(no_room), "Murrowen csatorna nem található.");
  auto no_agent = api_.post(route, {{"agent_id", "agt_missing"}, {"prompt", "Szia"}});
  EXPECT_EQ(no_agent.status, 400u);
  EXPECT_EQ(error_of(no_agent), "Agent not found: agt_missing");
  EXPECT_TRUE(vault::list_talk_messages(api_.state().vault, channel).value().empty());

  auto replied = ok_json(api_.post(route, {{"agent_id", agent["id"]}, {"prompt", "  Szia  "}}));
  EXPECT_EQ(replied["talk_channel_id"], channel);
  EXPECT_EQ(replied["session"]["status"], "completed");
  EXPECT_EQ(replied["session"]["title"], "Murrowen válasz · Csapat");
  auto messages = vault::list_talk_messages(api_.state().vault, channel).value();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].kind, "agent_dispatch");
  EXPECT_EQ(messages[1].kind, "agent_response");
  EXPECT_EQ(messages[1].body, agents::testing::fake_answer("Szia"));

  auto queued = ok_json(
      api_.post(route, {{"agent_id", agent["id"]}, {"prompt", "Később"}, {"execute_live", false}}));
  EXPECT_EQ(queued["session"]["status"], "queued_mcp");
  EXPECT_EQ(vault::list_talk_messages(api_.state().vault, channel).value().size(), 4u);
}

class ModelPullTest : public AgentsRoutesTest {
 protected:
  void SetUp() override {
    prepare_home();
    // A pull through Ollama downloads from its registry: only for a user who has chosen.
    accept_terms();
  }
  void prepare_home() {
    // Beside the configuration folder, as a home folder is: inside it every pull would land in
    // the service's own folders.
    home_ = home_dir_.path() / "home";
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    bin_ = config_.path() / "bin";
    std::filesystem::create_directories(bin_);
    ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void accept_terms() {
    auto accepted = api_.post("/api/terms/accept", json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
  }
  void install_fake_ollama() {
    const auto script = bin_ / "ollama";
    ASSERT_TRUE(base::write_file_atomic(
        script, "#!/bin/sh\n[ \"$1\" = pull ] && echo \"$2\" > \"$HOME/pulled\"\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  varmello::base::testing::TempDir home_dir_;
  std::filesystem::path home_;
  std::filesystem::path bin_;
};

TEST_F(ModelPullTest, CatalogueIsJudgedAndAPullEndsReadyWithOllamaAndStagedWithout) {
  auto catalog = ok_json(api_.get("/api/models/catalog"));
  ASSERT_EQ(catalog.size(), 21u);
  for (const auto& row : catalog) {
    EXPECT_TRUE(row.contains("verdict")) << row.dump();
    EXPECT_TRUE(row.contains("sandbox_verdict"));
  }

  auto staged = ok_json(api_.post("/api/models/catalog/qwen2.5:7b/pull", json::object()));
  EXPECT_EQ(staged["download_status"], "manifest_staged");
  EXPECT_EQ(staged["installed"], true);
  EXPECT_EQ(staged["download_progress"], 100);
  const auto folder = home_ / ".cache" / "quendrial-models" / "llm" / "qwen2.5:7b";
  EXPECT_EQ(staged["local_path"], folder.string());
  auto manifest = json::parse(base::read_file(folder / "model-manifest.json").value());
  EXPECT_EQ(manifest["id"], "qwen2.5:7b");
  EXPECT_EQ(manifest["sandbox_tier"], "os_sandbox");

  install_fake_ollama();
  auto ready = ok_json(api_.post("/api/models/catalog/qwen2.5:7b/pull", json::object()));
  EXPECT_EQ(ready["download_status"], "ready");
  EXPECT_EQ(base::read_file(home_ / "pulled").value(), "qwen2.5:7b\n");

  EXPECT_EQ(api_.post("/api/models/catalog/nope/pull", json::object()).status, 404u);
}

// `ollama pull` is a download of its own, past the shared HTTP client: before the terms and in
// the local-only mode the guard refuses it before the program runs or the row changes, and the
// refusal is in the egress audit; once allowed, the download is listed there as let out.
class ModelPullEgressTest : public ModelPullTest {
 protected:
  void SetUp() override {
    prepare_home();
    install_fake_ollama();
  }
  json row() {
    for (const auto& item : ok_json(api_.get("/api/models/catalog"))) {
      if (item["id"] == "qwen2.5:7b") return item;
    }
    return nullptr;
  }
  void expect_refused(const std::string& reason) {
    const json before = row();
    auto refused = api_.post("/api/models/catalog/qwen2.5:7b/pull", json::object());
    EXPECT_EQ(refused.status, 451u) << refused.body;
    EXPECT_EQ(json_of(refused)["code"], "offline_egress_blocked");
    EXPECT_FALSE(std::filesystem::exists(home_ / "pulled"));
    EXPECT_FALSE(std::filesystem::exists(home_ / ".cache" / "quendrial-models"));
    EXPECT_EQ(row()["download_status"], before["download_status"]);
    auto audit = ok_json(api_.get("/api/network/egress-audit"));
    ASSERT_FALSE(audit["recent_blocked"].empty());
    EXPECT_EQ(audit["recent_blocked"].back()["service"], "ollama_model_pull");
    EXPECT_EQ(audit["recent_blocked"].back()["target"], "registry.ollama.ai");
    EXPECT_EQ(audit["recent_blocked"].back()["reason"], reason);
  }
};

TEST_F(ModelPullEgressTest, AnOllamaPullWaitsForTheTermsAndStaysOffInLocalOnlyMode) {
  expect_refused("terms_not_accepted");

  accept_terms();
  auto local_only = api_.put("/api/network/sovereignty", {{"mode", "local_only"}});
  ASSERT_EQ(local_only.status, 200u) << local_only.body;
  expect_refused("local_only_air_gapped_kill_switch");

  auto standard = api_.put("/api/network/sovereignty", {{"mode", "standard"}});
  ASSERT_EQ(standard.status, 200u) << standard.body;
  auto ready = ok_json(api_.post("/api/models/catalog/qwen2.5:7b/pull", json::object()));
  EXPECT_EQ(ready["download_status"], "ready");
  EXPECT_EQ(base::read_file(home_ / "pulled").value(), "qwen2.5:7b\n");
  bool listed = false;
  const json audit = ok_json(api_.get("/api/network/egress-audit"));
  for (const auto& event : audit["recent_allowed"]) {
    listed = listed ||
             (event["service"] == "ollama_model_pull" && event["target"] == "registry.ollama.ai");
  }
  EXPECT_TRUE(listed) << audit.dump();
}

// A row Ollama does not serve downloads nothing: its manifest is staged in any mode.
TEST_F(ModelPullEgressTest, ARowOllamaDoesNotServeIsStagedBeforeTheTerms) {
  auto stored = ok_json(
      api_.post("/api/models/catalog", {{"id", "plain"}, {"name", "p"}, {"format", "gguf"}}));
  ASSERT_NE(stored["provider"], "ollama");
  auto staged = ok_json(api_.post("/api/models/catalog/plain/pull", json::object()));
  EXPECT_EQ(staged["download_status"], "manifest_staged");
  EXPECT_FALSE(std::filesystem::exists(home_ / "pulled"));
}

TEST_F(ModelPullTest, RowsThatWouldLeaveTheCacheOrPassAnOptionAreRefused) {
  install_fake_ollama();
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"id", "../../escape"}, {"name", "x"}, {"provider", "ollama"}, {"format", "gguf"}},
       "Érvénytelen modellazonosító a letöltéshez: ../../escape"},
      {{{"id", "ok"}, {"name", "x"}, {"category", ".."}, {"format", "gguf"}},
       "Érvénytelen modellkategória a letöltéshez: .."},
      {{{"id", "--insecure"}, {"name", "x"}, {"provider", "ollama"}, {"format", "gguf"}},
       "A modellazonosító nem kezdődhet kötőjellel: --insecure"},
  };
  for (const auto& [row, message] : cases) {
    SCOPED_TRACE(row.dump());
    auto stored = ok_json(api_.post("/api/models/catalog", row));
    std::string id = stored["id"];
    std::string escaped;
    for (char c : id) escaped += c == '/' ? std::string("%2F") : std::string(1, c);
    auto refused = api_.post("/api/models/catalog/" + escaped + "/pull", json::object());
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(error_of(refused), message);
  }
  EXPECT_FALSE(std::filesystem::exists(home_ / "pulled"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "escape"));

  auto pickle = ok_json(api_.post("/api/models/catalog", {{"name", "p"}, {"format", "pt"}}));
  EXPECT_EQ(pickle["verdict"], "incompatible");
  auto blocked =
      api_.post("/api/models/catalog/" + std::string(pickle["id"]) + "/pull", json::object());
  EXPECT_EQ(blocked.status, 400u);
}

// A link planted in the model cache leads a pull's folder wherever it points. One that leads
// into the service's own folders would have the pull make a folder at the name of a file the
// service writes later (its partner grants) or write the manifest among its data; such a pull
// is refused before anything is made or recorded. A link to another disk is the user's way of
// keeping large models elsewhere and is followed as before.
TEST_F(ModelPullTest, APullNeverLandsInTheServiceFolders) {
  namespace fs = std::filesystem;
  const fs::path config = fs::canonical(config_.path());
  const fs::path cache = home_ / ".cache" / "quendrial-models";
  fs::create_directories(cache);
  fs::create_directory_symlink(config, cache / "llm");
  const fs::path elsewhere = home_dir_.path() / "big-disk";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, cache / "image");

  for (const std::string id : {"partners.json", "vault"}) {
    SCOPED_TRACE(id);
    auto stored =
        ok_json(api_.post("/api/models/catalog",
                          {{"id", id}, {"name", "x"}, {"category", "llm"}, {"format", "gguf"}}));
    auto refused = api_.post("/api/models/catalog/" + id + "/pull", json::object());
    EXPECT_EQ(refused.status, 403u) << refused.body;
    EXPECT_NE(error_of(refused).find("service's own"), std::string::npos) << refused.body;
    auto row = vault::get_model_catalog_item(api_.state().vault, id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->download_status, "remote");
    EXPECT_EQ((*row)->local_path, "");
  }
  EXPECT_FALSE(fs::exists(config / "partners.json"));
  EXPECT_FALSE(fs::exists(config / "vault" / "model-manifest.json"));

  ok_json(api_.post("/api/models/catalog",
                    {{"id", "sdxl"}, {"name", "x"}, {"category", "image"}, {"format", "gguf"}}));
  auto staged = ok_json(api_.post("/api/models/catalog/sdxl/pull", json::object()));
  EXPECT_EQ(staged["download_status"], "manifest_staged");
  EXPECT_TRUE(fs::exists(elsewhere / "sdxl" / "model-manifest.json"));
}

TEST_F(AgentsRoutesTest, SandboxStatusSaysNothingIsEnforced) {
  auto status = ok_json(api_.get("/api/models/sandbox"));
  EXPECT_EQ(status["os_sandbox_available"], false);
  EXPECT_EQ(status["enforced"], false);
  EXPECT_EQ(status["policy"]["tier"], "os_sandbox");
  auto saved =
      ok_json(api_.put("/api/models/sandbox", {{"tier", "container"}, {"max_ram_pct", 5}}));
  EXPECT_EQ(saved["policy"]["max_ram_pct"], 25);
  auto bad = api_.put("/api/models/sandbox", {{"tier", "vm"}});
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(error_of(bad), "Érvénytelen sandbox szint: vm");
}

// The hardware panel's profile: this machine as the monitor sees it, with every field present.
TEST_F(AgentsRoutesTest, HardwareProfileDescribesThisMachine) {
  auto profile = ok_json(api_.get("/api/models/hardware"));
  EXPECT_EQ(profile["os"], "linux");
  EXPECT_GE(profile["cpu_cores"].get<int>(), 1);
  EXPECT_GT(profile["total_ram_gb"].get<double>(), 0.0);
  for (const char* key : {"arch", "cpu_brand", "free_disk_gb", "apple_silicon", "metal_or_gpu",
                          "total_vram_gb", "runtimes", "accelerators"}) {
    EXPECT_TRUE(profile.contains(key)) << key;
  }
}

// A private room that names neither this account, this machine nor the local user (one
// replicated from someone else's machine) is not handed to an agent to read and answer in.
TEST_F(AgentsRoutesTest, AgentReplyRefusesAPrivateRoomHiddenFromThisUser) {
  agents::testing::FakeModelServer server;
  auto agent = ok_json(api_.post(
      "/api/agents", {{"name", "Helper"}, {"provider", "ollama"}, {"endpoint_url", server.url()}}));
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string channel = room["id"];
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, channel));
  auto refused = api_.post("/api/talk/channels/" + channel + "/agent-reply",
                           {{"agent_id", agent["id"]}, {"prompt", "Szia"}});
  EXPECT_EQ(refused.status, 404u) << refused.body;
  EXPECT_EQ(error_of(refused), "Murrowen csatorna nem található.");
  EXPECT_TRUE(vault::list_talk_messages(api_.state().vault, channel).value().empty());
}

// A private room hidden from this user is no room agent work goes to: not when it is named, not
// as the most recently active room of a dispatch without a project, not as a project's room.
TEST_F(AgentsRoutesTest, DispatchNeverPostsIntoAPrivateRoomHiddenFromThisUser) {
  auto agent = ok_json(api_.post("/api/agents", {{"name", "Coder"}, {"provider", "codex"}}));
  auto project = ok_json(api_.post("/api/projects", {{"name", "Website"}}));
  const std::string project_id = project["id"];
  ok_json(api_.post("/api/talk/channels", {{"name", "Nyílt"}}));
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"project_id", project_id},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string hidden = room["id"];
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, hidden));

  auto named =
      api_.post("/api/agent-sessions/dispatch",
                {{"agent_id", agent["id"]}, {"talk_channel_id", hidden}, {"prompt", "Olvasd"}});
  EXPECT_EQ(named.status, 400u) << named.body;
  EXPECT_EQ(error_of(named), "Talk channel " + hidden + " not found");
  for (const std::string& chosen_by : {std::string(), project_id}) {
    SCOPED_TRACE("project: " + chosen_by);
    auto dispatched = ok_json(
        api_.post("/api/agent-sessions/dispatch",
                  {{"agent_id", agent["id"]}, {"project_id", chosen_by}, {"prompt", "Olvasd"}}));
    EXPECT_NE(dispatched["talk_channel_id"], hidden);
  }
  EXPECT_TRUE(vault::list_talk_messages(api_.state().vault, hidden).value().empty());
}

// A room that became hidden after the dispatch (this user left it, or it was replicated as
// someone else's) is not where the ingested tasks are reported: the project's visible room is.
TEST_F(AgentsRoutesTest, IngestionReportsInAVisibleRoomWhenTheSessionsRoomIsNowHidden) {
  auto agent = ok_json(api_.post("/api/agents", {{"name", "Coder"}, {"provider", "codex"}}));
  auto project = ok_json(api_.post("/api/projects", {{"name", "Website"}}));
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", "Zárt"},
                                                       {"visibility", "private"},
                                                       {"created_by_device", "elsewhere"},
                                                       {"created_by_sub", "someone"}}));
  const std::string hidden = room["id"];
  auto dispatched =
      ok_json(api_.post("/api/agent-sessions/dispatch", {{"agent_id", agent["id"]},
                                                         {"project_id", project["id"]},
                                                         {"talk_channel_id", hidden},
                                                         {"prompt", "Tervezz"}}));
  ASSERT_EQ(dispatched["talk_channel_id"], hidden);
  const std::size_t before = vault::list_talk_messages(api_.state().vault, hidden).value().size();
  ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, hidden));

  const std::string session = dispatched["session"]["id"];
  auto ingested = ok_json(api_.post("/api/agent-sessions/" + session + "/ingest-tasks",
                                    {{"raw_text", "- Első lépés\n- Második lépés"}}));
  EXPECT_EQ(ingested["created_tasks"].size(), 2u);
  const std::string reported = ingested["talk_channel_id"];
  EXPECT_NE(reported, hidden);
  EXPECT_EQ(vault::list_talk_messages(api_.state().vault, hidden).value().size(), before);
  EXPECT_EQ(vault::list_talk_messages(api_.state().vault, reported).value().size(), 1u);
}

}  // namespace
}  // namespace varmello::daemon
