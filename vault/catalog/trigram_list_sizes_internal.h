#pragma once
// How many pages of the search index each trigram's row list fills, read from the index's own
// directory of its leaf pages (`entries_search_idx`: for every segment, the first term of each
// leaf page and the page's number) without reading any list. A term's list lies between the
// page where the term falls and the page where the next directory term begins, so a few seeks
// per segment bound its length. A trigram that most paths hold fills hundreds of pages, and
// joining its list with the others' costs more than the few candidates it would take away.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/catalog/raw_statement_internal.h"

namespace varmello::vault::internal {

class TrigramListSizes {
 public:
  // Nothing when the directory cannot be read (the search then keeps every trigram).
  static base::Result<std::optional<TrigramListSizes>> open(db::Connection& connection);

  // The leaf pages the list of `trigram` (its bytes, as the index holds them) spans over every
  // segment, counting a page a list may share with its neighbours.
  base::Result<std::int64_t> pages_of(std::string_view trigram);

  std::size_t segments() const { return segments_.size(); }

 private:
  TrigramListSizes(db::Connection& connection, std::vector<std::int64_t> segments, RawStatement at,
                   RawStatement after)
      : connection_(&connection),
        segments_(std::move(segments)),
        at_(std::move(at)),
        after_(std::move(after)) {}

  db::Connection* connection_;
  std::vector<std::int64_t> segments_;
  RawStatement at_;     // the page of the last directory term at or before a key
  RawStatement after_;  // the page of the first directory term after it
};

// The trigrams of `trigrams` (at least one is always kept, the one of the shortest list) whose
// lists are short enough to narrow a search for less than they cost: a list whose rows are more
// than a tenth of the catalog's `row_count` rows is left out.
base::Result<std::vector<std::string>> narrowing_trigrams(db::Connection& connection,
                                                          std::vector<std::string> trigrams,
                                                          double row_count);

}  // namespace varmello::vault::internal
