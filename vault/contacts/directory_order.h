#pragma once
// The people directory's order as the contacts view shows it: names compared as the user's
// language sorts them (Hungarian: "cs" after "c", "ö" after "o"), and the letter of the A–Z rail
// a name is listed under (its first letter without accents, or "#" for anything else). Both are
// SQL functions of one connection, for the directory's page queries only: no index, view or
// trigger names them, since a connection without them could not read it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// The rail letter of `name`: "A".."Z" for a name whose first letter, accents left off, is one,
// "#" for every other name (digits, signs, other scripts, an empty name).
std::string directory_letter(std::string_view name);

// Whether `language` is a language tag the directory can be ordered by ("hu", "en-GB", ...):
// letters, digits and "-" or "_", at most 35 characters.
bool is_directory_language(std::string_view language);

// Registers on `connection` the collation `directory_order` (names in `language`'s order, an
// unknown language falling back to the root order) and the function `directory_letter(name)`.
base::Result<void> register_directory_order(db::Connection& connection, std::string_view language);

}  // namespace varmello::vault
