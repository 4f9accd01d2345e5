#include "sign/signed_bytes.h"

#include <string>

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
  if (numbers.size() != 4) return std::nullopt;
  return std::array<std::uint64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool is_usable_byte_range(const std::array<std::uint64_t, 4>& range, std::size_t file_size) {
  const auto [a, m, b, n] = range;
  if (m > UINT64_MAX - a || n > UINT64_MAX - b) return false;
  return a + m <= file_size && b + n <= file_size && a + m < b;
}

void SignedBytes::add(const std::array<std::uint64_t, 4>& range) {
  if (range[1] > 0) parts_.emplace_back(range[0], range[0] + range[1]);
  if (range[3] > 0) parts_.emplace_back(range[2], range[2] + range[3]);
}

bool SignedBytes::touches(std::size_t offset, std::size_t length) const {
  const std::uint64_t begin = offset;
  const std::uint64_t end = begin + length;
  for (const auto& [part_begin, part_end] : parts_) {
    if (begin < part_end && part_begin < end) return true;
  }
  return false;
}

bool SignedBytes::kept_in(std::string_view original, std::string_view changed) const {
  for (const auto& [begin, end] : parts_) {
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
