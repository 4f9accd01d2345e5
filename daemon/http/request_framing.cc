#include "daemon/http/request_framing.h"

#include <string_view>
#include <vector>

namespace varmello::daemon::http {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The elements of a comma-separated header list; empty elements are skipped, as the list
// syntax allows.
void split_list(std::string_view value, std::vector<std::string_view>& out) {
  for (;;) {
    std::size_t comma = value.find(',');
    std::string_view element = trim(value.substr(0, comma));
    if (!element.empty()) out.push_back(element);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> framing_fault(const Headers& headers, unsigned version) {
  bool has_transfer_encoding = false;
  std::vector<std::string_view> codings;
  std::vector<std::string_view> lengths;
  for (const auto& [name, value] : headers) {
    if (header_name_equals(name, "transfer-encoding")) {
      has_transfer_encoding = true;
      split_list(value, codings);
    } else if (header_name_equals(name, "content-length")) {
      std::size_t before = lengths.size();
      split_list(value, lengths);
      if (lengths.size() == before) return "invalid Content-Length";
    }
  }
  if (has_transfer_encoding) {
    if (version < 11) return "Transfer-Encoding in an HTTP/1.0 request";
    // Only chunked, once: any other coding (or chunked applied twice) is a body this server
    // cannot delimit the way every other reader would.
    if (codings.size() != 1 || !header_name_equals(codings.front(), "chunked")) {
      return "unsupported Transfer-Encoding";
    }
    if (!lengths.empty()) return "both Content-Length and Transfer-Encoding";
  }
  for (std::string_view length : lengths) {
    if (!all_digits(length)) return "invalid Content-Length";
    if (length != lengths.front()) return "conflicting Content-Length values";
  }
  return std::nullopt;
}

}  // namespace varmello::daemon::http
