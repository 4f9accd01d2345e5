#pragma once
// The rank of the knowledge search's full-text matches, as an FTS5 function of its own:
// brain_bm25(brain_docs_fts) is FTS5's bm25 with every column weighted 1 (what the table's
// `rank` is), to the last bit: the same k1 (1.2) and b (0.75), the same idf of each phrase
// (floored at 1e-6) and average row length, the same operations in the same order. Only the
// hits are counted differently: FTS5's bm25 asks for every phrase's hits merged into one array
// ordered by position (for a common word, most of the search's time), where this one counts
// each phrase's positions in its own list.

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::brain_internal {

// The function's call on the knowledge index, for a SELECT of a MATCH on brain_docs_fts.
inline constexpr const char* kBrainRankCall = "brain_bm25(brain_docs_fts)";

// Registers brain_bm25 on `connection` unless it has it already (once per connection; each
// search asks again, which costs one prepare of a one-word statement).
base::Result<void> ensure_brain_bm25(db::Connection& connection);

}  // namespace varmello::vault::brain_internal
