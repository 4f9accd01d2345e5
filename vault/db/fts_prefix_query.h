#pragma once
// The FTS5 query made of a user's free text, so that whatever is typed is searched as words:
// each word becomes a quoted prefix phrase ("word"*) and all of them are required. Operators,
// column filters, parentheses and quotes typed by the user are read as text, never as query
// syntax, so the index never rejects the query.

#include <optional>
#include <string>
#include <string_view>

namespace varmello::vault::db {

// The words of `query` (split at Unicode white space), each stripped at both ends of the
// characters other than letters, digits, "_" and "-", with its double quotes removed, written
// as `"word"*` and joined by " AND ". A word that holds no letter or digit (a lone "-" or "_")
// is left out: the index holds no token for it, so as a phrase it would match nothing and
// make the whole query miss. None when no word is left.
std::optional<std::string> fts_prefix_query(std::string_view query);

}  // namespace varmello::vault::db
