#pragma once
// Search over the knowledge documents: FTS5 first (every word a quoted prefix phrase), the
// substring match when that finds nothing, then the source-kind and sensitivity filters and
// the agent/role scope. The scope is a filter a caller asks for, not a permission: a caller
// that names no agent and no role sees every document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::vault {

class VaultManager;

// At most 400 candidates are considered; `limit` 0 counts as 1, above 500 as 500.
base::Result<std::vector<BrainDocDto>> search_brain_docs(
    VaultManager& vault, std::optional<std::string> query, std::optional<std::string> source_kind,
    std::optional<std::string> sensitivity, std::optional<std::string> agent_id,
    std::optional<std::string> role_id, std::uint64_t limit);

// One `"word"*` phrase per word (ends stripped of characters other than letters, digits, "_"
// and "-", inner quotes removed; a word without a letter or digit left out) joined by " AND ";
// none when no word is left.
std::optional<std::string> sanitize_fts_query(std::string_view query);

bool scope_allows_doc(const BrainDocDto& doc, const std::optional<std::string>& agent_id,
                      const std::optional<std::string>& role_id);

}  // namespace varmello::vault
