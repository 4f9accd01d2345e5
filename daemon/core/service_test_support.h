#pragma once
// What the service core's tests share: a blocking HTTP client over loopback, the real
// quendrial-service program run as a child process, and a temporary folder per test.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/sandbox_test_support.h"

namespace varmello::daemon::testing {

// A folder of its own under the system's temporary folder, removed afterwards.
using TempDir = varmello::base::testing::TempDir;

struct HttpReply {
  unsigned status = 0;                         // 0: no answer (connection refused or broken)
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// One request on a fresh connection to 127.0.0.1:port, at most 30 s.
HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers = {},
                       const std::string& body = {});
// The same from the loopback address `source` (any of 127.0.0.0/8 on Linux), for rules that
// count per client address.
HttpReply http_request_from(const std::string& source, std::uint16_t port,
                            const std::string& method, const std::string& target,
                            const std::map<std::string, std::string>& headers = {},
                            const std::string& body = {});

// A keep-alive connection from the loopback address `source` to 127.0.0.1:port that sends
// requests as raw bytes and keeps what comes back: for listeners that may give a sender no
// answer at all (the connection ends without a byte).
class RawHttpClient {
 public:
  RawHttpClient(const std::string& source, std::uint16_t port);
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  struct Reply {
    std::string bytes;   // the answer as received: empty when none came
    bool ended = false;  // the connection ended (closed or reset) before an answer was whole
  };
  // Sends GET `target` and reads until the answer is whole (by its Content-Length), the
  // connection ends, or `bound` passes.
  Reply get(const std::string& target,
            std::chrono::milliseconds bound = std::chrono::milliseconds(20'000));
  // Sends `bytes` as they are (a request, or the rest of one) and reads the same way; an
  // interim "100 Continue" is an answer of its own.
  Reply send(const std::string& bytes,
             std::chrono::milliseconds bound = std::chrono::milliseconds(20'000));

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The programs built beside the tests.
std::filesystem::path service_program();
std::filesystem::path crash_child_program();

// quendrial-service as a child: stdout read through a pipe, stderr kept in a file.
class ServiceProcess {
 public:
  ServiceProcess(std::vector<std::string> arguments, const std::filesystem::path& stderr_file,
                 const std::map<std::string, std::string>& extra_environment = {});
  // Another program of the build, run the same way.
  ServiceProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                 const std::filesystem::path& stderr_file,
                 const std::map<std::string, std::string>& extra_environment = {});
  ~ServiceProcess();  // kills a child that still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Waits for the "listening" line and takes the port and token from it; false when the
  // child ended first or the time ran out.
  bool wait_until_listening(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Every byte the child wrote to stdout so far (after it ended: everything).
  std::string stdout_text();
  std::string stderr_text() const;

  void send_signal(int signal);
  // The exit code, or -signal when a signal ended it; nothing when it still runs at the end.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& listening_line() const { return line_; }

 private:
  void read_available(std::chrono::milliseconds wait);
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::filesystem::path stderr_file_;
  std::string output_;
  std::string line_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::optional<int> exit_;
};

// The route table as the program prints it: (name, method, path, protected) in order.
struct ListedRoute {
  std::string name;
  std::string method;
  std::string path;
  bool is_protected = true;
};
std::vector<ListedRoute> print_routes();

}  // namespace varmello::daemon::testing
