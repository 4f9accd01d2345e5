#include "daemon/http/multipart.h"

namespace varmello::daemon::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && header_name_equals(text.substr(0, prefix.size()), prefix);
}

// Header parameters: `; key=value` or `; key="quoted \"value\""`, keys lower-cased.
std::vector<std::pair<std::string, std::string>> header_parameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::size_t equals = value.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string key;
    for (char c : trim(value.substr(i, equals - i))) key += lower(c);
    i = equals + 1;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::string text;
    if (i < value.size() && value[i] == '"') {
      ++i;
      while (i < value.size() && value[i] != '"') {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i++];
      }
      i = value.find(';', i);
    } else {
      std::size_t end = value.find(';', i);
      text = std::string(trim(value.substr(i, end == std::string_view::npos ? end : end - i)));
      i = end;
    }
    parameters.emplace_back(std::move(key), std::move(text));
  }
  return parameters;
}

std::optional<std::string> parameter(std::string_view header_value, std::string_view key) {
  for (auto& [name, value] : header_parameters(header_value)) {
    if (name == key) return value;
  }
  return std::nullopt;
}

base::Error malformed(std::string what) { return base::Error::invalid(std::move(what)); }

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  std::string_view essence = trim(content_type.substr(0, content_type.find(';')));
  if (!header_name_equals(essence, "multipart/form-data")) return std::nullopt;
  auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  return boundary;
}

base::Result<std::vector<MultipartPart>> parse_multipart(std::string_view body,
                                                         std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string inner_delimiter = "\r\n" + delimiter;
  std::vector<MultipartPart> parts;

  // The first delimiter opens the body or follows a preamble line.
  std::size_t position;
  if (body.substr(0, delimiter.size()) == delimiter) {
    position = delimiter.size();
  } else {
    std::size_t found = body.find(inner_delimiter);
    if (found == std::string_view::npos) return malformed("no opening boundary");
    position = found + inner_delimiter.size();
  }

  for (;;) {
    if (body.substr(position, 2) == "--") return parts;  // the closing delimiter
    // Transport padding, then the line end after the delimiter.
    while (position < body.size() && (body[position] == ' ' || body[position] == '\t')) {
      ++position;
    }
    if (body.substr(position, 2) != "\r\n") return malformed("no line end after a boundary");
    position += 2;

    std::size_t headers_end = body.find("\r\n\r\n", position);
    std::size_t content_start;
    std::string_view header_block;
    if (body.substr(position, 2) == "\r\n") {  // a part without headers
      header_block = {};
      content_start = position + 2;
    } else if (headers_end == std::string_view::npos) {
      return malformed("a part's headers do not end");
    } else {
      header_block = body.substr(position, headers_end - position);
      content_start = headers_end + 4;
    }

    MultipartPart part;
    bool has_disposition = false;
    while (!header_block.empty()) {
      std::size_t line_end = header_block.find("\r\n");
      std::string_view line = header_block.substr(0, line_end);
      header_block = line_end == std::string_view::npos ? std::string_view()
                                                        : header_block.substr(line_end + 2);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return malformed("a part header without a colon");
      std::string_view name = trim(line.substr(0, colon));
      std::string_view value = trim(line.substr(colon + 1));
      if (header_name_equals(name, "content-disposition")) {
        if (!starts_with_ignoring_case(value, "form-data")) {
          return malformed("a part that is not form-data");
        }
        has_disposition = true;
        if (auto field = parameter(value, "name")) part.name = *field;
        part.file_name = parameter(value, "filename");
      } else if (header_name_equals(name, "content-type")) {
        part.content_type = std::string(value);
      }
      part.headers.emplace_back(std::string(name), std::string(value));
    }
    if (!has_disposition) return malformed("a part without Content-Disposition");

    std::size_t content_end = body.find(inner_delimiter, content_start);
    if (content_end == std::string_view::npos) return malformed("no closing boundary");
    part.data = std::string(body.substr(content_start, content_end - content_start));
    parts.push_back(std::move(part));
    position = content_end + inner_delimiter.size();
  }
}

}  // namespace varmello::daemon::http
