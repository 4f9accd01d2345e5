#pragma once
// The failure of a JSON read: its kind, text, the position where the reader stood and the key
// path of the value that failed.

#include <cstdint>
#include <ostream>
#include <string>

namespace varmello::base::json {

enum class FailureKind {
  data,    // well-formed JSON that does not fit the record
  syntax,  // not well-formed, characters after the value, nesting too deep
  eof,     // the input ends inside a value
};

struct ReadFailure {
  FailureKind kind = FailureKind::syntax;
  std::string text;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string path;  // "" at the top level; never only "?" segments

  // "path: text at line L column C", the path and its ": " left out when empty.
  std::string message() const;
  // "text at line L column C": the form used for the service's own state files.
  std::string message_without_path() const;
};

std::ostream& operator<<(std::ostream& out, const ReadFailure& failure);

// Whether the failure is a value outside its type's list: an enumeration spelling or a tagged
// record's kind that this version does not know ("unknown variant `...`, expected ..."), such as
// one a newer version added.
bool names_unknown_variant(const ReadFailure& failure);

}  // namespace varmello::base::json
