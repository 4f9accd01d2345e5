#pragma once
// The answer a handler gives: status, headers, body, or a WebSocket upgrade. Builders for the
// common kinds (JSON record, text, HTML, bytes with byte ranges) set the content type.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "daemon/http/websocket.h"

namespace varmello::daemon::http {

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

// Header names are compared without regard to case; answers write them in lower case.
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

bool header_name_equals(std::string_view a, std::string_view b);

// The first value of header `name`, if present.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A body produced in blocks while the answer is written (a file or a part of one), so that a
// large answer never sits in memory whole.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The number of bytes the source gives in all (the answer's content length).
  virtual std::uint64_t size() const = 0;
  // Fills the front of `buffer` with the next bytes and says how many; 0 only after the last.
  // It may block (file reads): the server calls it on the blocking pool.
  virtual base::Result<std::size_t> read(std::span<char> buffer) = 0;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  // The body, unless `source` is set.
  std::string body;
  // A body read in blocks while it is sent; replaces `body`.
  std::shared_ptr<BodySource> source;
  // Set by websocket_upgrade: the server switches protocols and runs the session.
  std::optional<WebSocketUpgrade> upgrade;

  std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
  // Replaces every value of `name` with `value`.
  void set_header(std::string_view name, std::string value);
  void add_header(std::string_view name, std::string value);
};

// What every handler returns (see router.h).
using HandlerResult = boost::asio::awaitable<Response>;

// An answer with no body.
Response empty_response(unsigned status);

Response text_response(unsigned status, std::string text);
Response html_response(std::string html, unsigned status = 200);
Response bytes_response(std::string_view content_type, std::string bytes, unsigned status = 200);
Response json_text_response(std::string json, unsigned status = 200);

// A record written as compact JSON, keys in declaration order.
template <class T>
Response json_response(const T& value, unsigned status = 200) {
  return json_text_response(base::json::to_json(value), status);
}

// One byte range of `bytes`, as the request's "Range" header asks: 206 with "content-range"
// for a satisfiable single range ("bytes=a-b", "bytes=a-", "bytes=-n"), 416 with
// "content-range: bytes */N" for one that is not, and the whole body (200) without a header,
// for several ranges or a header that is not a byte range. Always "accept-ranges: bytes".
Response ranged_bytes_response(std::optional<std::string_view> range_header,
                               std::string_view content_type, std::string bytes);

}  // namespace varmello::daemon::http
