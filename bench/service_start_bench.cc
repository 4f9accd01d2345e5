// quendrial-service from process start to its first healthy answer, and its resident memory
// once it idles after start. Each round is a new process on a configuration folder that an
// earlier start created (the usual start); the targets apply to these: under 300 ms and 80 MB
// (the goal is 100 ms and 40 MB), and the program exits 1 when one is missed. Rounds on a fresh
// folder (the very first start, which also creates the vault database and its schema) are
// printed for information.

#include <benchmark/benchmark.h>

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

constexpr double kStartTargetMs = 300;
constexpr double kRssTargetMb = 80;
constexpr double kStartGoalMs = 100;
constexpr double kRssGoalMb = 40;

std::vector<double> start_ms_existing;
std::vector<double> start_ms_fresh;
std::vector<double> rss_mb;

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

// One start: milliseconds to the first healthy answer; with `measure_rss`, the resident size
// after half a second of idling.
double start_once(const fs::path& config_dir, bool measure_rss) {
  const auto began = Clock::now();
  Child child = spawn_service(config_dir);
  auto listening = read_listening_line(child.out);
  if (!listening) {
    stop(child);
    return 1e9;
  }
  while (!health_answers(listening->first, listening->second)) {
    if (Clock::now() - began > std::chrono::seconds(10)) break;
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  if (measure_rss) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rss_mb.push_back(resident_mb(child.pid));
  }
  stop(child);
  return ms;
}

fs::path scratch_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() /
                 ("service-start-bench-" + name + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

void BM_StartExistingConfig(benchmark::State& state) {
  const fs::path dir = scratch_dir("existing");
  start_once(dir, false);  // creates the vault
  for (auto _ : state) {
    const double ms = start_once(dir, true);
    start_ms_existing.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  fs::remove_all(dir);
}

void BM_StartFreshConfig(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path dir = scratch_dir("fresh");
    const double ms = start_once(dir, false);
    start_ms_fresh.push_back(ms);
    state.SetIterationTime(ms / 1000);
    fs::remove_all(dir);
  }
}

BENCHMARK(BM_StartExistingConfig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartFreshConfig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool report(const char* what, double value, const char* unit, double target, double goal) {
  if (value == 0) return true;  // not measured in this run
  std::printf("%-48s %7.1f %s (target < %.0f, goal < %.0f) %s\n", what, value, unit, target, goal,
              value < target ? (value < goal ? "ok" : "ok, over the goal") : "OVER");
  return value < target;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmedians:\n");
  const bool existing = report("start to first healthy answer (existing config)",
                               median(start_ms_existing), "ms", kStartTargetMs, kStartGoalMs);
  if (!start_ms_fresh.empty()) {
    std::printf("%-48s %7.1f ms (first start: creates the vault; no target)\n",
                "start to first healthy answer (fresh config)", median(start_ms_fresh));
  }
  const bool memory =
      report("resident memory after start, idle", median(rss_mb), "MB", kRssTargetMb, kRssGoalMb);
  return existing && memory ? 0 : 1;
}
