/*
 * Drives a real server program from a test: spawns it as a child process, learns its port from its
 * stdout, and talks to it over loopback. A ServiceProcess has to see the listening line through
 * wait_until_listening before port() and token() hold anything useful for http_request or
 * RawHttpClient. Child output reaches output_ through read_available, which the waiting methods
 * call between checks on the child. Whichever wait reaps the child records the result in exit_,
 * and from then on signalling, waiting and destruction go by that value instead of the pid.
 */
#include "daemon/core/service_test_support.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "base/ids.h"

// POSIX leaves it to the program to declare this variable; the ServiceProcess constructor copies
// the parent's environment from it.
extern char** environ;

namespace varmello::daemon::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers, const std::string& body) {
  // An empty source skips the bind, so the kernel picks the client address.
  return http_request_from("", port, method, target, headers, body);
}

// Failures don't reach the caller as exceptions: a refused connection, a broken answer or a bad
// source address is reported as status 0.
HttpReply http_request_from(const std::string& source, std::uint16_t port,
                            const std::string& method, const std::string& target,
                            const std::map<std::string, std::string>& headers,
                            const std::string& body) {
  HttpReply reply;
  try {
    asio::io_context context;
    beast::tcp_stream stream(context);
    stream.expires_after(std::chrono::seconds(30));
    // Binding has to come before connect, so the socket is opened by hand here. Port 0 lets the
    // kernel choose a free client port.
    if (!source.empty()) {
      stream.socket().open(asio::ip::tcp::v4());
      stream.socket().bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0));
    }
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    bhttp::request<bhttp::string_body> request(bhttp::string_to_verb(method), target, 11);
    // A method the library doesn't know maps to verb::unknown, so its text is set separately to go
    // out as given.
    if (request.method() == bhttp::verb::unknown) request.method_string(method);
    request.set(bhttp::field::host, "127.0.0.1");
    // set() replaces a field of the same name, so a caller's Host header takes the place of the
    // default one.
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    // Derives Content-Length from the body, so it must follow the body assignment; it also
    // overrides a length passed in headers.
    request.prepare_payload();
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // Raises the parser's default limit for response bodies to 64 MiB; a larger body makes the
    // read fail and ends as status 0.
    parser.body_limit(64 * 1024 * 1024);
    // The answer to HEAD announces a length but carries no body.
    if (method == "HEAD") parser.skip(true);
    bhttp::read(stream, buffer, parser);
    bhttp::response<bhttp::string_body> response = parser.release();
    reply.status = response.result_int();
    for (const auto& field : response) {
      std::string name(field.name_string());
      // tolower is undefined for negative values, hence the cast to unsigned char. When a header
      // is repeated, the last value wins.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = std::string(field.value());
    }
    reply.body = response.body();
  } catch (const std::exception&) {
    reply.status = 0;
  }
  return reply;
}

// The local port stays zero, so the kernel assigns one and several clients can share a source
// address. Close-on-exec keeps the socket out of children spawned while it is open, which could
// otherwise hold the connection open after this object closes it.
RawHttpClient::RawHttpClient(const std::string& source, std::uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(port) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw std::runtime_error("cannot bind the client to " + source);
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawHttpClient::~RawHttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

RawHttpClient::Reply RawHttpClient::get(const std::string& target,
                                        std::chrono::milliseconds bound) {
  return send(
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n",
      bound);
}

// Each call starts with an empty reply, and bytes that arrive beyond the whole answer are returned
// with it, not kept for the next call. If the bound passes first, the partial bytes come back with
// ended still false.
RawHttpClient::Reply RawHttpClient::send(const std::string& request,
                                         std::chrono::milliseconds bound) {
  Reply reply;
  // A connection already reset may refuse the send; what the read then sees says the rest.
  (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto head_end = reply.bytes.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      static const std::regex length_field("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)");
      std::smatch match;
      const std::string head = reply.bytes.substr(0, head_end);
      // Without a Content-Length the length counts as 0 and the answer is whole at its blank line.
      // For "HTTP/1.1 200 OK", "Content-Length: 5" and the body "hello", head_end is 34, so 34 + 4
      // + 5 = 43 bytes are needed.
      const std::size_t length =
          std::regex_search(head, match, length_field) ? std::stoul(match[1]) : 0;
      if (reply.bytes.size() >= head_end + 4 + length) return reply;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return reply;
    pollfd waiting{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline check decides
    // whether to stop.
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[16384];
    const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
    if (received <= 0) {
      reply.ended = true;
      return reply;
    }
    reply.bytes.append(buffer, static_cast<std::size_t>(received));
  }
}

fs::path service_program() { return QUENDRIAL_SERVICE_PROGRAM; }
fs::path crash_child_program() { return DAEMON_CRASH_CHILD_PROGRAM; }

ServiceProcess::ServiceProcess(std::vector<std::string> arguments, const fs::path& stderr_file,
                               const std::map<std::string, std::string>& extra_environment)
    : ServiceProcess(service_program(), std::move(arguments), stderr_file, extra_environment) {}

ServiceProcess::ServiceProcess(const fs::path& program_path, std::vector<std::string> arguments,
                               const fs::path& stderr_file,
                               const std::map<std::string, std::string>& extra_environment)
    : stderr_file_(stderr_file) {
  // Both pipe ends are close-on-exec; the copies that dup2 makes in the child are not, so the
  // child keeps just its standard descriptors.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int stderr_fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  const std::string program = program_path.string();
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  // These pointers refer into argv_texts, which must not grow or change until posix_spawn has
  // returned. The same holds for envp and env_texts.
  std::vector<char*> argv;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Inherited entries that the caller overrides are dropped, because a name listed twice would
    // leave it to the child which value it sees.
    if (!extra_environment.contains(name)) env_texts.push_back(text);
  }
  for (const auto& [name, value] : extra_environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  const int spawned =
      ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent gives up its write end, so the pipe can reach end of file once the child's copies
  // are closed.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  ::close(stderr_fd);
  stdout_fd_ = pipe_fds[0];
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
}

ServiceProcess::~ServiceProcess() {
  // A recorded exit_ means the child was already reaped and its pid may belong to another process,
  // so it must not be signalled. Otherwise waitpid after the kill keeps a zombie from staying
  // behind.
  if (!exit_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

// Takes in at most one chunk of 4096 bytes. Silence until the wait is over and end of file both
// leave output_ unchanged.
void ServiceProcess::read_available(std::chrono::milliseconds wait) {
  pollfd descriptor{.fd = stdout_fd_, .events = POLLIN, .revents = 0};
  if (::poll(&descriptor, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[4096];
  const ssize_t count = ::read(stdout_fd_, buffer, sizeof buffer);
  if (count > 0) output_.append(buffer, static_cast<std::size_t>(count));
}

bool ServiceProcess::wait_until_listening(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  static const std::regex kLine(
      R"(listening on http://127\.0\.0\.1:(\d+)(/\?token=([0-9a-zA-Z_-]+))?)");
  // A restarted program of a sync pair may log what its engine took from the peer before the
  // listening line: every complete line is looked at, not only the first.
  std::size_t looked_at = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // looked_at moves past complete lines only, so a line that arrived in part is searched again
    // from its start once its newline is there.
    for (std::size_t end; (end = output_.find('\n', looked_at)) != std::string::npos;
         looked_at = end + 1) {
      std::string line = output_.substr(looked_at, end - looked_at);
      std::smatch match;
      if (!std::regex_search(line, match, kLine)) continue;
      line_ = std::move(line);
      port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
      token_ = match[3];
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // An exit with code 3 is stored as 3, a death by SIGKILL as -9. A child can be reaped only
      // once, so the result must be kept here for wait_exit and the destructor.
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      read_available(std::chrono::milliseconds(0));
      return false;
    }
    read_available(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ServiceProcess::stdout_text() {
  read_available(std::chrono::milliseconds(0));
  return output_;
}

std::string ServiceProcess::stderr_text() const {
  std::ifstream in(stderr_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ServiceProcess::send_signal(int signal) {
  if (!exit_) ::kill(pid_, signal);
}

// Once exit_ is set, later calls return it at once, whatever the timeout.
std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    // Reading while waiting matters: a child that fills the pipe would block in its write and
    // never exit.
    read_available(std::chrono::milliseconds(10));
  }
  if (exit_) {
    // One read may not empty the pipe, so reading repeats until nothing is added: 10000 bytes left
    // over come in as 4096, 4096 and 1808.
    while (true) {
      const std::size_t before = output_.size();
      read_available(std::chrono::milliseconds(0));
      if (output_.size() == before) break;
    }
  }
  return exit_;
}

std::vector<ListedRoute> print_routes() {
  TempDir dir;
  // Declared after dir and so destroyed before it: the child is gone by the time the folder with
  // its stderr file is removed.
  ServiceProcess process({"--print-routes"}, dir.path() / "stderr.txt");
  // An empty optional also differs from 0, so a timeout gives an empty list just as a failing exit
  // code does. Waiting first also ensures the JSON below is complete.
  if (process.wait_exit() != 0) return {};
  std::vector<ListedRoute> routes;
  for (const auto& route : nlohmann::json::parse(process.stdout_text())) {
    routes.push_back(ListedRoute{.name = route.at("name"),
                                 .method = route.at("method"),
                                 .path = route.at("path"),
                                 .is_protected = route.at("protected")});
  }
  return routes;
}

}  // namespace varmello::daemon::testing
