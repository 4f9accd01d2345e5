#pragma once
// A small reader of PDF object syntax over raw bytes: where a value ends, a dictionary's
// entries and an array's items as the raw texts they are written as, and indirect references.
// It reads only what the signer needs to write new versions of a few objects; values it does
// not change are copied as written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::sign::pdf {

// The highest generation number the format allows; a reference with a higher one is no
// reference.
inline constexpr std::uint32_t kMaxGeneration = 65535;

struct ObjectRef {
  std::uint64_t number = 0;
  std::uint32_t generation = 0;
  std::string text() const;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// One dictionary: its keys (without "/") with their values' raw texts, in the written order.
struct Dictionary {
  std::vector<std::pair<std::string, std::string>> entries;

  const std::string* find(std::string_view key) const;
  void set(std::string_view key, std::string value);  // replaces in place, or appends
  std::string text() const;                           // "<< /Key value ... >>"
};

bool is_white_space(char c);
bool is_delimiter(char c);

// The index after white space and comments from `at`.
std::size_t skip_white_space(std::string_view text, std::size_t at);

// The index just after the value (or reference "N G R") that starts at `at`.
base::Result<std::size_t> value_end(std::string_view text, std::size_t at);

base::Result<Dictionary> parse_dictionary(std::string_view text);
// The items of an array "[ ... ]", each as written (a reference as "N G R").
base::Result<std::vector<std::string>> parse_array(std::string_view text);

// "N G R" read as a reference.
std::optional<ObjectRef> parse_reference(std::string_view text);
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace varmello::sign::pdf
