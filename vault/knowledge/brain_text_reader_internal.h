#pragma once
// Reads documents' texts (`markdown_anonymized` of `brain_docs`, by row) straight into the
// strings of an answer. A statement's column is read by SQLite into a buffer of its own and then
// copied; here each text is read once, into a string made to its size whose pages the kernel
// makes present in one call: written page by page, each 4 KiB page of fresh memory costs a fault
// of its own (some 2,500 for an answer of 100 texts of 100 KiB, most of its reading time).

#include <cstdint>
#include <optional>
#include <string>

#include "vault/db/sqlite.h"

struct sqlite3_blob;

namespace varmello::vault::brain_internal {

class BrainTextReader {
 public:
  // `connection` stays under the caller's lock for the reader's life.
  explicit BrainTextReader(db::Connection& connection) : connection_(&connection) {}
  BrainTextReader(const BrainTextReader&) = delete;
  BrainTextReader& operator=(const BrainTextReader&) = delete;
  ~BrainTextReader();

  // The text of the document in row `row`; none when it cannot be read this way (no such row,
  // a value that is not text, a database in another encoding than UTF-8, any error), which the
  // caller then reads through a statement, whose error says why.
  std::optional<std::string> read(std::int64_t row);

 private:
  db::Connection* connection_;
  sqlite3_blob* blob_ = nullptr;
  std::optional<bool> readable_;  // whether the database's texts are UTF-8, asked once
};

}  // namespace varmello::vault::brain_internal
