// The dead-loopback-proxy probe of the HTTP client factory: a proxy variable that names this
// machine while nothing listens there would make every request fail, so the factory drops the
// proxies instead.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "auth/http_client.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::auth {

namespace {

constexpr std::array<const char*, 6> kProxyVariables{"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                     "all_proxy",   "HTTP_PROXY",  "http_proxy"};
// The limit holds for each address, so a name with two silent addresses can take about 600 ms.
constexpr int kProbeTimeoutMs = 300;

// freeaddrinfo releases the whole chain, so one owner of the head is enough and no node may be
// used after it.
struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// The socket is non-blocking, so poll and not the system's long connect timeout bounds the wait.
bool connects_within_timeout(const addrinfo& address) {
  Socket socket{::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol)};
  if (socket.fd < 0) return false;
  if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) == 0) return true;
  pollfd waiting{.fd = socket.fd, .events = POLLOUT, .revents = 0};
  if (::poll(&waiting, 1, kProbeTimeoutMs) != 1) return false;
  // A socket also turns writable when its connection fails, so SO_ERROR must tell success (0) from
  // a refusal.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return false;
  return failure == 0;
}

}  // namespace

bool is_dead_loopback_proxy(std::string_view value) {
  value = base::trim_white_space(value);
  if (value.empty()) return false;
  std::string text = value.find("://") != std::string_view::npos ? std::string(value)
                                                                 : "http://" + std::string(value);
  auto url = base::parse_url(text);
  if (!url || url->host().empty() || !base::is_loopback_host(url->host())) return false;
  std::uint16_t port = url->port() ? *url->port() : (url->scheme() == "https" ? 443 : 80);

  std::string host(url->host_name());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    // A loopback name that does not resolve counts as dead.
    return true;
  }
  std::unique_ptr<addrinfo, AddrinfoDeleter> list(found);
  for (const addrinfo* address = list.get(); address; address = address->ai_next) {
    if (connects_within_timeout(*address)) return false;
  }
  return true;
}

// The first dead entry settles the answer, even if another variable names a working proxy.
bool proxy_env_is_dead() {
  for (const char* name : kProxyVariables) {
    const char* value = std::getenv(name);
    if (!value || !base::is_valid_utf8(value)) continue;
    if (base::trim_white_space(value).empty()) continue;
    if (is_dead_loopback_proxy(value)) return true;
  }
  return false;
}

}  // namespace varmello::auth
