#pragma once
// The table of columns a schema step adds with ensure_column after its batch.

#include <span>
#include <string_view>

#include "base/result.h"
#include "vault/schema/schema.h"

namespace varmello::vault {

// The declarations the added columns share.
inline constexpr std::string_view kEmpty = "TEXT NOT NULL DEFAULT ''";
inline constexpr std::string_view kEmptyList = "TEXT NOT NULL DEFAULT '[]'";

struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view declaration;
};

// Runs ensure_column for each entry in order; the first failure is returned unchanged.
inline base::Result<void> ensure_columns(db::Connection& connection,
                                         std::span<const AddedColumn> columns) {
  for (const AddedColumn& added : columns) {
    TRY(ensure_column(connection, added.table, added.column, added.declaration));
  }
  return base::ok();
}

}  // namespace varmello::vault
