#pragma once
// JSON text from outside (a socket frame, a peer's payload, an agent's request, another
// program's answer) parsed into an nlohmann tree whose nesting is bounded. nlohmann's parser
// keeps its own stack, but copying, comparing and writing a tree recurse once per level: two
// megabytes of "[" and "]" make a million levels, and the first copy or dump of such a tree
// runs the thread's stack out and ends the whole service. Text nested deeper than the record
// reader allows reads as not JSON (a discarded value), as text that does not parse does.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varmello::base::json {

// The deepest nesting of arrays and objects read, the record reader's own limit.
inline constexpr std::size_t kMaxTreeNesting = 127;

// The reason given where a parse that reports why refuses such text.
inline constexpr std::string_view kTreeTooDeepText = "JSON nested deeper than 127 levels";

// Whether arrays and objects in `text` nest deeper than `limit`; brackets inside strings do not
// count. Linear, and it reads text that is not JSON as well (the parse then refuses it).
bool json_nesting_exceeds(std::string_view text, std::size_t limit = kMaxTreeNesting);

// nlohmann's parse without exceptions, refusing nesting past kMaxTreeNesting.
template <class Tree = nlohmann::json>
Tree parse_bounded_tree(std::string_view text) {
  if (json_nesting_exceeds(text)) return Tree(Tree::value_t::discarded);
  return Tree::parse(text, nullptr, false);
}

}  // namespace varmello::base::json
