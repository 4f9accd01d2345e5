#pragma once
// The automation store over the `automations` and `automation_runs` tables: listing, lookup,
// create-or-replace, deletion, the due and per-trigger selections of the scheduler, and the run
// log. Every operation does its database work under one hold of the database lock.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/automations/automation_records.h"

namespace varmello::vault {

class VaultManager;

// Most recently updated first; a row that does not read is left out.
base::Result<std::vector<AutomationDto>> list_automations(VaultManager& vault);
// The automation `id` (matched exactly); nothing when there is none.
base::Result<std::optional<AutomationDto>> get_automation(VaultManager& vault, std::string_view id);
// Fails with "Az automatizmus neve kötelező." (before the lock) for a blank name. Keeps the
// creation time and the run bookkeeping of an existing row; answers the row as stored.
base::Result<AutomationDto> upsert_automation(VaultManager& vault, UpsertAutomationReq request);
// Deletes the automation's runs, then the automation; true when an automation was deleted.
base::Result<bool> delete_automation(VaultManager& vault, std::string_view id);
// The enabled "schedule" automations whose next run lies after 0 and at or before `now_ms`.
base::Result<std::vector<AutomationDto>> due_automations(VaultManager& vault, std::int64_t now_ms);
// The enabled automations of exactly this trigger kind, most recently updated first.
base::Result<std::vector<AutomationDto>> list_enabled_automations_by_trigger(
    VaultManager& vault, std::string_view trigger_kind);
// Appends a run row and stamps the automation (last and next run, status, count).
base::Result<AutomationRunDto> record_automation_run(
    VaultManager& vault, std::string_view automation_id, std::string_view status,
    std::string_view trigger_source, std::string_view output, std::uint64_t duration_ms);
// Newest first: the newest 40 runs of one automation, or the newest 60 of all.
base::Result<std::vector<AutomationRunDto>> list_automation_runs(
    VaultManager& vault, std::optional<std::string_view> automation_id);

}  // namespace varmello::vault
