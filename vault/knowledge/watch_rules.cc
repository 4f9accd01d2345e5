/*
 * Stores watch rules as rows of `brain_watch_rules` and picks those whose interval has run out.
 * Saving normalizes a request, writes it, then reads the rule back through the listing, so a
 * caller gets the row as every other reader does. The due check filters that same listing by the
 * last run time, which marking a run moves forward: a rule that is run but not marked stays due.
 * The functions share no state but the table, and each takes the database lock itself.
 */
#include "vault/knowledge/watch_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/ids.h"
#include "base/json.h"
#include "base/saturating.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Both bounds are in minutes, 10080 being seven days. The lower one is repeated as a literal in
// `kRuleColumns` and has to change with it.
constexpr std::uint64_t kMinInterval = 5;
constexpr std::uint64_t kMaxInterval = 10080;

constexpr std::array<std::string_view, 2> kLenientWatchLists = {"allowed_role_ids",
                                                                "allowed_agent_ids"};

// SQLite's two-argument max() works per row, so a stored interval of 2 reads as 5 and a negative
// time as 0. The upper bound is not applied on reading.
constexpr std::string_view kRuleColumns =
    "id, name, source_kind, target_path, max(interval_minutes, 5) AS interval_minutes, "
    "sensitivity, allowed_role_ids_json, allowed_agent_ids_json, auto_enrich, enabled, "
    "max(last_run_ms, 0) AS last_run_ms, max(last_ingested_count, 0) AS last_ingested_count, "
    "last_status, max(created_at_ms, 0) AS created_at_ms, max(updated_at_ms, 0) AS updated_at_ms";

// The match is case-sensitive after trimming: " cloud_mount " is kept, while "Cloud_Mount" or an
// empty kind becomes "folder", which then requires a target path.
std::string normalized_kind(std::string_view requested) {
  const std::string_view kind = base::trim_white_space(requested);
  if (kind == "cloud_mount" || kind == "unified_sources") return std::string(kind);
  return "folder";
}

}  // namespace

base::Result<std::vector<BrainWatchRuleDto>> list_brain_watch_rules(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(
      lock.connection().prepare("SELECT " + std::string(kRuleColumns) +
                                " FROM brain_watch_rules ORDER BY created_at_ms DESC, rowid DESC"));
  return db::read_all_rows<BrainWatchRuleDto>(statement, kLenientWatchLists);
}

base::Result<BrainWatchRuleDto> upsert_brain_watch_rule(VaultManager& vault,
                                                        const UpsertBrainWatchRuleReq& request) {
  const std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Brain watch rule name is required.");
  const std::string kind = normalized_kind(request.source_kind);
  const std::string target(base::trim_white_space(request.target_path));
  if (kind == "folder" && target.empty()) {
    return base::Error::invalid("Target path is required for folder watch rules.");
  }
  // Out-of-range intervals are adjusted, not refused: 0 becomes 5 and 20000 becomes 10080.
  const std::uint64_t interval = std::clamp(request.interval_minutes, kMinInterval, kMaxInterval);
  const std::string sensitivity = normalize_brain_sensitivity(request.sensitivity);
  const std::string roles = base::json::to_json(request.allowed_role_ids);
  const std::string agents = base::json::to_json(request.allowed_agent_ids);
  const std::uint64_t now = vault.now_ms();
  std::string id = request.id ? std::string(base::trim_white_space(*request.id)) : "";
  // A missing or blank id gets a fresh one. A given id that matches no row is inserted as it
  // stands.
  if (id.empty()) id = base::new_prefixed_id("bw_");
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    db::Statement lookup =
        TRY(connection.prepare("SELECT created_at_ms FROM brain_watch_rules WHERE id=?1"));
    TRY(lookup.bind_all(id));
    // The update leaves the creation time and the last run's fields alone, so editing a rule does
    // not restart its wait.
    if (TRY(lookup.step())) {
      TRY(connection.execute(
          "UPDATE brain_watch_rules SET name=?1, source_kind=?2, target_path=?3, "
          "interval_minutes=?4, sensitivity=?5, allowed_role_ids_json=?6, "
          "allowed_agent_ids_json=?7, auto_enrich=?8, enabled=?9, updated_at_ms=?10 WHERE id=?11",
          name, kind, target, interval, sensitivity, roles, agents, request.auto_enrich,
          request.enabled, now, id));
    } else {
      // A last run of 0 marks a rule that has never run, so a new enabled rule is due at once.
      TRY(connection.execute(
          "INSERT INTO brain_watch_rules (id, name, source_kind, target_path, interval_minutes, "
          "sensitivity, allowed_role_ids_json, allowed_agent_ids_json, auto_enrich, enabled, "
          "last_run_ms, last_ingested_count, last_status, created_at_ms, updated_at_ms) VALUES "
          "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 0, 'idle', ?11, ?11)",
          id, name, kind, target, interval, sensitivity, roles, agents, request.auto_enrich,
          request.enabled, now));
    }
  }
  // The block above has released its lock by now, since the listing takes its own.
  auto rules = TRY(list_brain_watch_rules(vault));
  for (BrainWatchRuleDto& rule : rules) {
    if (rule.id == id) return std::move(rule);
  }
  return base::Error::internal("Saved brain watch rule missing");
}

base::Result<bool> delete_brain_watch_rule(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM brain_watch_rules WHERE id=?1", id));
  // Read under the same lock as the delete, so the count belongs to that statement; an unknown id
  // gives false.
  return lock.connection().changes() > 0;
}

base::Result<std::vector<BrainWatchRuleDto>> due_brain_watch_rules(VaultManager& vault,
                                                                   std::uint64_t now_ms) {
  auto rules = TRY(list_brain_watch_rules(vault));
  std::erase_if(rules, [now_ms](const BrainWatchRuleDto& rule) {
    if (!rule.enabled) return true;
    if (rule.last_run_ms == 0) return false;
    // A clock behind the last run gives 0 instead of wrapping to a huge wait. With an interval of
    // 5, a rule becomes due once 300000 ms have passed.
    const std::uint64_t since = now_ms > rule.last_run_ms ? now_ms - rule.last_run_ms : 0;
    // A stored interval too long for the milliseconds counts as never again, not as the short
    // wait its wrapped product would be.
    return since < base::saturating_multiply<std::uint64_t>(rule.interval_minutes, 60000);
  });
  return rules;
}

// An id without a row changes nothing and is not an error.
base::Result<void> mark_brain_watch_run(VaultManager& vault, std::string_view id,
                                        std::uint64_t ingested, std::string_view status) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return lock.connection().execute(
      "UPDATE brain_watch_rules SET last_run_ms=?1, updated_at_ms=?1, last_ingested_count=?2, "
      "last_status=?3 WHERE id=?4",
      now, ingested, status, id);
}

}  // namespace varmello::vault
