#pragma once
// The one byte range the raw route serves of a local file: the first range of a "bytes=" list,
// at most 4 MiB long, clamped to the file. Nothing when the header is malformed or the range
// cannot be served (the route answers 416).

#include <cstdint>
#include <optional>
#include <string_view>

namespace varmello::daemon {

inline constexpr std::uint64_t kMaxRangeSpan = 4'194'304;

struct InclusiveRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const InclusiveRange&, const InclusiveRange&) = default;
};

std::optional<InclusiveRange> parse_byte_range(std::string_view header, std::uint64_t size);

}  // namespace varmello::daemon
