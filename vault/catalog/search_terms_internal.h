#pragma once
// The search index's own terms, for the parts of a pattern that hold no trigram of their own:
// a run of two characters ("77" in "holiday_77"), and two characters with one wildcard "_"
// between them ("y_7"). Every path that holds either has a trigram beginning there (the
// trigram rows end with a mark after the path's last character), so the index terms of that
// shape, joined with OR, match every path that may hold it. The terms are found by seeks in the
// index's vocabulary, a few per term, without reading any term's rows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/catalog/raw_statement_internal.h"

namespace varmello::vault::internal {

// A short part of a pattern: the terms begin with `prefix` (two characters, or one when
// `last` is set) and, when `last` is set, end with it (one character), any one character
// between.
struct ShortWindow {
  std::string prefix;
  std::string last;
  bool operator==(const ShortWindow&) const = default;
};

// The short parts of `folded` (a LIKE pattern without its surrounding "%"), each once, in
// their order: its runs of exactly two characters between wildcards, and each "a_b" of two
// single characters around one "_". Only parts of valid UTF-8 are taken.
std::vector<ShortWindow> short_windows(std::string_view folded);

// What the index holds of one short part.
struct WindowTerms {
  enum class Outcome {
    unused,  // too many terms for the seeks left, or the index could not be read
    absent,  // no path holds the part
    found,
  };
  Outcome outcome = Outcome::unused;
  std::string group;  // the terms, each quoted, joined with OR, in parentheses
};

// Seeks through the vocabulary of the search index, at most `max_seeks` in all.
class TermSeeker {
 public:
  TermSeeker(db::Connection& connection, int max_seeks);

  WindowTerms terms_of(const ShortWindow& window);
  // The error of a seek whose step failed (a damaged page, a lock): the search's error, since a
  // part it could not read is not a part that no path holds.
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  // The first term at or after `from`; empty at the end of the vocabulary. False when no seek
  // is left or the index cannot be read.
  bool seek(std::string_view from, std::string& term);

  db::Connection* connection_;
  std::optional<RawStatement> statement_;  // empty when it could not be prepared
  int seeks_left_;
  std::optional<base::Error> failure_;
};

}  // namespace varmello::vault::internal
