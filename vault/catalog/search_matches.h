#pragma once
// Which catalog entries a search matches, in the search's order, through the search index:
// the trigram table `entries_search` (the paths with ASCII letters lower-cased, as LIKE
// compares them) narrows the rows down to those holding every trigram of the query's literal
// runs, and the terms of its shorter parts besides, and each candidate is then checked against
// its narrow row (`entries_search_paths`) with the search's LIKE pattern, so the index only ever
// saves work and never changes an answer. The walk index `idx_entries_search_walk` holds the
// narrow rows, paths included, in the search's order: folders first, then the largest first
// (ties by row id). A walk of it matches each row where it reads it, from neighbouring pages:
// a short one answers the queries most paths match (and goes on when the files it read match
// often enough); a search with many candidates walks on and stops at its limit; one with few
// reads its candidates and sorts them; one the index cannot narrow walks on to its limit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// The full-text query that every path matching the LIKE pattern "%`lowered`%" satisfies: the
// distinct trigrams of its runs of three or more characters between the wildcards "%" and "_",
// each quoted, joined with AND. Nothing when no run is that long.
std::optional<std::string> trigram_match_query(std::string_view lowered);

// The row ids of the entries whose relative path matches "%`lowered`%" (LIKE, ASCII case
// folded) and whose volume exists, folders first, then the largest first, then by row id, at
// most `limit` of them (a negative limit means no limit). A statement that cannot be prepared
// or bound is the database's error.
base::Result<std::vector<std::int64_t>> matching_entry_rows(db::Connection& connection,
                                                            std::string_view lowered,
                                                            std::int64_t limit);

}  // namespace varmello::vault
