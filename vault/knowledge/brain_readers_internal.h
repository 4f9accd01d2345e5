#pragma once
// Read-only connections to a vault's "catalog.db" beside the one behind the database lock, so
// that one knowledge search can check its candidates' texts on several threads. They are kept
// per vault between searches (opening one and reading the schema costs about a millisecond);
// each is used only inside a read transaction that sees the index as the locked connection
// sees it. They never write and never create the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::brain_internal {

// Changes with every write to the full-text index (its structure record counts the writes) and
// with every document added or removed.
base::Result<std::string> brain_index_state(db::Connection& connection);

// The threads one search uses at most: the caller's and the readers'.
std::size_t brain_search_threads();

class BrainReaders {
 public:
  // Up to `count` connections to the catalog of `vault_dir`, each inside a read transaction
  // whose brain_index_state is `state`; fewer, or none, when they cannot be opened or see
  // another state (a catalog replaced, a write of another process).
  static BrainReaders borrow(const std::filesystem::path& vault_dir, const std::string& state,
                             std::size_t count);

  BrainReaders(BrainReaders&&) = default;
  BrainReaders& operator=(BrainReaders&&) = delete;
  BrainReaders(const BrainReaders&) = delete;
  BrainReaders& operator=(const BrainReaders&) = delete;
  // Ends the read transactions and keeps the connections for the vault's next search.
  ~BrainReaders();

  std::size_t size() const { return connections_.size(); }
  db::Connection& at(std::size_t i) { return connections_[i]->connection; }

  // A connection and the catalog file it was opened on.
  struct Reader {
    db::Connection connection;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

 private:
  BrainReaders() = default;
  std::string key_;
  std::vector<std::unique_ptr<Reader>> connections_;
};

// Runs `work(0)` .. `work(parts - 1)`, the first on the calling thread and each other on a
// thread of its own, and returns when every one has ended.
void run_brain_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace varmello::vault::brain_internal
