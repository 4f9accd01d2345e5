/*
 * Stores automations and the log of their runs in two tables, and works out when a scheduled one
 * is next due. Each public function takes the database lock for its own work and returns plain
 * records, so callers hold no statement or row. Saving replaces the whole row but carries the run
 * history over from the old one; recording a run adds a log row and moves the automation's next
 * time on. Finding due automations only reads: one stays due until a run is recorded or it is
 * saved again. Minutes are bounded both when written and when read, so the time arithmetic cannot
 * wrap.
 */
#include "vault/automations/automations.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "base/ids.h"
#include "base/saturating.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The 24 columns in table order; the bounds a row reads with are applied here.
constexpr std::string_view kAutomationColumns =
    "id, name, description, enabled, trigger_kind, schedule_kind, schedule_expr, "
    "MAX(interval_minutes, 1) AS interval_minutes, event_type, action_kind, action_config_json, "
    "last_run_ms, next_run_ms, last_status, run_count, created_at_ms, updated_at_ms, watch_path, "
    "threshold_mb, MAX(threshold_count, 0) AS threshold_count, condition_logic, conditions_json, "
    "actions_json, MAX(cooldown_minutes, 1) AS cooldown_minutes";

// Columns added after the table's first form and the JSON columns: a value that does not read
// keeps the field's default (an empty text or list, 0, "all", 15, an empty object).
constexpr std::array<std::string_view, 8> kLenientColumns = {
    "watch_path", "threshold_mb", "threshold_count",  "condition_logic",
    "conditions", "actions",      "cooldown_minutes", "action_config"};

// The longest interval or cooldown in minutes whose milliseconds still fit the table's signed
// 64-bit times (about 292 million years): a longer one means the same "practically never", and
// one past it would wrap into a short wait.
constexpr std::uint64_t kMaxMinutes = std::numeric_limits<std::int64_t>::max() / 60000;

// Zero becomes 1, so a schedule cannot come due again at the very moment it ran. Multiplying a
// result by 60000 stays within the signed 64-bit range.
std::uint64_t bounded_minutes(std::uint64_t minutes) {
  return std::clamp<std::uint64_t>(minutes, 1, kMaxMinutes);
}

// `now` plus `minutes`, held to the largest time the table keeps.
std::uint64_t minutes_after(std::uint64_t now, std::uint64_t minutes) {
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The bounded product fits by itself, but adding `now` can pass the signed range: `kMaxMinutes`
  // times 60000 is only 55807 below its top. The unsigned sum saturates and is then cut to
  // `kLatest`, so the cast to a signed value when storing cannot turn negative.
  return std::min(base::saturating_add(now, bounded_minutes(minutes) * 60000), kLatest);
}

// Serves both the INSERT and the SELECT of runs. The VALUES list in `record_automation_run` names
// its parameters in this same order, so a new column must go into both places.
constexpr std::string_view kRunColumns =
    "id, automation_id, status, trigger_source, output, duration_ms, started_at_ms";

// `tail` is pasted into the SQL as it stands: callers pass fixed clauses only and bind values
// through ?1.
std::string automation_select(std::string_view tail) {
  return "SELECT " + std::string(kAutomationColumns) + " FROM automations " + std::string(tail);
}

// Applied to each row after reading, by the list and the single read alike, so callers see the
// same bounds whichever way they fetch an automation.
void settle(AutomationDto& automation) {
  // An empty stored text reads without error, so the field's default does not step in and has to
  // be set here.
  if (automation.condition_logic.empty()) automation.condition_logic = default_cond_logic();
  // A row written by an older version or imported may hold more: its readers multiply by 60000.
  automation.interval_minutes = bounded_minutes(automation.interval_minutes);
  automation.cooldown_minutes = bounded_minutes(automation.cooldown_minutes);
}

// Runs a prepared and bound statement built by `automation_select`. The caller must keep its
// database lock until this returns, because the rows are read here and not when the statement is
// prepared.
base::Result<std::vector<AutomationDto>> readable_automations(db::Statement& statement) {
  std::vector<AutomationDto> automations;
  TRY(db::visit_readable_rows<AutomationDto>(
      statement,
      [&](AutomationDto&& automation) {
        settle(automation);
        automations.push_back(std::move(automation));
      },
      kLenientColumns));
  return automations;
}

// Takes a connection rather than the vault, so that `upsert_automation` can read its row back
// under the lock it already holds. No match is an empty optional, not an error.
base::Result<std::optional<AutomationDto>> read_automation(db::Connection& connection,
                                                           std::string_view id) {
  db::Statement statement = TRY(connection.prepare(automation_select("WHERE id=?1")));
  TRY(statement.bind_all(id));
  auto found = TRY(db::read_first_row<AutomationDto>(statement, kLenientColumns));
  if (found) settle(*found);
  return found;
}

// What a save must not reset: the creation time and the run history. The request has no such
// fields, so they are read from the old row. The defaults describe an automation that has never
// run.
struct KeptFields {
  std::uint64_t created_at_ms = 0;
  std::uint64_t last_run_ms = 0;
  std::uint64_t run_count = 0;
  std::string last_status = "idle";
};
VARMELLO_RECORD(KeptFields, JREQ(created_at_ms), JREQ(last_run_ms), JREQ(run_count),
                JREQ(last_status));

}  // namespace

base::Result<std::vector<AutomationDto>> list_automations(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // `rowid` settles the order of rows saved in the same millisecond, the later insert first.
  db::Statement statement =
      TRY(lock.connection().prepare(automation_select("ORDER BY updated_at_ms DESC, rowid DESC")));
  return readable_automations(statement);
}

base::Result<std::optional<AutomationDto>> get_automation(VaultManager& vault,
                                                          std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_automation(lock.connection(), id);
}

// Creates or replaces by id. An absent or blank id gets a new one; an id that is given but not in
// the table is inserted under that id.
base::Result<AutomationDto> upsert_automation(VaultManager& vault, UpsertAutomationReq request) {
  std::string name(base::trim_white_space(request.name));
  // Checked on the trimmed name, which is also the one stored, before the lock is taken: a name of
  // spaces only is refused without touching the database.
  if (name.empty()) return base::Error::invalid("Az automatizmus neve kötelező.");
  const std::uint64_t now = vault.now_ms();
  const std::uint64_t interval = bounded_minutes(request.interval_minutes);
  const std::uint64_t cooldown = bounded_minutes(request.cooldown_minutes);
  std::string id = request.id && !base::trim_white_space(*request.id).empty()
                       ? *request.id
                       : base::new_prefixed_id("auto_");

  // Taken before the old row is read and held until the new one is read back, so another holder of
  // this lock cannot record a run in between and have its count overwritten.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Statement kept_statement = TRY(connection.prepare(
      "SELECT created_at_ms, last_run_ms, run_count, last_status FROM automations WHERE id=?1"));
  TRY(kept_statement.bind_all(id));
  // With no old row only the creation time differs from the defaults.
  KeptFields kept = TRY(db::read_first_row<KeptFields>(kept_statement))
                        .value_or(KeptFields{.created_at_ms = now});
  // Only an enabled automation with the "schedule" trigger gets a next time; the others store 0,
  // which `due_automations` leaves out. Saving restarts the wait from now: saved at 1,000,000 ms
  // with 5 minutes, it is next due at 1,300,000.
  const bool scheduled = request.enabled && request.trigger_kind == "schedule";
  // `id` is copied, not moved, because the read-back below still needs it. Odd values are
  // corrected rather than refused: a negative `threshold_mb` becomes 0, and any `condition_logic`
  // other than "any" becomes "all".
  AutomationDto automation{
      .id = id,
      .name = std::move(name),
      .description = std::move(request.description),
      .enabled = request.enabled,
      .trigger_kind = std::move(request.trigger_kind),
      .schedule_kind = std::move(request.schedule_kind),
      .schedule_expr = std::move(request.schedule_expr),
      .interval_minutes = interval,
      .event_type = std::move(request.event_type),
      .action_kind = std::move(request.action_kind),
      .action_config = std::move(request.action_config),
      .watch_path = std::string(base::trim_white_space(request.watch_path)),
      .threshold_mb = request.threshold_mb < 0 ? 0 : request.threshold_mb,
      // Held to the table's signed range: a larger count would read back as 0.
      .threshold_count = std::min<std::uint64_t>(request.threshold_count,
                                                 std::numeric_limits<std::int64_t>::max()),
      .condition_logic = request.condition_logic == "any" ? "any" : "all",
      .conditions = std::move(request.conditions),
      .actions = std::move(request.actions),
      .cooldown_minutes = cooldown,
      .last_run_ms = kept.last_run_ms,
      .next_run_ms = scheduled ? minutes_after(now, interval) : 0,
      .last_status = std::move(kept.last_status),
      .run_count = kept.run_count,
      .created_at_ms = kept.created_at_ms,
      .updated_at_ms = now,
  };
  // REPLACE deletes the old row and inserts a new one, so each column left out of this list would
  // fall back to its table default. This is why the kept fields are written again along with the
  // rest.
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO automations (id, name, description, enabled, trigger_kind, "
      "schedule_kind, schedule_expr, interval_minutes, event_type, action_kind, "
      "action_config_json, last_run_ms, next_run_ms, last_status, run_count, created_at_ms, "
      "updated_at_ms, watch_path, threshold_mb, threshold_count, condition_logic, "
      "conditions_json, actions_json, cooldown_minutes) VALUES (:id, :name, :description, "
      ":enabled, :trigger_kind, :schedule_kind, :schedule_expr, :interval_minutes, :event_type, "
      ":action_kind, :action_config_json, :last_run_ms, :next_run_ms, :last_status, :run_count, "
      ":created_at_ms, :updated_at_ms, :watch_path, :threshold_mb, :threshold_count, "
      ":condition_logic, :conditions_json, :actions_json, :cooldown_minutes)",
      automation));
  // Returns the row as later reads will give it, with the column bounds and `settle` applied, not
  // the record built above.
  auto stored = TRY(read_automation(connection, id));
  if (!stored) return base::Error::internal("Stored automation missing");
  return std::move(*stored);
}

base::Result<bool> delete_automation(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto transaction = TRY(db::Transaction::begin(connection));
  // The runs go in the same transaction as the automation, so a failure between the two statements
  // cannot leave one without the other.
  TRY(connection.execute("DELETE FROM automation_runs WHERE automation_id=?1", id));
  TRY(connection.execute("DELETE FROM automations WHERE id=?1", id));
  // `changes()` counts the rows of the latest statement only, so it must be read right after the
  // second DELETE. The result is false when no automation had this id, even if runs were removed.
  const bool removed = connection.changes() > 0;
  TRY(transaction.commit());
  return removed;
}

base::Result<std::vector<AutomationDto>> due_automations(VaultManager& vault, std::int64_t now_ms) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // `next_run_ms > 0` keeps out rows with no next time, since 0 would otherwise count as long
  // past. A time equal to `now_ms` is due. The rows come in no promised order.
  db::Statement statement = TRY(lock.connection().prepare(
      automation_select("WHERE enabled=1 AND trigger_kind='schedule' AND next_run_ms > 0 AND "
                        "next_run_ms <= ?1")));
  TRY(statement.bind_all(now_ms));
  return readable_automations(statement);
}

// For triggers that are not driven by the clock as well: it looks at neither `next_run_ms` nor the
// cooldown, which are left to the caller.
base::Result<std::vector<AutomationDto>> list_enabled_automations_by_trigger(
    VaultManager& vault, std::string_view trigger_kind) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(automation_select(
      "WHERE enabled=1 AND trigger_kind=?1 ORDER BY updated_at_ms DESC, rowid DESC")));
  TRY(statement.bind_all(trigger_kind));
  return readable_automations(statement);
}

base::Result<AutomationRunDto> record_automation_run(
    VaultManager& vault, std::string_view automation_id, std::string_view status,
    std::string_view trigger_source, std::string_view output, std::uint64_t duration_ms) {
  // One reading of the clock serves the run row, `last_run_ms`, `updated_at_ms` and the base of
  // the next time, so the two tables agree to the millisecond.
  const std::uint64_t now = vault.now_ms();
  AutomationRunDto run{
      .id = base::new_prefixed_id("arun_"),
      .automation_id = std::string(automation_id),
      .status = std::string(status),
      .trigger_source = std::string(trigger_source),
      .output = std::string(output),
      .duration_ms = duration_ms,
      .started_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Stays 1 when the automation is not found, for example because it was deleted while running.
  // The run is then still logged, and the UPDATE below matches no row. Any other error ends the
  // call before anything is written.
  std::int64_t interval = 1;
  auto stored_interval =
      connection.query_int64("SELECT interval_minutes FROM automations WHERE id=?1", automation_id);
  if (stored_interval) {
    interval = std::max<std::int64_t>(*stored_interval, 1);
  } else if (stored_interval.error().kind() != base::ErrorKind::not_found) {
    return std::move(stored_interval).error();
  }
  // Counted from the time of recording, not from the time that was due, so runs missed while
  // nothing was recorded are not made up one by one.
  const std::uint64_t next = minutes_after(now, static_cast<std::uint64_t>(interval));
  // The run row and the stamp go together: a run is never logged without its bookkeeping.
  auto transaction = TRY(db::Transaction::begin(connection));
  TRY(db::execute_record(connection,
                         "INSERT INTO automation_runs (" + std::string(kRunColumns) +
                             ") VALUES (:id, :automation_id, :status, :trigger_source, :output, "
                             ":duration_ms, :started_at_ms)",
                         run));
  // Sets a next time whatever the trigger; `due_automations` tests the trigger and the enabled
  // flag itself, so this starts no other kind. The count is raised in SQL from the stored value.
  // Setting `updated_at_ms` also moves the automation to the top of the lists.
  TRY(connection.execute(
      "UPDATE automations SET last_run_ms=?1, next_run_ms=?2, last_status=?3, "
      "run_count=run_count+1, updated_at_ms=?1 WHERE id=?4",
      static_cast<std::int64_t>(now), static_cast<std::int64_t>(next), status, automation_id));
  TRY(transaction.commit());
  return run;
}

base::Result<std::vector<AutomationRunDto>> list_automation_runs(
    VaultManager& vault, std::optional<std::string_view> automation_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  const std::string head = "SELECT " + std::string(kRunColumns) + " FROM automation_runs ";
  // The newest runs only: up to 40 for one automation, up to 60 across all of them.
  db::Statement statement = TRY(lock.connection().prepare(
      automation_id
          ? head + "WHERE automation_id=?1 ORDER BY started_at_ms DESC, rowid DESC LIMIT 40"
          : head + "ORDER BY started_at_ms DESC, rowid DESC LIMIT 60"));
  // Only the filtered statement has a ?1 to bind.
  if (automation_id) TRY(statement.bind_all(*automation_id));
  std::vector<AutomationRunDto> runs;
  TRY(db::visit_readable_rows<AutomationRunDto>(
      statement, [&](AutomationRunDto&& run) { runs.push_back(std::move(run)); }));
  return runs;
}

}  // namespace varmello::vault
