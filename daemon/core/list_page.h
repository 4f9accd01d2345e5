#pragma once
// One page of a list route. A caller asks for a page with `offset` and/or `limit` in the query;
// the answer is then {"items": [...], "total": N, "offset": O, "limit": L}, `total` counting
// every record of the list. A caller that sends neither keeps the route's whole answer (a JSON
// array), so nothing that reads the list whole changes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/json_describe.h"

namespace varmello::daemon {

struct ListPageQuery {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(ListPageQuery, JDEF(offset), JDEF(limit));

// The rows a page covers: `limit` defaults to 200 and is held to at most 1000.
struct PageWindow {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

inline constexpr std::uint64_t kDefaultListPage = 200;
inline constexpr std::uint64_t kMaxListPage = 1000;

// None when the query asks for no page.
inline std::optional<PageWindow> page_window(const ListPageQuery& query) {
  if (!query.offset && !query.limit) return std::nullopt;
  return PageWindow{.offset = query.offset.value_or(0),
                    .limit = std::min(query.limit.value_or(kDefaultListPage), kMaxListPage)};
}

template <class T>
struct ListPage {
  std::vector<T> items;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

template <class T>
constexpr auto describe(base::json::Tag<ListPage<T>>) {
  using Self = ListPage<T>;
  return base::json::record<Self>("ListPage", JREQ(items), JREQ(total), JREQ(offset), JREQ(limit));
}

// The window's part of a whole list already read, with the list's size as the total.
template <class T>
ListPage<T> page_of(std::vector<T> all, PageWindow window) {
  ListPage<T> page{.total = all.size(), .offset = window.offset, .limit = window.limit};
  const std::size_t begin = std::min<std::uint64_t>(window.offset, all.size());
  const std::size_t end = std::min<std::uint64_t>(begin + window.limit, all.size());
  page.items.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(begin)),
                    std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
  return page;
}

}  // namespace varmello::daemon
