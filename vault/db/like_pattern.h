#pragma once
// A LIKE pattern that finds a user's text as written: "%" and "_" in the text (and the escape
// character itself) are escaped, so that they match only themselves instead of any run of
// characters or any one character. The statement names the escape character right after the
// pattern: "path LIKE ?1 ESCAPE '\'".

#include <string>
#include <string_view>

namespace varmello::vault::db {

// `text` with "%", "_" and "\" each preceded by "\".
std::string like_escaped(std::string_view text);

// The pattern that matches every value containing `text`: "%" + like_escaped(text) + "%".
std::string like_contains(std::string_view text);

}  // namespace varmello::vault::db
