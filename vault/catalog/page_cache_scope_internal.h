#pragma once
// The connection's page cache set to a size for the length of one write, and set back to the
// size it had afterwards, so that the service's one connection keeps its own.

#include <cstdint>
#include <string>

#include "vault/db/sqlite.h"

namespace varmello::vault::internal {

class PageCacheScope {
 public:
  enum class Change {
    grow_only,  // a cache already as large stays as it is
    exact,
  };

  PageCacheScope(db::Connection& connection, std::int64_t kib, Change change) {
    const auto pages = connection.query_int64("PRAGMA cache_size");
    const auto page_size = connection.query_int64("PRAGMA page_size");
    if (!pages || !page_size) return;
    // A negative size is in KiB, a positive one in pages.
    const std::int64_t current_kib = *pages < 0 ? -*pages : *pages * *page_size / 1024;
    if (current_kib == kib || (change == Change::grow_only && current_kib >= kib)) return;
    if (connection.execute_batch("PRAGMA cache_size = -" + std::to_string(kib))) {
      connection_ = &connection;
      previous_ = *pages;
    }
  }
  ~PageCacheScope() {
    if (connection_ != nullptr) {
      (void)connection_->execute_batch("PRAGMA cache_size = " + std::to_string(previous_));
    }
  }
  PageCacheScope(const PageCacheScope&) = delete;
  PageCacheScope& operator=(const PageCacheScope&) = delete;

 private:
  db::Connection* connection_ = nullptr;
  std::int64_t previous_ = 0;
};

}  // namespace varmello::vault::internal
