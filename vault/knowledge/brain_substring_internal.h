#pragma once
// The substring fallback of the knowledge search, narrowed through the full-text index's
// vocabulary so that it reads only the documents that can hold the substring.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::brain_internal {

// The documents that may hold `pattern` (a lower-cased LIKE pattern without its enclosing "%")
// in their title, text or source address, newest first: every run of ASCII letters and digits
// of the pattern lies inside one word of a matching text (at its start or end, or the whole
// word, where the pattern shows a separator beside it), so only the documents holding, for the
// most selective runs, a word of the index that can hold it are candidates; when no run is
// selective, every document, newest first. Each still needs the LIKE check. None when the pattern
// cannot be narrowed this way (no such run, a pattern longer than SQLite checks, or documents
// without their full-text row): the caller then checks every document.
base::Result<std::optional<std::vector<std::string>>> substring_candidate_ids(
    db::Connection& connection, const std::filesystem::path& vault_dir, std::string_view pattern);

// False when the full-text query made of `query` cannot match: a word of it that starts with an
// ASCII letter or digit (after the ASCII characters stripped or read as separators) starts a
// word that no word of the index starts with. Reading the index for a prefix shared by many
// words costs more than this look-up. Only words already read for the index as it is are
// looked at (the substring match reads them); otherwise true.
base::Result<bool> index_may_hold_words(db::Connection& connection,
                                        const std::filesystem::path& vault_dir,
                                        std::string_view query);

}  // namespace varmello::vault::brain_internal
