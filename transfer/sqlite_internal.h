#pragma once
// A small RAII wrapper over the SQLite C interface for the transfer journal: one connection,
// prepared statements with positional parameters, and errors as base::Error. The journal is
// its own database, so this stays private to transfer/.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace varmello::transfer::internal {

class SqliteStatement;

// How long a statement waits for another connection's lock before it gives up.
inline constexpr int kBusyTimeoutMs = 10'000;

class SqliteConnection {
 public:
  // Read-write, created when missing, URI file names, no SQLite connection mutex (the owner
  // serialises every use), waiting up to kBusyTimeoutMs for the locks of other connections.
  static base::Result<SqliteConnection> open(const std::filesystem::path& path);

  // Runs a batch of statements separated by ";".
  base::Result<void> execute(std::string_view sql);
  base::Result<SqliteStatement> prepare(std::string_view sql);

  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// A write transaction: begun IMMEDIATE (or EXCLUSIVE), so that it takes the write lock at once
// and waits for it through the busy time-out, instead of failing when it finds another writer
// half-way; rolled back when it ends without commit.
class SqliteTransaction {
 public:
  enum class Kind { immediate, exclusive };
  static base::Result<SqliteTransaction> begin(SqliteConnection& connection, Kind kind);
  SqliteTransaction(SqliteTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  ~SqliteTransaction();

  base::Result<void> commit();

 private:
  explicit SqliteTransaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // none once committed or rolled back
};

// The Error for SQLite's last failure on `db`: "<what>: <sqlite message> (code N)".
base::Error sqlite_error(sqlite3* db, std::string_view what);

class SqliteStatement {
 public:
  // Parameters are numbered from 1, as ?1, ?2, ... in the text.
  base::Result<void> bind_text(int index, std::string_view text);
  base::Result<void> bind_int64(int index, std::int64_t value);

  // One step: true while a row is there, false when done.
  base::Result<bool> step();
  // Steps to the end, for statements without rows.
  base::Result<void> run();

  bool column_is_text(int column) const;
  bool column_is_integer(int column) const;
  std::string column_text(int column) const;
  std::int64_t column_int64(int column) const;

 private:
  friend class SqliteConnection;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace varmello::transfer::internal
