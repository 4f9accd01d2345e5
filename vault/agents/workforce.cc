/*
 * Loads and saves agent blueprints and squads as rows of the vault's database. Calls that touch
 * the database take its lock first, run SQL built over a shared column list, and map rows to and
 * from the records by name. A save replaces the whole row, so a caller who wants to change one
 * field must send the others again. Reading a blueprint that was not stored falls back to a
 * built-in one. The lock is declared before the statements made from its connection, so it is
 * released after they are destroyed.
 */
#include "vault/agents/workforce.h"

#include <array>
#include <string>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

namespace {

// Serves both the SELECT and the INSERT. The INSERT pairs these columns with its VALUES
// placeholders by position, so a column added or moved here must be added or moved there as well.
constexpr std::string_view kBlueprintColumns =
    "agent_id, persona, system_prompt, human_loop_mode, escalation_rule, files_json, "
    "folders_json, memory_json, graph_json, mcps_json, apis_json, tools_json, skills_json, "
    "guardrails_json, evals_json, orchestration_json, subagents_json, updated_at_ms";
// These are record field names, not column names: `files` here stands for the column `files_json`.
// A new list field needs an entry here, a `_json` column above and a larger array size.
constexpr std::array<std::string_view, 12> kBlueprintLists = {
    "files", "folders", "memory",     "graph", "mcps",          "apis",
    "tools", "skills",  "guardrails", "evals", "orchestration", "subagents"};

// Also shared by reading and writing; the VALUES list in `upsert_agent_squad` must keep this
// order.
constexpr std::string_view kSquadColumns =
    "id, name, description, leader_agent_id, member_agent_ids_json, strategy, shared_memory, "
    "talk_channel_id, status, created_at_ms, updated_at_ms";
constexpr std::array<std::string_view, 1> kSquadLists = {"member_agent_ids"};

}  // namespace

// Fields not named here keep their initialisers: the loop mode is "on_the_loop", persona and
// system prompt are empty, and so are lists such as files and skills.
AgentBlueprintDto default_agent_blueprint(std::string_view agent_id) {
  return AgentBlueprintDto{
      .agent_id = std::string(agent_id),
      .escalation_rule = "Bizonytalanság vagy destructív művelet esetén emberi jóváhagyás",
      .memory = {"Session memória (episodic)"},
      .mcps = {"Quendrial Zozuz MCP"},
      .tools = {"vfs_read", "project_task_create"},
      .guardrails = {"Nincs titkos kulcs kiszivárgás"},
      .orchestration = {"Supervisor loop"},
  };
}

base::Result<AgentBlueprintDto> get_agent_blueprint(VaultManager& vault,
                                                    std::string_view agent_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT " + std::string(kBlueprintColumns) + " FROM agent_blueprints WHERE agent_id=?1"));
  TRY(statement.bind_all(agent_id));
  auto found = TRY(db::read_first_row<AgentBlueprintDto>(statement, kBlueprintLists));
  // A missing row is not an error. The default is built for the asked id and is not written, so a
  // later read builds it again until a blueprint is saved.
  if (!found) return default_agent_blueprint(agent_id);
  return std::move(*found);
}

// The earlier row is not read, so nothing of it is merged in: a list that arrives empty ends up
// empty in the table too.
base::Result<AgentBlueprintDto> upsert_agent_blueprint(VaultManager& vault,
                                                       std::string_view agent_id,
                                                       UpsertAgentBlueprintReq request) {
  // The id comes from the argument and the time from the vault's clock, since the request carries
  // neither.
  AgentBlueprintDto blueprint{.agent_id = std::string(agent_id),
                              .persona = std::move(request.persona),
                              .system_prompt = std::move(request.system_prompt),
                              .human_loop_mode = std::move(request.human_loop_mode),
                              .escalation_rule = std::move(request.escalation_rule),
                              .files = std::move(request.files),
                              .folders = std::move(request.folders),
                              .memory = std::move(request.memory),
                              .graph = std::move(request.graph),
                              .mcps = std::move(request.mcps),
                              .apis = std::move(request.apis),
                              .tools = std::move(request.tools),
                              .skills = std::move(request.skills),
                              .guardrails = std::move(request.guardrails),
                              .evals = std::move(request.evals),
                              .orchestration = std::move(request.orchestration),
                              .subagents = std::move(request.subagents),
                              .updated_at_ms = vault.now_ms()};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The placeholders are filled from the record by name, with lists going to their `_json` names.
  // OR REPLACE makes one statement serve both a first save and a later one.
  TRY(db::execute_record(
      lock.connection(),
      "INSERT OR REPLACE INTO agent_blueprints (" + std::string(kBlueprintColumns) +
          ") VALUES (:agent_id, :persona, :system_prompt, :human_loop_mode, :escalation_rule, "
          ":files_json, :folders_json, :memory_json, :graph_json, :mcps_json, :apis_json, "
          ":tools_json, :skills_json, :guardrails_json, :evals_json, :orchestration_json, "
          ":subagents_json, :updated_at_ms)",
      blueprint));
  return blueprint;
}

base::Result<std::vector<AgentSquadDto>> list_agent_squads(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // `rowid` settles equal times. A replaced row is deleted and inserted anew, so of two squads
  // saved in the same millisecond the later save normally comes first.
  db::Statement statement =
      TRY(lock.connection().prepare("SELECT " + std::string(kSquadColumns) +
                                    " FROM agent_squads ORDER BY updated_at_ms DESC, rowid DESC"));
  std::vector<AgentSquadDto> squads;
  TRY(db::visit_readable_rows<AgentSquadDto>(
      statement, [&](AgentSquadDto&& squad) { squads.push_back(std::move(squad)); }, kSquadLists));
  return squads;
}

base::Result<AgentSquadDto> upsert_agent_squad(VaultManager& vault, UpsertAgentSquadReq request) {
  // The name is checked and stored in trimmed form: "  Ops " is saved as "Ops", and "   " is
  // refused before the database is touched.
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Squad name cannot be empty");
  // A given id is kept exactly as sent, spaces around it included (as workflows and protocols
  // keep theirs); one of white space only counts as none.
  std::string id = request.id.value_or("");
  if (base::trim_white_space(id).empty()) id = base::new_prefixed_id("sqd_");
  // Read once, so a new squad gets the same creation and update time.
  const std::uint64_t now = vault.now_ms();
  AgentSquadDto squad{.id = std::move(id),
                      .name = std::move(name),
                      .description = std::move(request.description),
                      .leader_agent_id = std::move(request.leader_agent_id),
                      .member_agent_ids = std::move(request.member_agent_ids),
                      .strategy = std::move(request.strategy),
                      .shared_memory = std::move(request.shared_memory),
                      .talk_channel_id = std::move(request.talk_channel_id),
                      .status = std::move(request.status),
                      .created_at_ms = now,
                      .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  {
    // The row about to be replaced holds the creation time, so it must be read before the write. A
    // squad created at 1000 and saved again at 5000 keeps 1000 and gets 5000 as its update time.
    // The inner block ends the statement before the insert runs.
    db::Statement statement =
        TRY(connection.prepare("SELECT created_at_ms FROM agent_squads WHERE id=?1"));
    TRY(statement.bind_all(squad.id));
    if (TRY(statement.step())) {
      squad.created_at_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(0)));
    }
  }
  // OR REPLACE drops the old row entirely, which is why the creation time has to be put back
  // through the record.
  TRY(db::execute_record(connection,
                         "INSERT OR REPLACE INTO agent_squads (" + std::string(kSquadColumns) +
                             ") VALUES (:id, :name, :description, :leader_agent_id, "
                             ":member_agent_ids_json, :strategy, :shared_memory, "
                             ":talk_channel_id, :status, :created_at_ms, :updated_at_ms)",
                         squad));
  return squad;
}

// The id is matched exactly as given, without trimming, because squads keep their ids as sent. An
// unknown id gives false, not an error.
base::Result<bool> delete_agent_squad(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM agent_squads WHERE id=?1", id));
  // The count belongs to the connection's latest statement, so it must be read before another
  // write and while the lock is still held.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
