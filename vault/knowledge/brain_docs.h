#pragma once
// The knowledge document store over `brain_docs` and its full-text companion `brain_docs_fts`:
// ingestion (redaction under the document's PII session, one document per source URI), lookup,
// deletion, totals, rehydration and access changes. Synchronous; callers run these on the
// blocking pool. The unredacted text is never stored: rehydration restores it from the PII
// session while the vault is unlocked.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::vault {

class VaultManager;

// What an earlier redaction already replaced in the Markdown given: a stored document's own text
// written back (with a summary appended) holds tokens, no longer personal data to this
// redaction, so its counts are carried and what the new text adds is counted on top.
struct AlreadyRedacted {
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  // The text is a stored document's own, written back: it is written only while that document
  // is there, so one deleted meanwhile is not brought back as a new document.
  bool stored_document_only = false;
};

// Fails with "Brain document requires both title and source_uri" for a blank title or URI.
// An unchanged content hash (without `force_reindex`) returns the stored document unwritten.
// With `stored_document_only`, fails as not found ("Dokumentum nem található.") when the
// source URI has no document, or its document is deleted before the write.
base::Result<BrainDocDto> ingest_brain_document(VaultManager& vault, IngestBrainDocReq request,
                                                AlreadyRedacted already = {});
base::Result<std::optional<BrainDocDto>> get_brain_doc(VaultManager& vault, std::string_view id);

// What the store keeps of a document that tells whether its source changed since it was
// written, without reading its text: the byte size given at ingestion, when the row was last
// written, and the counts an unchanged ingestion answers.
struct StoredBrainDocStamp {
  std::uint64_t byte_size = 0;
  std::uint64_t updated_at_ms = 0;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
};
// The stamp of the document of `source_uri` (trimmed, as ingestion stores it), if there is one.
base::Result<std::optional<StoredBrainDocStamp>> find_brain_doc_stamp(VaultManager& vault,
                                                                      std::string_view source_uri);
base::Result<bool> delete_brain_doc(VaultManager& vault, std::string_view id);
base::Result<BrainStatsDto> brain_stats(VaultManager& vault);
// The redacted text with the session's tokens put back (unchanged while the vault is locked).
base::Result<std::optional<BrainRehydrateResp>> rehydrate_brain_doc(VaultManager& vault,
                                                                    std::string_view id);
base::Result<std::optional<BrainDocDto>> update_brain_doc_access(VaultManager& vault,
                                                                 std::string_view id,
                                                                 const BrainDocAccessReq& request);

}  // namespace varmello::vault
