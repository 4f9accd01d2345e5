#pragma once
// A thin RAII layer over the SQLite C API for the vault and its storage modules: the connection,
// prepared statements with positional parameters, and a transaction guard. Every failure is a
// base::Error carrying SQLite's own message. sqlite3.h stays inside sqlite.cc.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varmello::vault::db {

enum class ColumnType { integer, real, text, blob, null };

// A prepared statement. Parameters are bound by position (?1 is index 1). Move-only.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  base::Result<void> bind(int index, std::int64_t value);
  base::Result<void> bind(int index, double value);
  base::Result<void> bind(int index, std::string_view text);
  base::Result<void> bind_null(int index);
  // The number of the highest parameter, and the name of parameter `index` with its prefix
  // (":name"), "?N" for a numbered one and empty for a plain "?".
  int parameter_count() const;
  std::string_view parameter_name(int index) const;
  // Integers of every width bind as 64-bit integers; texts of every form as text.
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, std::int64_t>) base::Result<void> bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  base::Result<void> bind(int index, bool value) {
    return bind(index, std::int64_t{value ? 1 : 0});
  }
  base::Result<void> bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  base::Result<void> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  // None binds NULL.
  template <class T>
  base::Result<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  base::Result<void> bind_all(const Args&... args) {
    int index = 0;
    base::Result<void> result = base::ok();
    ((result ? (result = bind(++index, args), 0) : 0), ...);
    (void)index;
    return result;
  }

  // Runs one step: true when a row is ready to be read, false when the statement is done.
  base::Result<bool> step();
  // Steps until the statement is done, for statements that return no rows.
  base::Result<void> run();
  // Back to the start, keeping the bound values.
  base::Result<void> reset();

  int column_count() const;
  // The column's name in the result: its alias when the query gives one.
  std::string_view column_name(int column) const;
  ColumnType column_type(int column) const;
  bool column_is_null(int column) const;
  // Typed reads that refuse a stored value of another type ("Invalid column type Text at
  // index: 2, name: seq"); an integer reads as a double where a REAL is asked for.
  base::Result<std::int64_t> column_int64(int column) const;
  base::Result<double> column_double(int column) const;
  base::Result<std::string> column_text(int column) const;
  // The text of a TEXT column, nothing for a value of another type.
  std::optional<std::string> column_text_if_text(int column) const;
  // The same without a copy: the bytes SQLite holds, valid until the statement steps or is
  // reset.
  std::optional<std::string_view> column_text_view_if_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), statement_(statement) {}
  base::Error column_type_error(int column) const;

  sqlite3* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// `name` as an SQL identifier in double quotes (each double quote inside doubled), for names
// read from the schema and put into statements.
std::string quoted_identifier(std::string_view name);

// One open database connection. Move-only; closed on destruction.
class Connection {
 public:
  // Opens read-write, creating the file when missing, with URI file names allowed and without
  // SQLite's per-connection mutex (the owner serialises every use), extended result codes on
  // and a busy timeout of kBusyTimeoutMs. The error is SQLite's message.
  static base::Result<Connection> open(const std::filesystem::path& path);
  // How long a statement waits for another process's lock on the file before failing.
  static constexpr int kBusyTimeoutMs = 5'000;

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs semicolon-separated statements in order; the first failure stops the batch and the
  // statements before it stay applied.
  base::Result<void> execute_batch(std::string_view sql);
  base::Result<Statement> prepare(std::string_view sql);
  // Prepares one statement, binds the arguments to ?1, ?2, ... and runs it.
  template <class... Args>
  base::Result<void> execute(std::string_view sql, const Args&... args) {
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind_all(args...));
    return statement.run();
  }
  // The first column of the first row of a query, as an integer.
  template <class... Args>
  base::Result<std::int64_t> query_int64(std::string_view sql, const Args&... args) {
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step())) return base::Error::not_found("Query returned no rows");
    return statement.column_int64(0);
  }
  // The same as text.
  template <class... Args>
  base::Result<std::string> query_text(std::string_view sql, const Args&... args) {
    Statement statement = TRY(prepare(sql));
    TRY(statement.bind_all(args...));
    if (!TRY(statement.step())) return base::Error::not_found("Query returned no rows");
    return statement.column_text(0);
  }

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // Copies the whole database, including what is still in the write-ahead log, into a new
  // database file at `destination` (SQLite's online backup).
  base::Result<void> backup_to(const std::filesystem::path& destination);

  sqlite3* handle() const { return handle_; }

  // Calls `listener` with SQLite's message whenever a call on this connection (or a statement
  // of it) finds the database damaged (SQLITE_CORRUPT, SQLITE_NOTADB). It runs inside the
  // failing call, under whatever lock its caller holds, so it must not use the connection.
  void set_damage_listener(std::function<void(const std::string&)> listener);

 private:
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  void drop_damage_listener();
  sqlite3* handle_ = nullptr;
  bool has_damage_listener_ = false;
};

// A write transaction: BEGIN IMMEDIATE takes the database's write lock at once (waiting up to
// the connection's busy time-out for another process to finish), so a transaction that read
// rows never fails half-way when it comes to write them. Rolls back on destruction unless
// committed.
class Transaction {
 public:
  static base::Result<Transaction> begin(Connection& connection);
  // BEGIN EXCLUSIVE: for the schema set-up, which no other connection may interleave with.
  static base::Result<Transaction> begin_exclusive(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  base::Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

}  // namespace varmello::vault::db
