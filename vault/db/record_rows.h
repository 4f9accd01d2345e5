#pragma once
// Rows to records and records to parameters, through the record's declaration
// (VARMELLO_RECORD): a storage module writes its SQL and declares its records, and never reads
// a column by index or binds a field by hand.
//
// A field `key` takes the result column named "key", "key_json" or "key_hex" (an alias with AS
// names a column), and binds to the named parameter ":key", ":key_json" or ":key_hex". How a
// value is stored follows from the field's type:
//
//   std::string                  TEXT
//   integers                     INTEGER (times: unix milliseconds, in "..._ms" columns)
//   bool                         INTEGER 0/1 (any value but 0 reads as true)
//   double, float                REAL (an INTEGER reads too)
//   declared enumeration         TEXT: the value's declared text
//   std::vector<std::uint8_t>    TEXT: the bytes in lower-case hexadecimal ("..._hex" columns)
//   std::optional<T>             NULL for none, else as T
//   anything else                TEXT: compact JSON by its declaration ("..._json" columns):
//                                nested records, lists, free-form values
//
// Reading is strict: a stored value of another type, an undecodable hexadecimal text or JSON
// text (the JSON reader's own message), or an unknown enumeration text is an error, unless the
// field is listed as lenient (then it keeps the value it had). A field without a column in the
// result keeps its value too (computed fields, or a query that reads a few columns); a column
// without a field is left for the caller. A column goes to the field named exactly so before a
// field it names with a suffix. Binding is strict the other way: a named parameter that names
// no field is an error, so a misspelt parameter never runs as NULL; positional parameters
// ("?1") are left for the caller. SQLite numbers a named parameter after the highest number
// used before it in the text, so a statement that mixes the two puts its numbered parameters
// first ("... balance = ?1 ... WHERE id = :id"), or the named one would take number 1 too.
// Fixed texts (std::string_view, const char*) may be bound from write-only records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::db {

namespace record_rows_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kIsBytes = std::is_same_v<T, std::vector<std::uint8_t>>;

// How well the column or parameter `name` (without its prefix) names field `key`: 2 for "key"
// itself, 1 for "key" followed by "_json" or "_hex", 0 not at all. The better match wins, so
// that fields "nonce" and "nonce_hex" can live side by side.
inline int field_match(std::string_view name, std::string_view key) {
  if (!name.starts_with(key)) return 0;
  const std::string_view rest = name.substr(key.size());
  if (rest.empty()) return 2;
  return rest == "_json" || rest == "_hex" ? 1 : 0;
}

inline base::Error column_value_error(const Statement& statement, int column,
                                      std::string_view what) {
  return base::Error::invalid("Invalid " + std::string(what) + " in column " +
                              std::string(statement.column_name(column)));
}

template <class M>
base::Result<void> read_column(const Statement& statement, int column, M& out) {
  if constexpr (IsOptional<M>::value) {
    if (statement.column_is_null(column)) {
      out.reset();
      return base::ok();
    }
    typename M::value_type value{};
    TRY(read_column(statement, column, value));
    out = std::move(value);
  } else if constexpr (std::is_same_v<M, std::string>) {
    out = TRY(statement.column_text(column));
  } else if constexpr (std::is_same_v<M, bool>) {
    out = TRY(statement.column_int64(column)) != 0;
  } else if constexpr (std::is_integral_v<M>) {
    out = static_cast<M>(TRY(statement.column_int64(column)));
  } else if constexpr (std::is_floating_point_v<M>) {
    out = static_cast<M>(TRY(statement.column_double(column)));
  } else if constexpr (base::json::DescribedEnum<M>) {
    const std::string text = TRY(statement.column_text(column));
    if (!base::json::enum_from_text(text, out)) {
      return column_value_error(statement, column, "value '" + text + "'");
    }
  } else if constexpr (kIsBytes<M>) {
    auto bytes = base::hex_decode(TRY(statement.column_text(column)));
    if (!bytes) {
      return column_value_error(statement, column, "hexadecimal text")
          .with_cause(std::move(bytes).error());
    }
    out = std::move(*bytes);
  } else {
    const std::string text = TRY(statement.column_text(column));
    M value{};
    // The reader's own text, as for the service's own files.
    if (auto failure = base::json::read_json_into(text, value)) {
      return base::Error::invalid(failure->message_without_path());
    }
    out = std::move(value);
  }
  return base::ok();
}

template <class M>
base::Result<void> bind_value(Statement& statement, int index, const M& value) {
  if constexpr (IsOptional<M>::value) {
    if (!value) return statement.bind_null(index);
    return bind_value(statement, index, *value);
  } else if constexpr (std::is_same_v<M, std::string> || std::is_integral_v<M>) {
    return statement.bind(index, value);
  } else if constexpr (std::is_same_v<M, std::string_view> || std::is_same_v<M, const char*>) {
    return statement.bind(index, std::string_view(value));  // fixed texts of write-only records
  } else if constexpr (std::is_floating_point_v<M>) {
    return statement.bind(index, static_cast<double>(value));
  } else if constexpr (base::json::DescribedEnum<M>) {
    return statement.bind(index, base::json::enum_text(value));
  } else if constexpr (kIsBytes<M>) {
    return statement.bind(index, base::hex_encode(value));
  } else {
    return statement.bind(index, base::json::to_json(value));
  }
}

template <class R>
constexpr std::size_t field_count() {
  return decltype(describe(base::json::Tag<R>{}))::size;
}

}  // namespace record_rows_detail

// Reads rows of one statement into records of type R. Which column feeds which field is worked
// out once, from the statement's column names; the statement must stay alive and keep its
// columns while the reader is used.
template <base::json::DescribedRecord R>
class RowReader {
 public:
  // `lenient`: the fields (by key) that keep their value when the stored one does not fit.
  explicit RowReader(const Statement& statement, std::span<const std::string_view> lenient = {})
      : statement_(&statement) {
    columns_.fill(-1);
    lenient_.fill(false);
    const auto& fields = describe(base::json::Tag<R>{}).fields;
    // Exact names first; a suffixed name ("key_json") then goes to its field only when no
    // field is named so itself.
    std::vector<bool> claimed(static_cast<std::size_t>(statement.column_count()), false);
    for (const int wanted : {2, 1}) {
      for_each_field(fields, [&](std::size_t index, const auto& field) {
        if (columns_[index] >= 0) return;
        for (int column = 0; column < statement.column_count(); ++column) {
          if (claimed[static_cast<std::size_t>(column)]) continue;
          if (record_rows_detail::field_match(statement.column_name(column), field.key) == wanted) {
            columns_[index] = column;
            claimed[static_cast<std::size_t>(column)] = true;
            return;
          }
        }
      });
    }
    for_each_field(fields, [&](std::size_t index, const auto& field) {
      for (std::string_view key : lenient) {
        if (key == field.key) lenient_[index] = true;
      }
    });
  }

  // Reads the current row into `record`.
  base::Result<void> read_into(R& record) const {
    base::Result<void> result = base::ok();
    const auto& fields = describe(base::json::Tag<R>{}).fields;
    for_each_field(fields, [&](std::size_t index, const auto& field) {
      if (!result || columns_[index] < 0) return;
      auto& member = record.*(field.member);
      if (!lenient_[index]) {
        result = record_rows_detail::read_column(*statement_, columns_[index], member);
        return;
      }
      auto value = member;
      if (record_rows_detail::read_column(*statement_, columns_[index], value)) {
        member = std::move(value);
      }
    });
    return result;
  }

  // The current row as a record that starts from R's defaults.
  base::Result<R> read() const {
    R record{};
    TRY(read_into(record));
    return record;
  }

 private:
  static constexpr std::size_t kFields = record_rows_detail::field_count<R>();

  template <class Fields, class F>
  static void for_each_field(const Fields& fields, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (f(I, std::get<I>(fields)), ...); }
    (std::make_index_sequence<kFields>{});
  }

  const Statement* statement_;
  std::array<int, kFields> columns_{};
  std::array<bool, kFields> lenient_{};
};

// The current row of `statement` as an R.
template <base::json::DescribedRecord R>
base::Result<R> read_row(const Statement& statement) {
  return RowReader<R>(statement).read();
}

// Steps `statement` to its end, reading every row as an R.
template <base::json::DescribedRecord R>
base::Result<std::vector<R>> read_all_rows(Statement& statement,
                                           std::span<const std::string_view> lenient = {}) {
  std::vector<R> records;
  const RowReader<R> reader(statement, lenient);
  while (TRY(statement.step())) records.push_back(TRY(reader.read()));
  return records;
}

// Steps `statement` to its end and calls `visit(R&&)` with each row that reads as an R: a row
// whose values do not fit the record is left out, for the readers that show what they can rather
// than fail over one bad row. A step that fails (a damaged page, a full disk, a lock) is the
// walk's error: a list read in part must never pass for the whole list.
template <base::json::DescribedRecord R, class Visit>
base::Result<void> visit_readable_rows(Statement& statement, Visit&& visit,
                                       std::span<const std::string_view> lenient = {}) {
  const RowReader<R> reader(statement, lenient);
  while (TRY(statement.step())) {
    if (auto record = reader.read()) visit(std::move(*record));
  }
  return base::ok();
}

// Steps `statement` once: its first row as an R, nothing when it has none.
template <base::json::DescribedRecord R>
base::Result<std::optional<R>> read_first_row(Statement& statement,
                                              std::span<const std::string_view> lenient = {}) {
  if (!TRY(statement.step())) return std::optional<R>();
  return std::optional<R>(TRY(RowReader<R>(statement, lenient).read()));
}

namespace record_rows_detail {

// Binds parameter `index` to the field of `record` that `name` names best, if that is better
// than `best` (which it then raises).
template <class R>
base::Result<void> bind_best_field(Statement& statement, int index, std::string_view name,
                                   const R& record, int& best) {
  base::Result<void> result = base::ok();
  std::apply(
      [&](const auto&... field) {
        const auto consider = [&](const auto& candidate) {
          const int match = field_match(name, candidate.key);
          if (match <= best) return;
          best = match;
          result = bind_value(statement, index, record.*(candidate.member));
        };
        (consider(field), ...);
      },
      describe(base::json::Tag<R>{}).fields);
  return result;
}

}  // namespace record_rows_detail

// Binds every named parameter of `statement` (":key", ":key_json", ":key_hex") to the field of
// the records it names (the first record that has such a field, the exact name first). A named
// parameter that names no field is an error.
template <base::json::DescribedRecord... R>
base::Result<void> bind_record(Statement& statement, const R&... records) {
  for (int index = 1; index <= statement.parameter_count(); ++index) {
    std::string_view name = statement.parameter_name(index);
    if (name.empty() || name.front() == '?') continue;  // positional: the caller's
    name.remove_prefix(1);                              // ':', '@' or '$'
    int best = 0;
    base::Result<void> result = base::ok();
    ((result && best < 2
          ? (result = record_rows_detail::bind_best_field(statement, index, name, records, best), 0)
          : 0),
     ...);
    TRY(std::move(result));
    if (best == 0) {
      std::string names;
      ((names += (names.empty() ? "" : " or ") + std::string(describe(base::json::Tag<R>{}).name)),
       ...);
      return base::Error::internal("SQL parameter :" + std::string(name) + " names no field of " +
                                   names);
    }
  }
  return base::ok();
}

// Prepares `sql`, binds the records to its named parameters and runs it.
template <base::json::DescribedRecord... R>
base::Result<void> execute_record(Connection& connection, std::string_view sql,
                                  const R&... records) {
  Statement statement = TRY(connection.prepare(sql));
  TRY(bind_record(statement, records...));
  return statement.run();
}

// Prepares `sql`, binds `args` to ?1, ?2, ... and reads every row as an R.
template <base::json::DescribedRecord R, class... Args>
base::Result<std::vector<R>> query_records(Connection& connection, std::string_view sql,
                                           const Args&... args) {
  Statement statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(args...));
  return read_all_rows<R>(statement);
}

// Prepares `sql`, binds `args` to ?1, ?2, ... and reads the first row as an R, if any.
template <base::json::DescribedRecord R, class... Args>
base::Result<std::optional<R>> query_record(Connection& connection, std::string_view sql,
                                            const Args&... args) {
  Statement statement = TRY(connection.prepare(sql));
  TRY(statement.bind_all(args...));
  return read_first_row<R>(statement);
}

}  // namespace varmello::vault::db
