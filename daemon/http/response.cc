#include "daemon/http/response.h"

#include <algorithm>
#include <cstdint>

#include "daemon/http/byte_range.h"

namespace varmello::daemon::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowercase_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lower(c);
  return out;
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
  RangeRequest request = parse_range(range_header, size);
  Response response;
  switch (request.outcome) {
    case RangeOutcome::whole:
      response = bytes_response(content_type, std::move(bytes));
      break;
    case RangeOutcome::unsatisfiable:
      response = empty_response(416);
      response.add_header("content-range", unsatisfiable_content_range(size));
      break;
    case RangeOutcome::range:
      response = bytes_response(content_type,
                                bytes.substr(request.range.first, request.range.length()), 206);
      response.add_header("content-range", content_range(request.range, size));
      break;
  }
  response.add_header("accept-ranges", "bytes");
  return response;
}

}  // namespace varmello::daemon::http
