#pragma once
// The full-text candidates of the knowledge search in their ranked order.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::brain_internal {

// The documents matching the full-text `expression` (as sanitize_fts_query writes it): best
// rank (bm25) first, equal ranks newest first, then in the order of their full-text rows;
// full-text rows without their document skipped; at most `limit`. Every match is ranked, on
// several threads when the index is large (brain_readers_internal.h).
base::Result<std::vector<std::string>> read_ranked_ids(db::Connection& connection,
                                                       const std::filesystem::path& vault_dir,
                                                       const std::string& expression,
                                                       std::size_t limit);

// `expression` with each prefix phrase of one word of ASCII letters and digits written as the
// whole word when the index holds no longer word starting with it: it matches the same rows
// with the same ranks, without merging the lists of every word the prefix could start.
base::Result<std::string> whole_words_where_no_longer_word(db::Connection& connection,
                                                           const std::string& expression);

}  // namespace varmello::vault::brain_internal
