#include "vault/agents/agents.h"

#include <array>
#include <string>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

namespace {

constexpr std::string_view kAgentColumns =
    "id, name, provider, kind, endpoint_url, model_name, binary_path, status, capabilities_json, "
    "notes, created_at_ms, updated_at_ms";
constexpr std::string_view kSessionColumns =
    "id, agent_id, agent_name, provider, project_id, task_id, talk_channel_id, title, status, "
    "prompt, response_text, ingested_tasks_json, created_at_ms, updated_at_ms";

// A list column that is not a JSON array of texts reads as an empty list.
constexpr std::array<std::string_view, 1> kLenientAgent = {"capabilities"};
constexpr std::array<std::string_view, 1> kLenientSession = {"ingested_tasks"};

std::string agent_select(std::string_view tail) {
  return "SELECT " + std::string(kAgentColumns) + " FROM agents " + std::string(tail);
}
std::string session_select(std::string_view tail) {
  return "SELECT " + std::string(kSessionColumns) + " FROM agent_sessions " + std::string(tail);
}

base::Result<std::optional<AgentSessionDto>> read_session(db::Connection& connection,
                                                          std::string_view id) {
  db::Statement statement = TRY(connection.prepare(session_select("WHERE id=?1")));
  TRY(statement.bind_all(id));
  std::optional<AgentSessionDto> found;
  TRY(db::visit_readable_rows<AgentSessionDto>(
      statement, [&](AgentSessionDto&& session) { found = std::move(session); }, kLenientSession));
  return found;
}

}  // namespace

base::Result<std::vector<AgentDto>> list_agents(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(
      lock.connection().prepare(agent_select("ORDER BY updated_at_ms DESC, name ASC, rowid DESC")));
  std::vector<AgentDto> agents;
  TRY(db::visit_readable_rows<AgentDto>(
      statement, [&](AgentDto&& agent) { agents.push_back(std::move(agent)); }, kLenientAgent));
  return agents;
}

base::Result<std::optional<AgentDto>> get_agent(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(agent_select("WHERE id=?1")));
  TRY(statement.bind_all(id));
  std::optional<AgentDto> found;
  TRY(db::visit_readable_rows<AgentDto>(
      statement, [&](AgentDto&& agent) { found = std::move(agent); }, kLenientAgent));
  return found;
}

base::Result<AgentDto> upsert_agent(VaultManager& vault, UpsertAgentReq request,
                                    const KeepsStoredEndpoint& keeps_stored_endpoint) {
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Az agent neve kötelező.");
  std::string id(base::trim_white_space(request.id.value_or("")));
  if (id.empty()) id = base::new_prefixed_id("agt_");
  if (request.model_name.empty() && request.model) request.model_name = *request.model;
  if (request.binary_path.empty() && request.command) request.binary_path = *request.command;
  const std::uint64_t now = vault.now_ms();
  AgentDto agent{.id = std::move(id),
                 .name = std::move(name),
                 .provider = std::move(request.provider),
                 .kind = std::move(request.kind),
                 .endpoint_url = std::move(request.endpoint_url),
                 .model_name = std::move(request.model_name),
                 .binary_path = std::move(request.binary_path),
                 .status = std::move(request.status),
                 .capabilities = std::move(request.capabilities),
                 .notes = std::move(request.notes),
                 .created_at_ms = now,
                 .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  {
    db::Statement statement =
        TRY(connection.prepare("SELECT created_at_ms, endpoint_url FROM agents WHERE id=?1"));
    TRY(statement.bind_all(agent.id));
    if (TRY(statement.step())) {
      agent.created_at_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(0)));
      // Read under the same lock as the write, so that the address kept is the one stored.
      if (keeps_stored_endpoint) {
        if (auto stored = statement.column_text_if_text(1);
            stored && keeps_stored_endpoint(*stored, agent.endpoint_url)) {
          agent.endpoint_url = std::move(*stored);
        }
      }
    }
  }
  TRY(db::execute_record(connection,
                         "INSERT OR REPLACE INTO agents (" + std::string(kAgentColumns) +
                             ") VALUES (:id, :name, :provider, :kind, :endpoint_url, "
                             ":model_name, :binary_path, :status, :capabilities_json, :notes, "
                             ":created_at_ms, :updated_at_ms)",
                         agent));
  return agent;
}

base::Result<bool> delete_agent(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM agents WHERE id=?1", id));
  return lock.connection().changes() > 0;
}

base::Result<std::vector<AgentSessionDto>> list_agent_sessions(
    VaultManager& vault, std::optional<std::string_view> project_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      session_select(project_id ? "WHERE project_id=?1 ORDER BY updated_at_ms DESC, rowid DESC"
                                : "ORDER BY updated_at_ms DESC, rowid DESC")));
  if (project_id) TRY(statement.bind_all(*project_id));
  std::vector<AgentSessionDto> sessions;
  TRY(db::visit_readable_rows<AgentSessionDto>(
      statement, [&](AgentSessionDto&& session) { sessions.push_back(std::move(session)); },
      kLenientSession));
  return sessions;
}

base::Result<std::optional<AgentSessionDto>> get_agent_session(VaultManager& vault,
                                                               std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_session(lock.connection(), id);
}

base::Result<AgentSessionDto> create_agent_session(VaultManager& vault, NewAgentSession session) {
  const std::uint64_t now = vault.now_ms();
  AgentSessionDto stored{.id = base::new_prefixed_id("ags_"),
                         .agent_id = std::move(session.agent_id),
                         .agent_name = std::move(session.agent_name),
                         .provider = std::move(session.provider),
                         .project_id = std::move(session.project_id),
                         .task_id = std::move(session.task_id),
                         .talk_channel_id = std::move(session.talk_channel_id),
                         .title = std::move(session.title),
                         .status = std::move(session.status),
                         .prompt = std::move(session.prompt),
                         .response_text = std::move(session.response_text),
                         .ingested_tasks = {},
                         .created_at_ms = now,
                         .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(db::execute_record(lock.connection(),
                         "INSERT INTO agent_sessions (" + std::string(kSessionColumns) +
                             ") VALUES (:id, :agent_id, :agent_name, :provider, :project_id, "
                             ":task_id, :talk_channel_id, :title, :status, :prompt, "
                             ":response_text, :ingested_tasks_json, :created_at_ms, "
                             ":updated_at_ms)",
                         stored));
  return stored;
}

base::Result<AgentSessionDto> update_agent_session(VaultManager& vault, std::string_view id,
                                                   const AgentSessionChange& change) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto found = TRY(read_session(connection, id));
  if (!found) return base::Error::not_found("Agent session " + std::string(id) + " not found");
  AgentSessionDto session = std::move(*found);
  if (change.status) session.status = *change.status;
  if (change.response_text) session.response_text = *change.response_text;
  if (change.talk_channel_id) session.talk_channel_id = *change.talk_channel_id;
  if (change.ingested_tasks) session.ingested_tasks = *change.ingested_tasks;
  session.updated_at_ms = vault.now_ms();
  TRY(db::execute_record(connection,
                         "UPDATE agent_sessions SET status=:status, response_text=:response_text, "
                         "talk_channel_id=:talk_channel_id, "
                         "ingested_tasks_json=:ingested_tasks_json, updated_at_ms=:updated_at_ms "
                         "WHERE id=:id",
                         session));
  return session;
}

}  // namespace varmello::vault
