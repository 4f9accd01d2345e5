#pragma once
// libcurl's process-wide set-up, made once for every HTTP client of the process (the peer
// discovery client, the login service's client, the local proxy, the sync bridge).
// curl_global_init is not thread-safe, so each client calls this before its first handle.

namespace varmello::net {

void ensure_curl_global_init();

}  // namespace varmello::net
