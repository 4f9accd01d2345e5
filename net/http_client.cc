/*
 * Runs one blocking HTTP transfer per call on a curl handle of its own. The egress gate is asked
 * first, and its permit shapes the handle: checked addresses become a resolve entry, and the
 * local-only mode adds a callback that judges an address before its socket is opened. The
 * callbacks work on objects on the stack of http_request() and note there why they stopped a
 * transfer, since curl passes on just a general error code. Those notes are therefore read before
 * curl's own result.
 */
#include "net/http_client_internal.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/url.h"
#include "net/address.h"
#include "net/curl_global.h"
#include "net/egress_gate.h"

namespace varmello::net::detail {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Sink {
  std::vector<uint8_t>* body;
  std::size_t max_body;
  bool overflowed = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  // Checked before anything is added, so the body never grows past the cap. With a cap of 65536
  // and 60000 bytes stored, a chunk of 5536 still fits, while one of 5537 is left out whole.
  if (sink->body->size() + bytes > sink->max_body) {
    sink->overflowed = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->insert(sink->body->end(), data, data + bytes);
  return bytes;
}

// The connections of a local-only transfer: each must reach a private address.
struct SocketGate {
  std::shared_ptr<const EgressGate> gate;
  std::string service;
  std::optional<EgressDenial> denial;
};

std::optional<SocketAddress> curl_address(const curl_sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  } else {
    return std::nullopt;
  }
  auto parsed = SocketAddress::from_ip(text, 0);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// curl calls this in place of its own socket(), after the name is resolved, so the address judged
// is the one about to be connected to. An address that cannot be read is refused too.
curl_socket_t open_gated_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* gate = static_cast<SocketGate*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    auto target = curl_address(address);
    std::string text = target ? ip_text(*target) : std::string();
    if (!target || !gate->gate->allows_address(text)) {
      // curl may go on to the host's next address; the first refusal is the one kept.
      if (!gate->denial) gate->denial = gate->gate->refuse(gate->service, text);
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// The host and port of an "http(s)://host[:port]/..." URL, for a pinned resolve entry.
std::optional<std::pair<std::string, std::string>> host_and_port(std::string_view url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view scheme = url.substr(0, scheme_end);
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  authority = authority.substr(
      authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  std::string port = scheme == "https" ? "443" : "80";
  std::string_view host = authority;
  std::size_t colon = authority.rfind(':');
  // A colon with a ']' after it belongs to an IPv6 literal: "[::1]" stays whole and gets the
  // scheme's port, while "[::1]:8080" splits into "[::1]" and "8080".
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = std::string(authority.substr(colon + 1));
  }
  if (host.empty()) return std::nullopt;
  return std::pair{std::string(host), port};
}

}  // namespace

std::string url_for_messages(std::string_view url) {
  auto parsed = base::parse_url(url);
  if (!parsed) return "<invalid url>";
  std::string text = parsed->scheme() + "://" + parsed->host();
  if (parsed->port()) text += ":" + std::to_string(*parsed->port());
  return text + parsed->path();
}

base::Result<HttpReply> http_request(const HttpRequest& request) {
  auto permit = admit_outbound(request.service, request.url);
  if (!permit) return base::Error::permission(denial_text(permit.error()));
  // Must come before the first handle is made: curl_easy_init() would otherwise do the global
  // set-up itself, which not every curl build allows from several threads at once.
  ensure_curl_global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return base::Error::internal("cannot create an HTTP client handle");
  CURL* curl = handle.get();
  HttpReply reply;
  Sink sink{&reply.body, request.max_body};
  // curl takes 0 as no time limit at all, so a time-out of 0 or less becomes 1 ms.
  long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  // Redirects are not followed, which is curl's default: a 3xx answer comes back as the reply, and
  // the transfer keeps to the URL the gate admitted.
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  std::unique_ptr<curl_slist, ListDeleter> pins;
  if (!permit->pinned_addresses.empty()) {
    auto target = host_and_port(request.url);
    if (!target) {
      return base::Error::invalid("cannot pin the addresses of " + url_for_messages(request.url));
    }
    std::string entry = target->first + ":" + target->second + ":";
    for (std::size_t i = 0; i < permit->pinned_addresses.size(); ++i) {
      const std::string& address = permit->pinned_addresses[i];
      if (i > 0) entry += ",";
      entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    pins.reset(curl_slist_append(nullptr, entry.c_str()));
    curl_easy_setopt(curl, CURLOPT_RESOLVE, pins.get());
  }
  // A proxy connects on its own and looks the name up again: a call confined to the private
  // networks, or pinned to the addresses the gate checked, goes direct, so that the address
  // checked is the address reached and no name server outside is asked about the name.
  if (permit->local_only || !permit->pinned_addresses.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  SocketGate gate{egress_gate(), request.service, std::nullopt};
  if (permit->local_only && gate.gate) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_gated_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &gate);
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (request.method == "PUT") {
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    // A header name with nothing after the colon takes the header out: curl may otherwise send
    // "Expect: 100-continue" with a larger body and wait for the go-ahead.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    // curl keeps this pointer and copies nothing, so the request's body must stay unchanged until
    // the transfer ends. The size is given apart, so zero bytes in the body are sent like any
    // others.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  } else if (request.method != "GET") {
    return base::Error::internal("unsupported HTTP method " + request.method);
  }
  CURLcode code = curl_easy_perform(curl);
  // One refused address fails the request, whatever curl made of the others.
  if (gate.denial) return base::Error::permission(denial_text(*gate.denial));
  if (sink.overflowed) {
    return base::Error::io(url_for_messages(request.url) + " answered more than " +
                           std::to_string(request.max_body) + " bytes");
  }
  if (code != CURLE_OK) {
    return base::Error::io(request.method + " " + url_for_messages(request.url) +
                           " failed: " + curl_easy_strerror(code));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace varmello::net::detail
