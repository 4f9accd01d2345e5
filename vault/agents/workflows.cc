/*
 * Stores workflows and protocols in two tables through parallel sets of functions. An upsert
 * checks the name, builds a complete record with the values of a new row, then, under the database
 * lock, takes over the bookkeeping of any stored row before replacing it. Callers cannot set that
 * bookkeeping through an upsert: a workflow's last run changes through mark_workflow_run, and a
 * protocol's trigger count is only carried along here.
 */
#include "vault/agents/workflows.h"

#include <array>
#include <string>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

namespace {

// Shared by the reads and the INSERT, which matches columns to placeholders by position. A new
// column must go in at the same place in both: `steps_json` is sixth here and sixth among the
// placeholders.
constexpr std::string_view kWorkflowColumns =
    "id, name, description, trigger_kind, squad_id, steps_json, enabled, last_run_ms, "
    "last_status, created_at_ms, updated_at_ms";
// Names the record member, not its column `steps_json`. Listing it lets a workflow whose steps do
// not decode still be read, with no steps, instead of being dropped.
constexpr std::array<std::string_view, 1> kWorkflowLists = {"steps"};
// Bound by the same position rule to the placeholders in upsert_agent_protocol; `triggered_count`
// is eighth in both.
constexpr std::string_view kProtocolColumns =
    "id, name, event_trigger, severity, condition_expr, actions_json, enabled, triggered_count, "
    "created_at_ms, updated_at_ms";
constexpr std::array<std::string_view, 1> kProtocolLists = {"actions"};

// A missing id and a blank one both ask for a new id. Any other id is returned untrimmed, so " x "
// keeps its spaces and names a different row than "x".
std::string chosen_id(const std::optional<std::string>& id, std::string_view prefix) {
  if (id && !base::trim_white_space(*id).empty()) return *id;
  return base::new_prefixed_id(prefix);
}

}  // namespace

base::Result<std::vector<AgentWorkflowDto>> list_agent_workflows(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Update times are in milliseconds and can tie; rowid DESC then puts the row inserted last
  // first.
  db::Statement statement = TRY(
      lock.connection().prepare("SELECT " + std::string(kWorkflowColumns) +
                                " FROM agent_workflows ORDER BY updated_at_ms DESC, rowid DESC"));
  std::vector<AgentWorkflowDto> workflows;
  // Unreadable rows never reach the callback, so the list can be shorter than the table.
  TRY(db::visit_readable_rows<AgentWorkflowDto>(
      statement, [&](AgentWorkflowDto&& w) { workflows.push_back(std::move(w)); }, kWorkflowLists));
  return workflows;
}

base::Result<AgentWorkflowDto> upsert_agent_workflow(VaultManager& vault,
                                                     UpsertAgentWorkflowReq request) {
  // Runs before the clock, the id and the lock, so a blank name costs nothing and leaves the table
  // as it was.
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Workflow name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  // Describes a workflow that has never run. The id is fixed here because the lookup below needs
  // it; a freshly generated one simply finds no row.
  AgentWorkflowDto workflow{.id = chosen_id(request.id, "wfl_"),
                            .name = std::move(name),
                            .description = std::move(request.description),
                            .trigger_kind = std::move(request.trigger_kind),
                            .squad_id = std::move(request.squad_id),
                            .steps = std::move(request.steps),
                            .enabled = request.enabled,
                            .last_run_ms = 0,
                            .last_status = default_status_idle(),
                            .created_at_ms = now,
                            .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  {
    // The braces end this statement before the write: it is stepped once, not to its end, and
    // would otherwise still be open on the same connection. The column numbers below follow this
    // short SELECT, not the shared column list.
    db::Statement statement = TRY(connection.prepare(
        "SELECT created_at_ms, last_run_ms, last_status FROM agent_workflows WHERE id=?1"));
    TRY(statement.bind_all(workflow.id));
    // No row means a new workflow, and the values above stand. A workflow made at 1000 and saved
    // again at 1007 keeps 1000 as its creation time, gets 1007 as its update time and keeps its
    // last run.
    if (TRY(statement.step())) {
      workflow.created_at_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(0)));
      workflow.last_run_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(1)));
      workflow.last_status = TRY(statement.column_text(2));
    }
  }
  // Replacing deletes the stored row and inserts a whole new one, which is why the three values
  // had to be fetched first, under the same lock.
  TRY(db::execute_record(connection,
                         "INSERT OR REPLACE INTO agent_workflows (" +
                             std::string(kWorkflowColumns) +
                             ") VALUES (:id, :name, :description, :trigger_kind, :squad_id, "
                             ":steps_json, :enabled, :last_run_ms, :last_status, :created_at_ms, "
                             ":updated_at_ms)",
                         workflow));
  // Hands back the record as it was written, without reading the row again.
  return workflow;
}

base::Result<bool> delete_agent_workflow(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM agent_workflows WHERE id=?1", id));
  // Counts the rows of the DELETE just run, so an unknown id gives false, not an error.
  return lock.connection().changes() > 0;
}

base::Result<std::optional<AgentWorkflowDto>> mark_workflow_run(VaultManager& vault,
                                                                std::string_view id,
                                                                std::string_view status) {
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // ?1 is used twice, so the run time and the update time are the same reading. A run therefore
  // also moves the workflow up in the list, which is sorted by update time.
  TRY(lock.connection().execute(
      "UPDATE agent_workflows SET last_run_ms=?1, last_status=?2, updated_at_ms=?1 WHERE id=?3",
      now, status, id));
  // Under the same hold of the lock, so it shows the row just updated. With an unknown id the
  // UPDATE changed nothing, and this finds nothing either.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT " + std::string(kWorkflowColumns) + " FROM agent_workflows WHERE id=?1"));
  TRY(statement.bind_all(id));
  return db::read_first_row<AgentWorkflowDto>(statement, kWorkflowLists);
}

base::Result<std::vector<AgentProtocolDto>> list_agent_protocols(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Sorted as the workflows are, so saving a protocol brings it to the front, ahead of others
  // saved in the same millisecond.
  db::Statement statement = TRY(
      lock.connection().prepare("SELECT " + std::string(kProtocolColumns) +
                                " FROM agent_protocols ORDER BY updated_at_ms DESC, rowid DESC"));
  std::vector<AgentProtocolDto> protocols;
  TRY(db::visit_readable_rows<AgentProtocolDto>(
      statement, [&](AgentProtocolDto&& p) { protocols.push_back(std::move(p)); }, kProtocolLists));
  return protocols;
}

base::Result<AgentProtocolDto> upsert_agent_protocol(VaultManager& vault,
                                                     UpsertAgentProtocolReq request) {
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Protocol name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  // The request has no say in the trigger count: it starts at 0 here and is replaced below if the
  // protocol is already stored.
  AgentProtocolDto protocol{.id = chosen_id(request.id, "prt_"),
                            .name = std::move(name),
                            .event_trigger = std::move(request.event_trigger),
                            .severity = std::move(request.severity),
                            .condition_expr = std::move(request.condition_expr),
                            .actions = std::move(request.actions),
                            .enabled = request.enabled,
                            .triggered_count = 0,
                            .created_at_ms = now,
                            .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  {
    // Scoped like the lookup for workflows, so that the statement is gone before the row it read
    // is replaced.
    db::Statement statement = TRY(connection.prepare(
        "SELECT created_at_ms, triggered_count FROM agent_protocols WHERE id=?1"));
    TRY(statement.bind_all(protocol.id));
    // Without this, each edit would reset the count: a protocol stored with 4 triggers keeps 4
    // after it is renamed.
    if (TRY(statement.step())) {
      protocol.created_at_ms = static_cast<std::uint64_t>(TRY(statement.column_int64(0)));
      protocol.triggered_count = static_cast<std::uint64_t>(TRY(statement.column_int64(1)));
    }
  }
  // The lock taken before the lookup is still held, so the count written back is the one just
  // read.
  TRY(db::execute_record(connection,
                         "INSERT OR REPLACE INTO agent_protocols (" +
                             std::string(kProtocolColumns) +
                             ") VALUES (:id, :name, :event_trigger, :severity, :condition_expr, "
                             ":actions_json, :enabled, :triggered_count, :created_at_ms, "
                             ":updated_at_ms)",
                         protocol));
  return protocol;
}

base::Result<bool> delete_agent_protocol(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM agent_protocols WHERE id=?1", id));
  // Must follow the DELETE directly, since a further change on this connection would alter the
  // count.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
