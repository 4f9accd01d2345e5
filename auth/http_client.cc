#include "auth/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "auth/ca_roots_internal.h"
#include "base/blocking.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "crypto/secure_memory.h"

namespace varmello::auth {

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_initialised() {
  static CurlGlobal global;
  (void)global;
}

std::mutex& test_roots_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& test_roots() {
  static std::string roots;
  return roots;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct Transfer {
  HttpResponse response;
  bool head_seen = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->response.body.append(data, size * count);
  return size * count;
}

std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  transfer->head_seen = true;
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or a 100 Continue): its headers replace the earlier ones.
    transfer->response.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = base::ascii_lowercase(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  transfer->response.headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

HttpError transport_error(CURLcode code, const char* detail_buffer, const std::string& url,
                          bool head_seen) {
  HttpError error;
  error.url = mask_url_secrets(url);
  error.detail = detail_buffer[0] != '\0' ? std::string(detail_buffer) : curl_easy_strerror(code);
  while (!error.detail.empty() && error.detail.back() == '\n') error.detail.pop_back();
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      error.kind = head_seen ? HttpErrorKind::redirect : HttpErrorKind::builder;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      error.kind = HttpErrorKind::redirect;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      error.kind = HttpErrorKind::request;
      error.is_connect = code != CURLE_PEER_FAILED_VERIFICATION;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      error.kind = head_seen ? HttpErrorKind::body : HttpErrorKind::request;
      error.is_timeout = true;
      break;
    case CURLE_SEND_ERROR:
      error.kind = HttpErrorKind::request;
      error.is_send = !head_seen;
      break;
    default:
      error.kind = head_seen ? HttpErrorKind::body : HttpErrorKind::request;
      break;
  }
  return error;
}

}  // namespace

struct HttpClient::Shared {
  HttpClientSettings settings;
  std::string roots;
  std::mutex idle_mutex;
  std::vector<EasyHandle> idle;

  EasyHandle take() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        curl_easy_reset(handle.get());
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle handle) {
    std::lock_guard lock(idle_mutex);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
  }
};

std::optional<std::string_view> HttpResponse::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_case_name) return value;
  }
  return std::nullopt;
}

std::string HttpResponse::text() const { return base::lossy_utf8(body); }

HttpClient::HttpClient(HttpClientSettings settings) : shared_(std::make_shared<Shared>()) {
  ensure_curl_initialised();
  shared_->settings = std::move(settings);
  shared_->roots = trusted_root_certificates();
}

const HttpClientSettings& HttpClient::settings() const { return shared_->settings; }

HttpResult HttpClient::send_blocking(const HttpRequest& request) const {
  auto parsed = base::parse_url(request.url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    HttpError error{.kind = HttpErrorKind::builder};
    if (parsed) error.url = mask_url_secrets(request.url);
    error.detail = parsed ? "URL scheme is not allowed" : parsed.error().message();
    return std::unexpected(std::move(error));
  }
  std::string url = parsed->text();

  EasyHandle handle = shared_->take();
  if (!handle)
    return std::unexpected(
        HttpError{.kind = HttpErrorKind::builder, .detail = "cannot create a transfer"});
  CURL* curl = handle.get();
  Transfer transfer;
  char detail[CURL_ERROR_SIZE] = {};
  Slist headers;
  for (const auto& header : request.headers) {
    std::string line = header.name + ": " + header.value;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (appended) {
      (void)headers.release();
      headers.reset(appended);
    }
  }
  const auto& settings = shared_->settings;
  curl_blob roots{.data = const_cast<char*>(shared_->roots.data()),
                  .len = shared_->roots.size(),
                  .flags = CURL_BLOB_NOCOPY};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(
      curl, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 90L);
  if (settings.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent->c_str());
  if (settings.proxy == ProxyUse::none) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST" || !request.body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    HttpError error = transport_error(code, detail, request.url, transfer.head_seen);
    shared_->give_back(std::move(handle));
    return std::unexpected(std::move(error));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<unsigned>(status);
  shared_->give_back(std::move(handle));
  return std::move(transfer.response);
}

boost::asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) const {
  // A named task: g++ 12 destroys a temporary lambda argument of a coroutine twice.
  auto transfer = [client = *this, request = std::move(request)]() mutable {
    HttpResult result = client.send_blocking(request);
    if (request.sensitive_body) crypto::secure_zero(request.body);
    for (auto& header : request.headers) {
      if (header.sensitive) crypto::secure_zero(header.value);
    }
    return result;
  };
  HttpResult result = co_await base::blocking(std::move(transfer));
  co_return result;
}

HttpClient build_client_inner(std::optional<std::string> user_agent,
                              std::chrono::milliseconds timeout, ProxyUse proxy) {
  return HttpClient(
      HttpClientSettings{.user_agent = std::move(user_agent), .timeout = timeout, .proxy = proxy});
}

HttpClient build_http_client(std::optional<std::string> user_agent,
                             std::chrono::milliseconds timeout) {
  bool dead = proxy_env_is_dead();
  if (dead) base::log_warn("Ignoring unreachable loopback proxy from environment");
  return build_client_inner(std::move(user_agent), timeout,
                            dead ? ProxyUse::none : ProxyUse::environment);
}

std::string trusted_root_certificates() {
  std::string roots(detail::kCompiledRootCertificates);
  std::lock_guard lock(test_roots_mutex());
  if (!test_roots().empty()) roots += "\n" + test_roots();
  return roots;
}

void add_test_root_certificate(std::string pem) {
  std::lock_guard lock(test_roots_mutex());
  test_roots() += pem;
  if (!pem.empty() && pem.back() != '\n') test_roots() += '\n';
}

}  // namespace varmello::auth
