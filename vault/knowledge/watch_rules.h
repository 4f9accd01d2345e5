#pragma once
// The watch-rule store over `brain_watch_rules`: the sources the crawler ingests again and
// again, with the access their documents get and the outcome of their last run.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::vault {

class VaultManager;

// Newest created first.
base::Result<std::vector<BrainWatchRuleDto>> list_brain_watch_rules(VaultManager& vault);
// Fails with "Brain watch rule name is required." or "Target path is required for folder
// watch rules."; an existing id keeps its creation time and run state.
base::Result<BrainWatchRuleDto> upsert_brain_watch_rule(VaultManager& vault,
                                                        const UpsertBrainWatchRuleReq& request);
base::Result<bool> delete_brain_watch_rule(VaultManager& vault, std::string_view id);
// Enabled rules that never ran or whose interval has passed at `now_ms`.
base::Result<std::vector<BrainWatchRuleDto>> due_brain_watch_rules(VaultManager& vault,
                                                                   std::uint64_t now_ms);
// Records a run at the vault's current time; an unknown id changes nothing.
base::Result<void> mark_brain_watch_run(VaultManager& vault, std::string_view id,
                                        std::uint64_t ingested, std::string_view status);

}  // namespace varmello::vault
