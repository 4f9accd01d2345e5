#include "net/curl_global.h"

#include <curl/curl.h>

#include <mutex>
#include <thread>

namespace varmello::net {

// The set-up runs on a thread of its own that ends at once: OpenSSL's set-up leaves per-thread
// state behind, freed when that thread exits rather than kept for the life of a pool thread.
void ensure_curl_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { std::thread([] { curl_global_init(CURL_GLOBAL_DEFAULT); }).join(); });
}

}  // namespace varmello::net
