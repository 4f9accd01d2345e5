#pragma once
// The SQL function unicode_lower(text): the text under the full Unicode lower-case mapping, as
// the service lower-cases what the user types. SQLite's own lower() folds ASCII letters only,
// so a stored "Árvíz" compared with a typed query lower-cased in full would never match.
// Only queries use it, never the schema (an index, view or trigger naming it could not be
// read by a connection without it).

struct sqlite3;

namespace varmello::vault::db {

// Registers unicode_lower on `handle`; the SQLite result code of the registration.
int register_unicode_lower(sqlite3* handle);

}  // namespace varmello::vault::db
