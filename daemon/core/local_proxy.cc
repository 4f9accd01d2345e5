#include "daemon/core/local_proxy.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

#include "base/blocking.h"
#include "base/encoding.h"
#include "base/text.h"
#include "net/curl_global.h"

namespace varmello::daemon {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kApiPrefix = "/api/";
constexpr std::chrono::milliseconds kLocalTimeout = 30s;
constexpr std::chrono::milliseconds kLongTimeout = 600s;

bool is_token_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::optional<std::string> normalised_method(std::string_view method) {
  std::string upper(base::trim_white_space(method));
  if (upper.empty()) return std::nullopt;
  for (char& c : upper) {
    if (!is_token_char(c)) return std::nullopt;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A header value may hold visible characters, spaces, tabs and bytes above ASCII; a line break
// or another control character would end the header and start one the caller never meant.
bool is_header_value(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

struct Transfer {
  std::string body;
  bool head_received = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

std::size_t note_header(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->head_received = true;
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

ProxyResult send_blocking(const std::string& url, const std::string& token,
                          const std::string& method, const std::optional<std::string>& body,
                          std::chrono::milliseconds timeout) {
  net::ensure_curl_global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::string("Local daemon proxy failed: cannot create an HTTP client");
  curl_slist* raw_headers = curl_slist_append(nullptr, ("X-Varmello-Token: " + token).c_str());
  if (body) raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);
  Transfer transfer;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, note_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  if (method == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  if (body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    const std::string description = curl_easy_strerror(code);
    if (transfer.head_received) return "Local daemon proxy read failed: " + description;
    return "Local daemon proxy failed: " + description;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return ProxyAnswer{.status = static_cast<std::uint16_t>(status),
                     .body = std::move(transfer.body)};
}

auto send_work(std::string url, std::string token, std::string method,
               std::optional<std::string> body, std::chrono::milliseconds timeout) {
  return [url = std::move(url), token = std::move(token), method = std::move(method),
          body = std::move(body),
          timeout] { return send_blocking(url, token, method, body, timeout); };
}

}  // namespace

bool proxy_path_allowed(std::string_view path) {
  if (!path.starts_with(kApiPrefix)) return false;
  const std::string_view route = path.substr(0, path.find('?'));
  const std::string lowered = base::ascii_lowercase(route);
  // An encoded slash or backslash would become a separator once some layer decodes it.
  if (lowered.find("%2f") != std::string::npos || lowered.find("%5c") != std::string::npos) {
    return false;
  }
  const std::string decoded = base::percent_decode(route);
  if (decoded.find('\\') != std::string::npos) return false;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

boost::asio::awaitable<ProxyResult> proxy_local_api(std::string base_url, std::string api_token,
                                                    std::string method, std::string path,
                                                    std::optional<std::string> body) {
  if (!proxy_path_allowed(path)) co_return std::string("Only /api/* paths may be proxied");
  std::optional<std::string> verb = normalised_method(method);
  if (!verb) co_return "Invalid HTTP method '" + method + "': invalid HTTP method";
  if (!is_header_value(api_token)) {
    co_return std::string("Local daemon proxy failed: the token is not a valid header value");
  }
  const bool long_running =
      path.starts_with("/api/drives/scan") || path.starts_with("/api/catalog/scan");
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  auto work = send_work(base_url + path, std::move(api_token), std::move(*verb), std::move(body),
                        long_running ? kLongTimeout : kLocalTimeout);
  ProxyResult result = co_await base::blocking(std::move(work));
  co_return result;
}

}  // namespace varmello::daemon
