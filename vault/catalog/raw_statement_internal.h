#pragma once
// A statement prepared straight through SQLite's interface, for the catalogue's hot loops that
// step and read columns without the connection wrapper's per-row work.

#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::internal {

using RawStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

inline base::Result<RawStatement> prepare_raw(db::Connection& connection, std::string_view sql) {
  sqlite3* db = connection.handle();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return base::Error::io(sqlite3_errmsg(db));
  }
  return RawStatement(raw, sqlite3_finalize);
}

}  // namespace varmello::vault::internal
