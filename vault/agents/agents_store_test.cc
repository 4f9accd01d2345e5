/*
 * Drives the agent, session, model, blueprint, squad, workflow and protocol stores through their
 * public functions, on a vault opened by the shared fixture. Time comes from the fixture's clock,
 * which the tests advance by hand, so timestamps are compared exactly rather than within a margin.
 * Where the public functions cannot show a state, a test counts or damages rows with raw SQL. The
 * last two tests create rows that share a millisecond and compare the order they are listed in
 * with the order they were made in.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vault/agents/agents.h"
#include "vault/agents/model_registry.h"
#include "vault/agents/workflows.h"
#include "vault/agents/workforce.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class AgentStoreTest : public testing::VaultTest {};

// Follows one agent through create, replace, read and delete, with the clock moved between the two
// saves so that a kept time and a refreshed one differ.
TEST_F(AgentStoreTest, UpsertKeepsCreationTimeReplacesTheRestAndAcceptsTheOldKeys) {
  auto vault = open_vault();
  // White space alone counts as no name. The refused call must leave no row either, or the list of
  // two further down would hold three.
  EXPECT_EQ(upsert_agent(vault, {.name = "  "}).error().message(), "Az agent neve kötelező.");
  // The spaces around the id and name must be gone in the result. `model` and `command` are the
  // older keys, which have to arrive in `model_name` and `binary_path`.
  auto created = upsert_agent(vault, {.id = " a1 ",
                                      .name = " Coder ",
                                      .provider = "ollama",
                                      .capabilities = {"code"},
                                      .model = "qwen",
                                      .command = "/bin/x"})
                     .value();
  EXPECT_EQ(created.id, "a1");
  EXPECT_EQ(created.name, "Coder");
  EXPECT_EQ(created.model_name, "qwen");
  EXPECT_EQ(created.binary_path, "/bin/x");
  clock().advance(std::chrono::milliseconds(5));
  // Uses the trimmed id, so it hits the row stored from " a1 ". Capabilities are left out on
  // purpose: the upsert replaces and does not merge, so the earlier {"code"} must vanish.
  auto replaced = upsert_agent(vault, {.id = "a1", .name = "Coder", .provider = "mlx"}).value();
  EXPECT_EQ(replaced.created_at_ms, created.created_at_ms);
  EXPECT_EQ(replaced.updated_at_ms, created.created_at_ms + 5);
  EXPECT_EQ(replaced.kind, "cli");
  EXPECT_TRUE(replaced.capabilities.empty());
  // Compares the whole record, so a member that is returned by the upsert but not stored would
  // show here.
  EXPECT_EQ(get_agent(vault, "a1").value(), replaced);

  auto fresh = upsert_agent(vault, {.name = "b", .provider = "codex"}).value();
  EXPECT_EQ(fresh.id.substr(0, 4), "agt_");
  // Four characters of prefix plus 32 hex digits make 36.
  EXPECT_EQ(fresh.id.size(), 36u);
  // Same time: by name in byte order, upper case first.
  auto listed = list_agents(vault).value();
  // The clock has not moved since the replacement, so both agents share an update time and the
  // name decides: "C" sorts before "b" in byte order. ASSERT stops the test before a shorter list
  // is indexed.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Coder");
  EXPECT_TRUE(delete_agent(vault, "a1").value());
  // Deleting an id that is already gone is a false result, not an error.
  EXPECT_FALSE(delete_agent(vault, "a1").value());
}

TEST_F(AgentStoreTest, SessionsFilterByProjectAndUpdateOnlyWhatIsGiven) {
  auto vault = open_vault();
  auto first = create_agent_session(vault, {.agent_id = "a",
                                            .agent_name = "A",
                                            .provider = "x",
                                            .project_id = "p1",
                                            .title = "t",
                                            .status = "dispatched",
                                            .prompt = "do"})
                   .value();
  EXPECT_EQ(first.id.substr(0, 4), "ags_");
  // This session names no project, so it must appear in the full list but not under "p1".
  create_agent_session(vault, {.agent_id = "a", .title = "u", .status = "dispatched"}).value();
  // nullopt lifts the filter; a given project id is compared exactly.
  EXPECT_EQ(list_agent_sessions(vault, std::nullopt).value().size(), 2u);
  EXPECT_EQ(list_agent_sessions(vault, "p1").value().size(), 1u);
  EXPECT_EQ(list_agent_sessions(vault, "").value().size(), 1u);

  clock().advance(std::chrono::milliseconds(3));
  // Only the status and the ingested tasks are set in the change. The prompt is not, so it must
  // still read "do" afterwards.
  auto updated =
      update_agent_session(vault, first.id, {.status = "completed", .ingested_tasks = {{"tsk_1"}}})
          .value();
  EXPECT_EQ(updated.status, "completed");
  EXPECT_EQ(updated.prompt, "do");
  EXPECT_EQ(updated.ingested_tasks, std::vector<std::string>{"tsk_1"});
  EXPECT_EQ(updated.updated_at_ms, first.created_at_ms + 3);
  EXPECT_EQ(get_agent_session(vault, first.id).value(), updated);
  // The message carries the id that was asked for.
  EXPECT_EQ(update_agent_session(vault, "nope", {}).error().message(),
            "Agent session nope not found");
}

TEST_F(AgentStoreTest, ModelRegistryHasItsBuiltInsAndAnEditKeepsTheLocalState) {
  auto vault = open_vault();
  auto catalog = list_model_catalog(vault).value();
  // A fresh vault already holds the built-in entries, so this number has to follow any change to
  // their count.
  ASSERT_EQ(catalog.size(), 21u);
  // By category, then memory, then name.
  EXPECT_EQ(catalog[0].id, "whisper-large-v3-turbo-onnx");
  EXPECT_EQ(catalog[0].quendrial_vurad_path,
            default_model_cloud_address("audio", "whisper-large-v3-turbo-onnx"));

  // Gives a built-in entry local state first, so that the edit below has something it could lose.
  auto pulled =
      update_model_download_state(vault, "gemma3:12b", true, "ready", 100, "/m/g").value();
  ASSERT_TRUE(pulled);
  EXPECT_TRUE(pulled->installed);
  // Leaves license and platforms out, so those two must come back as their defaults while the
  // folder, installed flag and status survive.
  auto edited =
      upsert_model_catalog_item(vault, {.id = "gemma3:12b", .name = " Gemma ", .category = "llm"})
          .value();
  EXPECT_EQ(edited.name, "Gemma");
  EXPECT_TRUE(edited.installed);
  EXPECT_EQ(edited.download_status, "ready");
  EXPECT_EQ(edited.local_path, "/m/g");
  EXPECT_EQ(edited.license, "Open Weights");
  EXPECT_EQ(edited.os_support, (std::vector<std::string>{"macos", "linux", "windows"}));

  // Without an id or addresses, the id is generated first and the download address is then derived
  // from the category and that new id.
  auto added = upsert_model_catalog_item(vault, {.name = "Mine", .category = "audio"}).value();
  EXPECT_EQ(added.id.substr(0, 4), "mdl_");
  EXPECT_EQ(added.download_url, default_model_cloud_address("audio", added.id));
  EXPECT_EQ(added.download_status, "remote");
  EXPECT_EQ(upsert_model_catalog_item(vault, {.name = " "}).error().message(),
            "Model name cannot be empty");
  EXPECT_TRUE(delete_model_catalog_item(vault, added.id).value());
  // The outer value() unwraps the result; the false is the empty optional for an id no entry has.
  EXPECT_FALSE(update_model_download_state(vault, "nope", true, "ready", 1, "").value());
}

TEST_F(AgentStoreTest, BlueprintsReadTheDefaultUntilStoredAndUnreadableListsReadEmpty) {
  auto vault = open_vault();
  EXPECT_EQ(get_agent_blueprint(vault, "a").value(), default_agent_blueprint("a"));
  // Reading the default must not store it.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM agent_blueprints"), 0);
  auto stored = upsert_agent_blueprint(vault, "a", {.tools = {"x", "x"}}).value();
  EXPECT_TRUE(stored.memory.empty());
  EXPECT_EQ(stored.updated_at_ms, testing::kStartMs);
  // Valid JSON of the wrong shape: an object where a list is expected. Only that list may read as
  // empty; the persona in the same row must still come through.
  exec(vault, "UPDATE agent_blueprints SET tools_json='{\"a\":1}', persona='p'");
  auto read = get_agent_blueprint(vault, "a").value();
  EXPECT_TRUE(read.tools.empty());
  EXPECT_EQ(read.persona, "p");
}

TEST_F(AgentStoreTest, SquadsKeepTheirCreationTimeAndRefuseABlankName) {
  auto vault = open_vault();
  EXPECT_EQ(upsert_agent_squad(vault, {.name = " "}).error().message(),
            "Squad name cannot be empty");
  auto made = upsert_agent_squad(vault, {.name = "Web", .member_agent_ids = {"b", "a"}}).value();
  EXPECT_EQ(made.id.substr(0, 4), "sqd_");
  clock().advance(std::chrono::milliseconds(7));
  // Members are left out, so the replacement empties the list, while the creation time stays 7 ms
  // behind the update.
  auto replaced = upsert_agent_squad(vault, {.id = made.id, .name = "Web 2"}).value();
  EXPECT_EQ(replaced.created_at_ms, made.created_at_ms);
  EXPECT_TRUE(replaced.member_agent_ids.empty());
  EXPECT_EQ(list_agent_squads(vault).value(), std::vector<AgentSquadDto>{replaced});
  EXPECT_TRUE(delete_agent_squad(vault, made.id).value());
  EXPECT_FALSE(delete_agent_squad(vault, made.id).value());
}

// Rows changed within one millisecond keep the order they were made in, newest first, in every
// list of the store.
TEST_F(AgentStoreTest, ListsKeepRowsOfOneMillisecondNewestMadeFirst) {
  using Make = std::function<std::string(VaultManager&, int)>;
  using List = std::function<std::vector<std::string>(VaultManager&)>;
  // Each case pairs a maker, which returns the id of the row it made, with a reader, which returns
  // the ids in listed order.
  const struct {
    const char* list;
    Make make;
    List read;
  } cases[] = {
      {"agents (one name)",
       [](VaultManager& vault, int) {
         // Ignores its counter because agents are sorted by name after the update time: differing
         // names would decide the order and hide the tie this case is about. With no id given,
         // each call makes a new agent.
         return upsert_agent(vault, {.name = "Coder", .provider = "codex"}).value().id;
       },
       [](VaultManager& vault) { return testing::ids_of(list_agents(vault).value()); }},
      {"sessions",
       [](VaultManager& vault, int k) {
         return create_agent_session(vault, {.agent_id = "a",
                                             .project_id = "p1",
                                             .title = "t" + std::to_string(k),
                                             .status = "dispatched"})
             .value()
             .id;
       },
       [](VaultManager& vault) {
         return testing::ids_of(list_agent_sessions(vault, std::nullopt).value());
       }},
      {"sessions of a project",
       [](VaultManager& vault, int k) {
         return create_agent_session(
                    vault, {.agent_id = "a", .project_id = "p1", .title = std::to_string(k)})
             .value()
             .id;
       },
       [](VaultManager& vault) {
         return testing::ids_of(list_agent_sessions(vault, "p1").value());
       }},
      {"squads",
       [](VaultManager& vault, int k) {
         return upsert_agent_squad(vault, {.name = "Squad " + std::to_string(k)}).value().id;
       },
       [](VaultManager& vault) { return testing::ids_of(list_agent_squads(vault).value()); }},
      {"workflows",
       [](VaultManager& vault, int k) {
         return upsert_agent_workflow(vault, {.name = "Flow " + std::to_string(k)}).value().id;
       },
       [](VaultManager& vault) { return testing::ids_of(list_agent_workflows(vault).value()); }},
      {"protocols",
       [](VaultManager& vault, int k) {
         return upsert_agent_protocol(vault, {.name = "Rule " + std::to_string(k)}).value().id;
       },
       [](VaultManager& vault) { return testing::ids_of(list_agent_protocols(vault).value()); }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.list);
    // Starts each case from an empty directory. The previous vault went out of scope at the end of
    // its iteration, and the new one must be opened only after the removal.
    std::filesystem::remove_all(vault_dir());
    auto vault = open_vault();
    const auto made = testing::make_rows_in_shared_milliseconds(
        clock(), 100, 3, [&](int k) { return entry.make(vault, k); });
    EXPECT_EQ(entry.read(vault), testing::newest_made_first(made));
  }
}

// Catalog entries that tie on category, memory and name keep the order they were added in.
TEST_F(AgentStoreTest, ModelsThatTieKeepTheOrderTheyWereAddedIn) {
  auto vault = open_vault();
  // Every twin has the same name and the same default category and memory, so nothing but the
  // order of insertion can separate them.
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int) {
    return upsert_model_catalog_item(vault, {.name = "Twin"}).value().id;
  });
  const auto catalog = list_model_catalog(vault).value();
  std::vector<std::string> twins;
  for (const auto& model : catalog) {
    // The built-in entries are in the same list; picking out the twins keeps their relative order.
    if (model.name == "Twin") twins.push_back(model.id);
  }
  // Compared without reversing: the catalog lists ties oldest first, unlike the lists in the test
  // above.
  EXPECT_EQ(twins, made);
}

}  // namespace
}  // namespace varmello::vault
