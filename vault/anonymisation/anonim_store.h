#pragma once
// The anonymisation store over `anonim_jobs`, `anonim_items` (with its full-text companion
// `anonim_items_fts`) and `anonim_entity_links`. Synchronous; callers run these on the blocking
// pool. The personal values behind an item's tokens are never stored here: rehydration restores
// them from the item's PII session while the vault is unlocked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/anonymisation/anonim_records.h"

namespace varmello::vault {

class VaultManager;

base::Result<AnonimJobDto> upsert_anonim_job(VaultManager& vault,
                                             const UpsertAnonimJobReq& request);
// Up to `limit` (clamped to 1..200) jobs, latest change first.
base::Result<std::vector<AnonimJobDto>> list_anonim_jobs(VaultManager& vault, std::uint32_t limit);

// Fails with "Palquinder item requires source_path and file_name" before any write.
base::Result<AnonimItemDto> upsert_anonim_item(VaultManager& vault,
                                               const UpsertAnonimItemReq& request);
base::Result<std::optional<AnonimItemDto>> get_anonim_item(VaultManager& vault,
                                                           std::string_view id);
base::Result<bool> delete_anonim_item(VaultManager& vault, std::string_view id);
// Full-text search (every word a prefix) or the latest items; then the media-kind and job
// filters, applied after the limit (clamped to 1..300).
base::Result<std::vector<AnonimItemDto>> search_anonim_items(
    VaultManager& vault, std::optional<std::string_view> query,
    std::optional<std::string_view> media_kind, std::optional<std::string_view> job_id,
    std::uint32_t limit);
// The item's Markdown with its session's tokens put back (unchanged while the vault is locked).
base::Result<std::optional<std::string>> rehydrate_anonim_item(VaultManager& vault,
                                                               std::string_view id);
base::Result<std::optional<AnonimItemDto>> update_anonim_item_face_redaction(
    VaultManager& vault, std::string_view id, std::string_view redacted_image_path,
    std::int64_t face_count, std::int64_t faces_redacted_count, std::string_view face_mode);
// Up to `limit` (clamped to 1..500) links, latest first.
base::Result<std::vector<AnonimEntityLinkDto>> list_anonim_entity_links(VaultManager& vault,
                                                                        std::uint32_t limit);

// The FTS5 expression of a free query: each word stripped of surrounding punctuation and inner
// double quotes, as a prefix phrase, joined with AND (a word without a letter or digit left
// out); absent when no word is left.
std::optional<std::string> sanitize_anonim_fts(std::string_view query);

}  // namespace varmello::vault
