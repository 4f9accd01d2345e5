/*
 * Finds the byte ranges that signatures in a PDF name and merges the usable ones into one sorted
 * set of intervals. signed_bytes_of() scans the raw bytes for the key, read_byte_range() parses
 * the four numbers after it, is_usable_byte_range() filters them, and add() feeds the map that
 * touches() and kept_in() query. add() checks no bounds itself, so a range has to pass the filter
 * first.
 */
#include "sign/signed_bytes.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "sign/pdf_syntax.h"

namespace varmello::sign {
namespace {

constexpr std::size_t kRangeWindow = 512;

}  // namespace

std::optional<std::array<std::uint64_t, 4>> read_byte_range(std::string_view pdf, std::size_t at) {
  std::string_view window = pdf.substr(std::min(at, pdf.size()), kRangeWindow);
  std::size_t open = window.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = window.find(']', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  std::string_view inner = window.substr(open + 1, close - open - 1);
  std::size_t i = 0;
  while (i < inner.size()) {
    while (i < inner.size() && pdf::is_white_space(inner[i])) ++i;
    std::size_t end = i;
    while (end < inner.size() && !pdf::is_white_space(inner[end])) ++end;
    std::string_view word = inner.substr(i, end - i);
    if (word.starts_with('+')) word.remove_prefix(1);
    if (auto value = pdf::parse_unsigned(word)) numbers.push_back(*value);
    i = end;
  }
  // Dropped words don't count, so "[0 x 100 200 50]" still gives four numbers, while a fifth
  // number gives nullopt.
  if (numbers.size() != 4) return std::nullopt;
  return std::array<std::uint64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool is_usable_byte_range(const std::array<std::uint64_t, 4>& range, std::size_t file_size) {
  const auto [a, m, b, n] = range;
  // Tested before the sums below, as a sum that wrapped round could come out small and seem to lie
  // inside the file. With 250 bytes, {0, 100, 200, 50} passes; {0, 100, 100, 50} fails, because at
  // least one byte must lie between the parts.
  if (m > UINT64_MAX - a || n > UINT64_MAX - b) return false;
  return a + m <= file_size && b + n <= file_size && a + m < b;
}

void SignedBytes::add(const std::array<std::uint64_t, 4>& range) {
  if (range[1] > 0) add_part(range[0], range[0] + range[1]);
  if (range[3] > 0) add_part(range[2], range[2] + range[3]);
}

void SignedBytes::add_part(std::uint64_t begin, std::uint64_t end) {
  // Every part that overlaps or touches [begin, end) is merged into it.
  auto at = parts_.upper_bound(begin);
  // A part ending exactly at `begin` counts too: with [0, 10) and [20, 30) stored, adding [10, 20)
  // steps back to the first, swallows both and leaves [0, 30).
  if (at != parts_.begin() && std::prev(at)->second >= begin) --at;
  while (at != parts_.end() && at->first <= end) {
    begin = std::min(begin, at->first);
    end = std::max(end, at->second);
    at = parts_.erase(at);
  }
  parts_.emplace_hint(at, begin, end);
}

bool SignedBytes::touches(std::size_t offset, std::size_t length) const {
  const std::uint64_t begin = offset;
  const std::uint64_t end = begin + length;
  // The one part that can hold `begin` or start inside [begin, end) is the last that starts
  // before `end`.
  auto after = parts_.lower_bound(end);
  if (after == parts_.begin()) return false;
  const auto& [part_begin, part_end] = *std::prev(after);
  return begin < part_end && part_begin < end;
}

bool SignedBytes::kept_in(std::string_view original, std::string_view changed) const {
  for (const auto& [begin, end] : parts_) {
    // Sizes come first because substr() throws when it starts past the end. Bytes outside the
    // parts, such as appended ones, make no difference.
    if (end > changed.size() || end > original.size()) return false;
    if (changed.substr(begin, end - begin) != original.substr(begin, end - begin)) return false;
  }
  return true;
}

SignedBytes signed_bytes_of(std::string_view pdf) {
  SignedBytes covered;
  constexpr std::string_view kKey = "/ByteRange";
  for (std::size_t at = pdf.find(kKey); at != std::string_view::npos;
       at = pdf.find(kKey, at + kKey.size())) {
    auto range = read_byte_range(pdf, at);
    if (range && is_usable_byte_range(*range, pdf.size())) covered.add(*range);
  }
  return covered;
}

}  // namespace varmello::sign
