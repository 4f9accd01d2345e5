#include "net/http_client_internal.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "net/curl_global.h"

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
  if (sink->body->size() + bytes > sink->max_body) {
    sink->overflowed = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->insert(sink->body->end(), data, data + bytes);
  return bytes;
}

}  // namespace

base::Result<HttpReply> http_request(const HttpRequest& request) {
  ensure_curl_global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return base::Error::internal("cannot create an HTTP client handle");
  CURL* curl = handle.get();
  HttpReply reply;
  Sink sink{&reply.body, request.max_body};
  long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (request.method == "PUT") {
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  } else if (request.method != "GET") {
    return base::Error::internal("unsupported HTTP method " + request.method);
  }
  CURLcode code = curl_easy_perform(curl);
  if (sink.overflowed) {
    return base::Error::io(request.url + " answered more than " + std::to_string(request.max_body) +
                           " bytes");
  }
  if (code != CURLE_OK) {
    return base::Error::io(request.method + " " + request.url +
                           " failed: " + curl_easy_strerror(code));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace varmello::net::detail
