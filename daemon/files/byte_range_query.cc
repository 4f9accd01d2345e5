#include "daemon/files/byte_range_query.h"

#include <algorithm>

#include "base/text.h"

namespace varmello::daemon {

namespace {

// An unsigned decimal of at most 64 bits; one leading "+" allowed.
std::optional<std::uint64_t> read_number(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t clamp_end(std::uint64_t start, std::uint64_t end, std::uint64_t size) {
  const std::uint64_t span_end =
      start > UINT64_MAX - (kMaxRangeSpan - 1) ? UINT64_MAX : start + (kMaxRangeSpan - 1);
  return std::min({end, size - 1, span_end});
}

}  // namespace

std::optional<InclusiveRange> parse_byte_range(std::string_view header, std::uint64_t size) {
  header = base::trim_white_space(header);
  if (header.size() <= 5 || !header.starts_with("bytes=")) return std::nullopt;
  std::string_view spec = header.substr(6);
  spec = spec.substr(0, spec.find(','));
  spec = base::trim_white_space(spec);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  const std::string_view before = spec.substr(0, dash);
  const std::string_view after = spec.substr(dash + 1);
  if (!before.empty()) {
    auto start = read_number(before);
    if (!start || *start >= size) return std::nullopt;
    std::uint64_t end = UINT64_MAX;
    if (!base::trim_white_space(after).empty()) {
      auto given = read_number(after);
      if (!given) return std::nullopt;
      end = *given;
    }
    end = clamp_end(*start, end, size);
    if (end < *start) return std::nullopt;
    return InclusiveRange{*start, end};
  }
  auto suffix = read_number(after);
  if (!suffix || *suffix == 0) return std::nullopt;
  const std::uint64_t start = *suffix > size ? 0 : size - *suffix;
  return InclusiveRange{start, clamp_end(start, UINT64_MAX, size)};
}

}  // namespace varmello::daemon
