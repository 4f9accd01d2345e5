/*
 * Sends one blocking HTTP request through libcurl and turns the answer into a status and UTF-8
 * text. bridge_http refuses an unfit token first, then sets up a fresh handle, collects the body
 * through write_body into a Sink on its own stack, and decodes it by the reply's charset. An HTTP
 * error status is still a reply; errors are kept for bad input, set-up failures, oversized bodies
 * and failed transfers.
 */
#include "sync/service/bridge_http_internal.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "net/curl_global.h"

namespace varmello::sync::detail {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The bridge answers small records; a reply beyond this is not the service we expect.
constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;

// Lives on the stack of bridge_http for one transfer. The flag is needed because libcurl reports
// just a general write error when the callback stops it.
struct Sink {
  std::string body;
  bool overflowed = false;
};

// libcurl calls this once for each piece of the body. Returning fewer bytes than it was given
// makes libcurl abort the transfer, so 0 ends it at the limit; a body of exactly kMaxReplyBytes
// still passes.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxReplyBytes) {
    sink->overflowed = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

// A header value ends at a line break: a token holding one (or another control character) would
// add headers of its own choosing to the request, so it is never sent.
bool fits_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and count as less
    // than 0x20. As unsigned it is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

}  // namespace

// Finds the charset without regard to case and strips a following parameter, white space and
// quotes. For example, `text/plain; Charset="Latin1"; a=b` gives latin1.
std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  std::string lowered = base::ascii_lowercase(content_type);
  auto at = lowered.find("charset=");
  std::string charset;
  if (at != std::string::npos) {
    charset = lowered.substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    charset = std::string(base::trim_white_space(charset));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
      charset = charset.substr(1, charset.size() - 2);
    }
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte equals its Unicode code point, so 0xE9 becomes U+00E9, written as the two
    // bytes C3 A9.
    for (unsigned char byte : bytes) base::append_utf8(out, byte);
    return out;
  }
  return base::lossy_utf8(bytes);
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {413, "Payload Too Large"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + reason;
  }
  // A status outside the table gives the bare number, so 302 becomes "302".
  return std::to_string(status);
}

base::Result<BridgeHttpReply> bridge_http(const BridgeHttpRequest& request) {
  if (!fits_header_value(request.token)) {
    return base::Error::invalid(
        "the sync settings' UI token holds a line break or another "
        "control character, so it cannot be sent to " +
        request.url);
  }
  net::ensure_curl_global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return base::Error::internal("cannot create an HTTP client handle");
  CURL* curl = handle.get();
  Sink sink;
  // libcurl takes 0 as no time-out at all, so zero and negative values are raised to 1 ms.
  long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // Keeps libcurl from using signals for time-outs, which would not work reliably with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // the bridge is on this machine
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  std::string token_header = "x-varmello-token: " + request.token;
  curl_slist* list = curl_slist_append(nullptr, token_header.c_str());
  // A header name with nothing after the colon removes that header. Without this, libcurl may add
  // "Expect: 100-continue" to a larger post and wait for an interim answer.
  list = curl_slist_append(list, "Expect:");
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (request.body) {
      list = curl_slist_append(list, "content-type: application/json");
      // libcurl keeps this pointer and makes no copy, so request.body has to stay unchanged until
      // curl_easy_perform returns.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
    } else {
      // No body and no content type.
      list = curl_slist_append(list, "Content-Type:");
      // With CURLOPT_POST and no fields set, libcurl would ask its read callback for a body, which
      // by default reads standard input.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
  } else if (request.method != "GET") {
    // The list has no owner until the unique_ptr below takes it, so this early return frees it by
    // hand.
    curl_slist_free_all(list);
    return base::Error::internal("unsupported HTTP method " + request.method);
  }
  // Takes ownership once the list is complete. libcurl uses the list without copying it, so it has
  // to live through the transfer.
  std::unique_ptr<curl_slist, ListDeleter> headers(list);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  CURLcode code = curl_easy_perform(curl);
  // Checked before the code, because an overflow also makes curl_easy_perform fail and would
  // otherwise be reported as an ordinary failed request.
  if (sink.overflowed) {
    return base::Error::io(request.url + " answered more than " + std::to_string(kMaxReplyBytes) +
                           " bytes");
  }
  if (code != CURLE_OK) {
    return base::Error::io("request to " + request.url + " failed")
        .with_cause(base::Error::io(curl_easy_strerror(code)));
  }
  BridgeHttpReply reply;
  // Redirects are not followed, which is libcurl's default, so a 302 arrives here as the status.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The string belongs to the handle and is not freed here. It stays null when the reply has no
  // content type, and the body is then read as UTF-8.
  char* content_type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
  reply.text = decode_body_text(sink.body, content_type ? content_type : "");
  return reply;
}

}  // namespace varmello::sync::detail
