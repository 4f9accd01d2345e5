/*
 * Starts a coturn process and reports it ready only after it has answered a probe. Starting picks
 * a free port and a relay range, then launches; a failed launch leads to another attempt with new
 * numbers. Socket work goes through a helper that runs it in the server's network namespace, since
 * ports and addresses belong to a namespace. The ports of a successful launch are stored, and a
 * restart launches with them again.
 */
#include "testing/turn_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "base/process.h"

namespace varmello::testing {
namespace {

// Relay ranges start at multiples of this above 20000, so two ranges are either identical or
// disjoint.
constexpr std::uint16_t kRelayPortsPerServer = 200;

sockaddr_in ipv4_address(const std::string& text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, text.c_str(), &address.sin_addr);
  return address;
}

// A UDP port free at `address` now (the server binds it a moment later; a clash is retried).
std::uint16_t free_udp_port(const std::string& address) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  auto bound = ipv4_address(address, 0);
  socklen_t length = sizeof bound;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    port = ntohs(bound.sin_port);
  }
  ::close(fd);
  return port;
}

// Whether a STUN Binding request to `address`:`port` is answered within `bound`.
bool answers_binding(const std::string& address, std::uint16_t port,
                     std::chrono::milliseconds bound) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::array<uint8_t, 20> request{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  // Bytes 8 to 19 get a fixed pattern (56 for byte 8, 133 for byte 19) that the reply has to echo.
  for (std::size_t i = 8; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
  auto to = ipv4_address(address, port);
  bool answered = false;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(request.size())) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(bound.count())) == 1) {
      std::array<uint8_t, 512> answer;
      ssize_t got = ::recv(fd, answer.data(), answer.size(), 0);
      // A datagram that is too short, of another type or without the twelve echoed bytes counts as
      // no answer.
      answered = got >= 20 && answer[0] == 0x01 && answer[1] == 0x01 &&
                 std::memcmp(answer.data() + 8, request.data() + 8, 12) == 0;
    }
  }
  ::close(fd);
  return answered;
}

// Reads the state from /proc, which leaves the child unreaped. The program name stands in
// parentheses and may itself contain ')', so the search is for the last one: in "12 (a) b) Z 1"
// the state is two characters after it. Z is a process that has ended but is not yet reaped; a
// missing file or a malformed line also counts as exited.
bool exited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Runs `work` where the server lives.
template <class Work>
auto in_namespace(const NetworkNamespace* space, Work work) {
  // If the namespace run fails without calling `work`, the result stays 0 or false, which both
  // kinds of caller take as failure.
  decltype(work()) result{};
  if (!space) return work();
  (void)space->run([&] { result = work(); });
  return result;
}

}  // namespace

std::unique_ptr<TurnServer> TurnServer::start(TurnServerOptions options, std::string& skip_reason) {
  if (!base::find_program("turnserver")) {
    skip_reason = "coturn is not installed (scripts/install-deps adds it)";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<TurnServer> server(new TurnServer(std::move(options)));
  std::mt19937 random(std::random_device{}());
  std::string why;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Looked up inside the namespace, because a port free outside says nothing about one within.
    auto port = in_namespace(server->options_.network_namespace,
                             [&] { return free_udp_port(server->options_.address); });
    // The highest draw, 190, gives 20000 + 190 * 200 = 58000, so the last range ends at 58199,
    // within the 16-bit port limit.
    auto relay_first = static_cast<std::uint16_t>(
        20000 + std::uniform_int_distribution<int>(0, 190)(random) * kRelayPortsPerServer);
    if (port != 0 && server->launch(port, relay_first, why)) return server;
  }
  skip_reason = "coturn did not start: " + why;
  return nullptr;
}

bool TurnServer::launch(std::uint16_t port, std::uint16_t relay_first, std::string& why) {
  process_.reset();
  const auto& o = options_;
  auto dir = folder_.path();
  std::vector<std::string> argv;
  // `ip netns exec` replaces itself with the command it is given, so the child's pid is still that
  // of the server.
  if (o.network_namespace) argv = {"ip", "netns", "exec", o.network_namespace->name()};
  std::vector<std::string> server_arguments = {
      "turnserver",
      "-n",  // no configuration file: everything is on this line
      "--listening-ip",
      o.address,
      "--listening-port",
      std::to_string(port),
      "--relay-ip",
      o.relay_address.empty() ? o.address : o.relay_address,
      "--min-port",
      std::to_string(relay_first),
      "--max-port",
      std::to_string(relay_first + kRelayPortsPerServer - 1),
      "--lt-cred-mech",
      "--realm",
      o.realm,
      "--user",
      o.username + ":" + o.password,
      "--fingerprint",
      "--no-tls",
      "--no-dtls",
      "--no-tcp",
      "--no-tcp-relay",
      "--no-cli",
      "--no-rfc5780",
      "--allow-loopback-peers",
      "--no-software-attribute",
      "--userdb",
      (dir / "turndb").string(),
      "--pidfile",
      (dir / "turnserver.pid").string(),
      "--log-file",
      (dir / "turn.log").string(),
      "--simple-log",
      "--no-stdout-log",
      "--verbose"};
  if (!o.static_auth_secret.empty()) {
    // std::find compares whole strings, so "--userdb" does not match. The flag and its value are
    // erased together, and the shared-secret flags take their place.
    auto user = std::find(server_arguments.begin(), server_arguments.end(), "--user");
    user = server_arguments.erase(user, user + 2);
    server_arguments.insert(user,
                            {"--use-auth-secret", "--static-auth-secret=" + o.static_auth_secret});
  }
  argv.insert(argv.end(), server_arguments.begin(), server_arguments.end());
  try {
    process_ = std::make_unique<ChildProcess>(argv);
  } catch (const std::exception& error) {
    why = error.what();
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + o.start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before each probe, so a server that ends at once, for instance on a port clash,
    // fails the attempt without using up the timeout.
    if (exited(process_->pid())) {
      why = "it ended: " + log();
      process_.reset();
      return false;
    }
    // A request sent before the server has bound its port is lost, so each round sends a new one
    // and waits up to 200 ms.
    if (in_namespace(o.network_namespace, [&] {
          return answers_binding(o.address, port, std::chrono::milliseconds(200));
        })) {
      // Stored on success only, so after a failed restart the old numbers remain for another try.
      port_ = port;
      relay_first_ = relay_first;
      return true;
    }
  }
  why = "it did not answer on port " + std::to_string(port);
  process_.reset();
  return false;
}

// The process is stopped while its folder, with the database, pid file and log, still exists.
TurnServer::~TurnServer() { process_.reset(); }

bool TurnServer::restart(std::string& why) {
  // The old process is gone (reaped) before the new one binds its port.
  process_.reset();
  return launch(port_, relay_first_, why);
}

std::string TurnServer::url() const {
  return "turn:" + options_.address + ":" + std::to_string(port_);
}

std::string TurnServer::log() const {
  // A log that does not exist yet reads as empty text.
  std::ifstream in(folder_.path() / "turn.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace varmello::testing
