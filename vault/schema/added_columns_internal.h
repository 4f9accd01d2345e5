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

// Does what ensure_column does for each entry in order, listing each table's columns once
// rather than once per entry; the first failure is returned unchanged.
base::Result<void> ensure_columns(db::Connection& connection, std::span<const AddedColumn> columns);

}  // namespace varmello::vault
