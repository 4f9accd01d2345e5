// quendrial-service from process start to its first healthy answer, and its resident memory
// once it idles after start. Two kinds of start alternate (existing, fresh, existing, ...) over
// --runs=N (10, at least 5) rounds, each a new process timed the same way (from the spawn to
// the first healthy answer): on a configuration folder that an earlier start created (the usual
// start; the goal applies to it: under 40 ms and 30 MB), and on a fresh folder (the very first
// start, which also creates the vault database and its schema; no goal). Prints min and median
// of each, the ratio of their medians, and beside each figure the reference: the same start of
// the release before (34 ms and 25 MB); exits 1 when a goal is missed or a start fails (no
// address printed, or no healthy answer within 10 s).
// Every folder it made is removed at the end.
//
//   service_start_bench [--runs=10]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStartGoalMs = 40;
constexpr double kRssGoalMb = 30;
// The release before, measured the same way.
constexpr double kStartReferenceMs = 34;
constexpr double kRssReferenceMb = 25;

struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child spawn_service(const fs::path& config_dir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {QUENDRIAL_SERVICE_PROGRAM,
                                   "--config-dir",
                                   config_dir.string(),
                                   "--bind",
                                   "127.0.0.1:0",
                                   "--isolated"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Child child;
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

// The port and token of the "listening" line.
std::optional<std::pair<int, std::string>> read_listening_line(int fd) {
  std::string text;
  char buffer[512];
  while (text.find('\n') == std::string::npos) {
    pollfd descriptor{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&descriptor, 1, 10'000) <= 0) return std::nullopt;
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  static const std::regex kLine(R"(127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  std::smatch match;
  if (!std::regex_search(text, match, kLine)) return std::nullopt;
  return std::make_pair(std::stoi(match[1]), match[2].str());
}

bool health_answers(int port, const std::string& token) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool healthy = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nx-varmello-token: " + token +
        "\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char buffer[1024];
      ssize_t count;
      while ((count = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, count);
      healthy = reply.starts_with("HTTP/1.1 200") && reply.find("\"ok\":true") != std::string::npos;
    }
  }
  ::close(fd);
  return healthy;
}

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void stop(Child& child) {
  ::kill(child.pid, SIGTERM);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
}

// One start: milliseconds to the first healthy answer, and with `measure_rss` the resident
// size after half a second of idling; nothing when the service did not come up.
struct Start {
  double ms = 0;
  double rss_mb = 0;
};

std::optional<Start> start_once(const fs::path& config_dir, bool measure_rss) {
  const auto began = Clock::now();
  Child child = spawn_service(config_dir);
  auto listening = read_listening_line(child.out);
  if (!listening) {
    stop(child);
    std::fprintf(stderr, "service_start_bench: the service printed no address\n");
    return std::nullopt;
  }
  bool healthy = false;
  while (!(healthy = health_answers(listening->first, listening->second))) {
    if (Clock::now() - began > std::chrono::seconds(10)) break;
  }
  Start start;
  start.ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  if (healthy && measure_rss) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start.rss_mb = resident_mb(child.pid);
  }
  stop(child);
  if (!healthy) {
    std::fprintf(stderr, "service_start_bench: no healthy answer within 10 s\n");
    return std::nullopt;
  }
  return start;
}

// A folder under the temporary folder, removed with everything in it when it goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("service-start-bench-" + name + "-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Summary {
  double min = 0, median = 0;
};

// The one-minute load average: the machine may be shared with other work.
double load_average() {
  double loads[1] = {0};
  return ::getloadavg(loads, 1) == 1 ? loads[0] : 0;
}

Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

bool report(const char* what, const Summary& summary, const char* unit, double reference,
            double goal) {
  std::printf("%-40s min %7.1f  median %7.1f %s (the release before %.0f, goal < %.0f) %s\n", what,
              summary.min, summary.median, unit, reference, goal,
              summary.median < goal ? "ok" : "MISSED");
  return summary.median < goal;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--runs=")) {
      runs = std::max(5, std::stoi(arg.substr(7)));
    } else {
      std::fprintf(stderr, "service_start_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const double load_before = load_average();
  const ScratchDir existing("existing");
  if (!start_once(existing.path(), false)) return 1;  // creates the vault
  std::vector<double> existing_ms, fresh_ms, rss_mb;
  for (int round = 0; round < runs; ++round) {
    const auto usual = start_once(existing.path(), true);
    if (!usual) return 1;
    existing_ms.push_back(usual->ms);
    rss_mb.push_back(usual->rss_mb);
    const ScratchDir fresh("fresh");
    const auto first = start_once(fresh.path(), false);
    if (!first) return 1;
    fresh_ms.push_back(first->ms);
  }
  std::printf(
      "quendrial-service starts, whole processes, %d alternated rounds (medians), one-minute "
      "load %.1f -> %.1f\n",
      runs, load_before, load_average());
  const Summary usual = summarise(existing_ms);
  const Summary first = summarise(fresh_ms);
  const bool start_met = report("start to first healthy answer (existing)", usual, "ms",
                                kStartReferenceMs, kStartGoalMs);
  std::printf("%-40s min %7.1f  median %7.1f ms (creates the vault; no goal), %.2fx the usual\n",
              "start to first healthy answer (fresh)", first.min, first.median,
              first.median / usual.median);
  const bool memory_met = report("resident memory after start, idle", summarise(rss_mb), "MB",
                                 kRssReferenceMb, kRssGoalMb);
  return start_met && memory_met ? 0 : 1;
}
