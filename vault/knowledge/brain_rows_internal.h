#pragma once
// The one row reader of `brain_docs`, shared by the store and the search.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::vault::brain_internal {

// The 18 columns of a document in table order, numbers read as at least 0; `prefix` names the
// table alias ("d." in a join).
std::string brain_columns(std::string_view prefix = "");

// Every row of `statement` as a document; a list column that does not read is empty.
base::Result<std::vector<BrainDocDto>> map_brain_rows(db::Statement& statement);

// The columns of a document without its text, after the row's number ("text_row") and whether
// the text is stored as text ("text_is_text"), for readers that read the text apart.
std::string brain_columns_but_text();
struct BrainRowButText {
  BrainDocDto doc;  // without its text
  std::int64_t row = 0;
  bool text_is_text = false;
};
// Every row of a statement of those columns.
base::Result<std::vector<BrainRowButText>> map_brain_rows_but_text(db::Statement& statement);

}  // namespace varmello::vault::brain_internal
