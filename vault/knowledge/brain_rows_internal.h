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

// The columns of a document for an answer: its text as "answer_text" (copied into the answer
// by answer_text, brain_answer_text_internal.h) and the row's number as "text_row" (first).
std::string brain_answer_columns();
struct BrainAnswerRow {
  BrainDocDto doc;
  std::int64_t row = 0;
  bool text_read = false;  // false when the text is not stored as text: the row is to be read
                           // again by map_brain_rows, whose error says why
};
// Every row of a statement of those columns.
base::Result<std::vector<BrainAnswerRow>> map_brain_answer_rows(db::Statement& statement);

}  // namespace varmello::vault::brain_internal
