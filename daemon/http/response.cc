#include "daemon/http/response.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace varmello::daemon::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowercase_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lower(c);
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeOutcome { ignore, unsatisfiable, range };

// One "bytes=" range against a body of `size` bytes.
RangeOutcome parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
  header = trim(header);
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeOutcome::ignore;
  std::string_view spec = trim(header.substr(kPrefix.size()));
  if (spec.find(',') != std::string_view::npos) return RangeOutcome::ignore;
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeOutcome::ignore;
  std::string_view first_text = trim(spec.substr(0, dash));
  std::string_view last_text = trim(spec.substr(dash + 1));
  if (first_text.empty()) {
    auto suffix = parse_decimal(last_text);
    if (!suffix) return RangeOutcome::ignore;
    if (*suffix == 0 || size == 0) return RangeOutcome::unsatisfiable;
    out.first = size - std::min(*suffix, size);
    out.last = size - 1;
    return RangeOutcome::range;
  }
  auto first = parse_decimal(first_text);
  if (!first) return RangeOutcome::ignore;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto given = parse_decimal(last_text);
    if (!given || *given < *first) return RangeOutcome::ignore;
    last = std::min(*given, last);
  }
  if (*first >= size) return RangeOutcome::unsatisfiable;
  out.first = *first;
  out.last = last;
  return RangeOutcome::range;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (header_name_equals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

void Response::set_header(std::string_view name, std::string value) {
  std::erase_if(headers,
                [&](const Header& header) { return header_name_equals(header.first, name); });
  headers.emplace_back(lowercase_name(name), std::move(value));
}

void Response::add_header(std::string_view name, std::string value) {
  headers.emplace_back(lowercase_name(name), std::move(value));
}

Response empty_response(unsigned status) {
  Response response;
  response.status = status;
  return response;
}

Response bytes_response(std::string_view content_type, std::string bytes, unsigned status) {
  Response response;
  response.status = status;
  response.headers.reserve(4);  // room for the cross-origin headers without moving
  response.headers.emplace_back("content-type", std::string(content_type));
  response.body = std::move(bytes);
  return response;
}

Response text_response(unsigned status, std::string text) {
  return bytes_response(kTextContentType, std::move(text), status);
}

Response html_response(std::string html, unsigned status) {
  return bytes_response(kHtmlContentType, std::move(html), status);
}

Response json_text_response(std::string json, unsigned status) {
  return bytes_response(kJsonContentType, std::move(json), status);
}

Response ranged_bytes_response(std::optional<std::string_view> range_header,
                               std::string_view content_type, std::string bytes) {
  const std::uint64_t size = bytes.size();
  ByteRange range;
  RangeOutcome outcome =
      range_header ? parse_range(*range_header, size, range) : RangeOutcome::ignore;
  Response response;
  switch (outcome) {
    case RangeOutcome::ignore:
      response = bytes_response(content_type, std::move(bytes));
      break;
    case RangeOutcome::unsatisfiable:
      response = empty_response(416);
      response.add_header("content-range", "bytes */" + std::to_string(size));
      break;
    case RangeOutcome::range:
      response = bytes_response(content_type,
                                bytes.substr(range.first, range.last - range.first + 1), 206);
      response.add_header("content-range", "bytes " + std::to_string(range.first) + "-" +
                                               std::to_string(range.last) + "/" +
                                               std::to_string(size));
      break;
  }
  response.add_header("accept-ranges", "bytes");
  return response;
}

}  // namespace varmello::daemon::http
