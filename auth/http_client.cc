#include "auth/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "auth/ca_roots_internal.h"
#include "auth/egress_guard.h"
#include "auth/egress_rules.h"
#include "auth/http_header_check.h"
#include "auth/public_address.h"
#include "base/blocking.h"
#include "base/log.h"
#include "base/text.h"
#include "base/url.h"
#include "crypto/secure_memory.h"
#include "net/curl_global.h"

namespace varmello::auth {

namespace {

constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;

// Answers allowed past this size get time for their body (large_answer_allowance).
constexpr std::uint64_t kLargeAnswerBytes = std::uint64_t{16} << 20;
// The slowest rate at which such an answer is still waited for: 1 MiB/s.
constexpr std::uint64_t kSlowestLargeAnswerRate = std::uint64_t{1} << 20;

// The time a large answer of at most `max_body_bytes` takes at the slowest rate waited for;
// none for a small or unbounded answer (an unbounded one is read until the time-out).
std::chrono::milliseconds large_answer_allowance(std::uint64_t max_body_bytes) {
  if (max_body_bytes <= kLargeAnswerBytes) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(max_body_bytes / (kSlowestLargeAnswerRate / 1000));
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
  CURL* curl = nullptr;
  const std::function<void(std::uint64_t, std::uint64_t)>* on_body_progress = nullptr;
  std::uint64_t max_body_bytes = 0;
  bool body_too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body kept so far is never above the limit, so the sum cannot overflow.
  if (transfer->max_body_bytes != 0 &&
      transfer->response.body.size() + length > transfer->max_body_bytes) {
    // Returning less than was handed over makes curl stop the transfer.
    transfer->body_too_large = true;
    transfer->response.body.clear();
    return 0;
  }
  transfer->response.body.append(data, length);
  if (transfer->on_body_progress && *transfer->on_body_progress) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    (*transfer->on_body_progress)(transfer->response.body.size(),
                                  announced > 0 ? static_cast<std::uint64_t>(announced) : 0);
  }
  return size * count;
}

std::size_t write_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  transfer->head_seen = true;
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or a 100 Continue): its headers replace the earlier ones.
    transfer->response.headers.clear();
    transfer->response.reason.clear();
    // "HTTP/1.1 404 Not Found": the words after the version and the code.
    std::string_view rest = line;
    for (int field = 0; field < 2; ++field) {
      const auto blank = rest.find(' ');
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    transfer->response.reason = std::string(base::trim_white_space(rest));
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
  // The compiled roots in place, or `added_roots` when a test added its own.
  std::string_view roots;
  std::string added_roots;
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
    // curl's set-up (and OpenSSL's, which it runs: every cipher and digest registered) waits
    // for the first transfer: a service that sends nothing never pays for it.
    net::ensure_curl_global_init();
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
  shared_->settings = std::move(settings);
  std::string added;
  {
    std::lock_guard lock(test_roots_mutex());
    added = test_roots();
  }
  if (added.empty()) {
    shared_->roots = detail::kCompiledRootCertificates;
  } else {
    shared_->added_roots = std::string(detail::kCompiledRootCertificates) + "\n" + added;
    shared_->roots = shared_->added_roots;
  }
}

const HttpClientSettings& HttpClient::settings() const { return shared_->settings; }

HttpClient HttpClient::with_egress_service(std::string service) const {
  HttpClientSettings settings = shared_->settings;
  settings.egress_service = std::move(service);
  return HttpClient(std::move(settings));
}

namespace {

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError builder_error(const std::string& url, std::string detail) {
  HttpError error{.kind = HttpErrorKind::builder};
  error.url = url.empty() ? "" : mask_url_secrets(url);
  error.detail = std::move(detail);
  return error;
}

HttpError redirect_error(const std::string& url, std::string detail) {
  HttpError error{.kind = HttpErrorKind::redirect, .url = mask_url_secrets(url)};
  error.detail = std::move(detail);
  return error;
}

HttpError egress_error(const std::string& url, EgressRefusal refusal) {
  HttpError error{.kind = HttpErrorKind::egress_blocked, .url = mask_url_secrets(url)};
  error.detail = refusal.message();
  error.egress_refusal = std::move(refusal);
  return error;
}

HttpError refused_address_error(const std::string& url, const std::string& address,
                                bool public_only) {
  HttpError error{.kind = HttpErrorKind::request, .url = mask_url_secrets(url)};
  error.detail = std::string(public_only ? "connection to a non-public address refused ("
                                         : "connection to a public address refused (") +
                 address + ")";
  error.refused_address = address;
  return error;
}

// The origin a redirect may leave: headers that carry credentials do not follow it out.
bool same_origin(const base::Url& a, const base::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port_or_default() == b.port_or_default();
}

bool carries_credentials(const HttpHeader& header) {
  if (header.sensitive) return true;
  std::string name = base::ascii_lowercase(header.name);
  return name == "authorization" || name == "cookie" || name == "proxy-authorization";
}

// The connections of a transfer: under the local-only mode each must reach a private address;
// for a request limited to public addresses, a public one.
struct SocketGate {
  const EgressGuard* guard = nullptr;
  std::string service;
  bool local_only = false;
  bool public_only = false;
  bool private_only = false;
  std::optional<EgressRefusal> refusal;
  std::optional<std::string> refused_address;
};

std::string socket_address_text(const curl_sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  }
  return text;
}

curl_socket_t open_gated_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* gate = static_cast<SocketGate*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && gate->public_only &&
      !is_public_address(reinterpret_cast<const sockaddr*>(&address->addr))) {
    if (!gate->refused_address) gate->refused_address = socket_address_text(address);
    return CURL_SOCKET_BAD;
  }
  if (purpose == CURLSOCKTYPE_IPCXN && gate->private_only && address->family != AF_UNIX) {
    std::string text = socket_address_text(address);
    if (!is_private_or_vpn_address(text)) {
      if (!gate->refused_address) gate->refused_address = text;
      return CURL_SOCKET_BAD;
    }
  }
  if (purpose == CURLSOCKTYPE_IPCXN && gate->local_only) {
    std::string text = socket_address_text(address);
    bool allowed = address->family == AF_UNIX || is_private_or_vpn_address(text);
    if (!allowed) {
      if (!gate->refusal) gate->refusal = gate->guard->refuse(gate->service, text);
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// One hop's method and body: what a redirect turns them into follows curl's defaults (301,
// 302 and 303 turn a POST into a GET without body, 303 every method but HEAD; 307 and 308 keep
// both).
struct HopRequest {
  std::string method;
  const std::string* body = nullptr;
};

void apply_method(CURL* curl, const HopRequest& hop) {
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (hop.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (hop.method == "POST" || (hop.body && !hop.body->empty())) {
      static const std::string kEmpty;
      const std::string& body = hop.body ? *hop.body : kEmpty;
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (hop.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

HopRequest after_redirect(HopRequest hop, long status) {
  bool to_get = (status == 303 && hop.method != "HEAD" && hop.method != "GET") ||
                ((status == 301 || status == 302) && hop.method == "POST");
  if (to_get) return HopRequest{.method = "GET", .body = nullptr};
  return hop;
}

Slist header_list(const std::vector<HttpHeader>& headers) {
  Slist list;
  for (const auto& header : headers) {
    std::string line = header.name + ": " + header.value;
    curl_slist* appended = curl_slist_append(list.get(), line.c_str());
    if (appended) {
      (void)list.release();
      list.reset(appended);
    }
    crypto::secure_zero(line);
  }
  return list;
}

// "host:port:addr,addr" for the addresses the guard checked, so that the transfer connects to
// them and not to whatever a second lookup would answer.
Slist pinned_resolve_list(const base::Url& url, const std::vector<std::string>& addresses) {
  std::string entry =
      std::string(url.host_name()) + ":" + std::to_string(url.port_or_default().value_or(80)) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ",";
    bool v6 = addresses[i].find(':') != std::string::npos;
    entry += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return Slist(curl_slist_append(nullptr, entry.c_str()));
}

}  // namespace

namespace {

// Moved on by abandon_running_transfers: a transfer that began under an earlier value ends.
std::atomic<std::uint64_t> abandon_epoch{0};

// What a transfer's progress callback looks at.
struct AbandonWatch {
  const std::atomic<bool>* caller_gone = nullptr;  // the awaiting coroutine was cancelled
  std::uint64_t epoch = 0;                         // abandon_epoch when the transfer began

  bool caller_gave_up() const { return caller_gone != nullptr && caller_gone->load(); }
  bool service_stopping() const { return abandon_epoch.load() != epoch; }
};

// curl's progress callback, which it calls at least once a second whatever the transfer does:
// a non-zero answer ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int stop_when_abandoned(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* watch = static_cast<const AbandonWatch*>(user);
  return watch->caller_gave_up() || watch->service_stopping() ? 1 : 0;
}

// The transfer of `request` with `shared`'s settings and pool. When `abandoned` is given and
// turns true, or abandon_running_transfers is called, the transfer ends within about a second
// as a `request` error.
HttpResult perform(HttpClient::Shared& shared, const HttpRequest& request,
                   const std::atomic<bool>* abandoned) {
  const AbandonWatch watch{.caller_gone = abandoned, .epoch = abandon_epoch.load()};
  auto parsed = base::parse_url(request.url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return std::unexpected(
        builder_error(parsed ? request.url : std::string(),
                      parsed ? "URL scheme is not allowed" : parsed.error().message()));
  }
  // A header line is written as given: a name or value that would end it is refused here, so
  // that no caller's data can add headers or a second request.
  for (const auto& header : request.headers) {
    if (!is_sendable_header(header.name, header.value)) {
      return std::unexpected(builder_error(
          request.url, is_http_token(header.name)
                           ? "header " + header.name + " has a line break or NUL in its value"
                           : "header name is not an HTTP token"));
    }
  }
  const auto& settings = shared.settings;
  std::shared_ptr<const EgressGuard> guard =
      settings.egress_guard ? settings.egress_guard : process_egress_guard();
  std::string service = !request.service.empty()           ? request.service
                        : !settings.egress_service.empty() ? settings.egress_service
                                                           : std::string(kUntaggedEgressService);

  EasyHandle handle = shared.take();
  if (!handle)
    return std::unexpected(
        HttpError{.kind = HttpErrorKind::builder, .detail = "cannot create a transfer"});
  CURL* curl = handle.get();
  // A handle whose DNS cache holds pinned addresses is not pooled: a later request must look up
  // the name anew.
  bool pooled = true;
  // Redirects may drop headers: the hops work on a copy, wiped like the caller's.
  std::vector<HttpHeader> headers = request.headers;
  auto finish = [&](HttpResult result) {
    if (pooled) shared.give_back(std::move(handle));
    for (auto& header : headers) {
      if (header.sensitive) crypto::secure_zero(header.value);
    }
    return result;
  };

  char detail[CURL_ERROR_SIZE] = {};
  curl_blob roots{.data = const_cast<char*>(shared.roots.data()),
                  .len = shared.roots.size(),
                  .flags = CURL_BLOB_NOCOPY};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(
      curl, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 90L);
  if (settings.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent->c_str());
  const bool public_only = request.addresses == AddressPolicy::public_only;
  const bool private_only = request.addresses == AddressPolicy::private_only;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);

  base::Url current = std::move(*parsed);
  HopRequest hop{.method = request.method, .body = &request.body};
  // The whole request, redirects included, shares the caller's time-out. An answer allowed to be
  // large (a profile document, a package) gets on top of it the time to arrive at a slow but
  // working rate: the time-out alone would cut a document of the allowed size on any link
  // slower than that size per time-out, or on a busy machine. A transfer that stalls is still
  // cut once no byte has come for the time-out.
  auto deadline = std::chrono::steady_clock::now() + settings.timeout +
                  large_answer_allowance(request.max_body_bytes);
  const auto stall_seconds =
      std::max<long>(1, static_cast<long>((settings.timeout.count() + 999) / 1000));
  const bool large_answer = request.max_body_bytes > kLargeAnswerBytes;
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, large_answer ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, large_answer ? stall_seconds : 0L);
  for (long hop_index = 0;; ++hop_index) {
    std::string url = current.text();
    EgressVerdict verdict = guard->check(service, url);
    if (!verdict) return finish(std::unexpected(egress_error(url, std::move(verdict.error()))));

    Transfer transfer{.curl = curl,
                      .on_body_progress = &request.on_body_progress,
                      .max_body_bytes = request.max_body_bytes};
    SocketGate gate{.guard = guard.get(),
                    .service = service,
                    .local_only = verdict->local_only,
                    .public_only = public_only,
                    .private_only = private_only};
    // A proxy connects on its own and looks the name up again: a call whose connection must
    // be checked, or whose addresses were pinned, goes direct, and so does one to this machine,
    // which a proxy elsewhere would take for its own loopback.
    const bool direct = settings.proxy == ProxyUse::none || gate.public_only || gate.private_only ||
                        gate.local_only || !verdict->pinned_addresses.empty() ||
                        stays_on_this_machine(current.host());
    curl_easy_setopt(curl, CURLOPT_PROXY, direct ? "" : nullptr);
    Slist header_lines = header_list(headers);
    Slist pins;
    if (!verdict->pinned_addresses.empty()) {
      pins = pinned_resolve_list(current, verdict->pinned_addresses);
      pooled = false;
    }
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) remaining = std::chrono::milliseconds(1);
    detail[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, pins.get());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (gate.local_only || gate.public_only || gate.private_only) {
      // A connection kept from an earlier call may lead anywhere: open a checked one.
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_gated_socket);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &gate);
    } else {
      curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, nullptr);
      curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, nullptr);
    }
    apply_method(curl, hop);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stop_when_abandoned);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);

    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
    if (gate.refusal) return finish(std::unexpected(egress_error(url, std::move(*gate.refusal))));
    // A name with public and non-public addresses may still have connected to a public one.
    if (gate.refused_address && code != CURLE_OK) {
      base::log_warn(public_only ? "outbound call refused: it would reach a non-public address"
                                 : "outbound call refused: it would reach a public address",
                     {{"service", service}, {"address", *gate.refused_address}});
      return finish(
          std::unexpected(refused_address_error(url, *gate.refused_address, public_only)));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && (watch.caller_gave_up() || watch.service_stopping())) {
      return finish(std::unexpected(HttpError{
          .kind = HttpErrorKind::request,
          .url = mask_url_secrets(url),
          .detail = watch.caller_gave_up() ? "request cancelled by its caller"
                                           : "request cancelled: the service is stopping"}));
    }
    if (code != CURLE_OK) {
      HttpError error =
          transport_error(code, detail, hop_index == 0 ? request.url : url, transfer.head_seen);
      if (transfer.body_too_large) {
        error.kind = HttpErrorKind::body;
        error.detail =
            "answer body larger than " + std::to_string(request.max_body_bytes) + " bytes";
      }
      if (error.kind == HttpErrorKind::body) {
        long answered = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered);
        if (answered > 0) error.status = static_cast<unsigned>(answered);
      }
      return finish(std::unexpected(std::move(error)));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect_status(status) || location == nullptr || !request.follow_redirects) {
      transfer.response.status = static_cast<unsigned>(status);
      if (is_redirect_status(status) && location != nullptr) {
        transfer.response.redirect_url = location;
      }
      return finish(std::move(transfer.response));
    }
    if (hop_index >= kMaxRedirects) {
      return finish(std::unexpected(redirect_error(
          url, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed")));
    }
    auto next = base::parse_url(location);
    if (!next || (next->scheme() != "http" && next->scheme() != "https")) {
      return finish(
          std::unexpected(redirect_error(url, "redirect to a URL that is not http or https")));
    }
    // What went over TLS is not sent again in clear text, whoever asks for it.
    if (current.scheme() == "https" && next->scheme() == "http") {
      return finish(std::unexpected(redirect_error(url, "redirect from https to http refused")));
    }
    hop = after_redirect(std::move(hop), status);
    if (!same_origin(current, *next)) {
      // A 307 or 308 sends the body again: a secret one (a token grant) stays with its origin.
      if (request.sensitive_body && hop.body && !hop.body->empty()) {
        return finish(std::unexpected(redirect_error(
            url, "redirect of a request with a secret body to another origin refused")));
      }
      std::erase_if(headers, carries_credentials);
    }
    current = std::move(*next);
  }
}

}  // namespace

HttpResult HttpClient::send_blocking(const HttpRequest& request) const {
  return perform(*shared_, request, nullptr);
}

void abandon_running_transfers() { abandon_epoch.fetch_add(1); }

boost::asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) const {
  // A caller that gives up on the call (a time-out raced against it, a task group aborted)
  // cancels this coroutine. The pool cannot cancel a running task, so the cancellation raises
  // the flag the transfer's progress callback reads: the transfer ends within about a second,
  // and neither the caller nor a pool thread waits out the client's own time-out against a
  // server that does not answer.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  boost::asio::cancellation_state cancellation =
      co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.slot().is_connected()) {
    cancellation.slot().assign([abandoned](boost::asio::cancellation_type type) {
      if (type != boost::asio::cancellation_type::none) abandoned->store(true);
    });
  }
  // A named task: g++ 12 destroys a temporary lambda argument of a coroutine twice.
  auto transfer = [shared = shared_, request = std::move(request), abandoned]() mutable {
    HttpResult result = perform(*shared, request, abandoned.get());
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
