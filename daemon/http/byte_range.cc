/*
 * Turns a Range header into first and last byte positions within a body, and formats the matching
 * Content-Range values. parse_range sorts input three ways: what it cannot read falls back to the
 * whole body, a readable range outside the body is unsatisfiable, and the rest is clamped to the
 * body's end.
 */
#include "daemon/http/byte_range.h"

#include <algorithm>
#include <charconv>

namespace varmello::daemon::http {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops early, "-5" does not parse as unsigned, and a
  // number beyond 64 bits reports an error.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
  RangeRequest whole;
  if (!header) return whole;
  std::string_view text = trim(*header);
  constexpr std::string_view kPrefix = "bytes=";
  if (text.substr(0, kPrefix.size()) != kPrefix) return whole;
  std::string_view spec = trim(text.substr(kPrefix.size()));
  if (spec.find(',') != std::string_view::npos) return whole;
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(spec.substr(0, dash));
  std::string_view last_text = trim(spec.substr(dash + 1));
  RangeRequest unsatisfiable{RangeOutcome::unsatisfiable, {}};
  if (first_text.empty()) {
    auto suffix = parse_decimal(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // With size 1000, "bytes=-200" gives 800-999, and "bytes=-5000" is clamped to 0-999.
    return {RangeOutcome::range, {size - std::min(*suffix, size), size - 1}};
  }
  auto first = parse_decimal(first_text);
  if (!first) return whole;
  // An empty body must not compute size - 1, which would wrap around.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto given = parse_decimal(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(*given, last);
  }
  // Comes after the clamp: "bytes=1000-1200" of 1000 bytes has last 999 by now and must not be
  // returned as a range.
  if (*first >= size) return unsatisfiable;
  return {RangeOutcome::range, {*first, last}};
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
         std::to_string(size);
}

std::string unsatisfiable_content_range(std::uint64_t size) {
  return "bytes */" + std::to_string(size);
}

}  // namespace varmello::daemon::http
