// quendrial-service from process start to its first healthy answer, and its resident memory
// once it idles after start. Two kinds of start alternate (existing, fresh, existing, ...) over
// --runs=N (10, at least 5) rounds, each a new process timed the same way (from the spawn to
// the first healthy answer): on a configuration folder that an earlier start created (the usual
// start; the goal applies to it: under 40 ms and 30 MB), and on a fresh folder (the very first
// start, which also creates the vault database and its schema; no goal). Prints min and median
// of each, the ratio of their medians, and beside each figure the reference: the same start of
// the release before (34 ms and 25 MB); exits 1 when a goal is missed or a start fails (no
// address printed, or no healthy answer within 10 s).
// Then the idle figure: one service with folder sync on (local-only, the terms accepted, 2,000
// small files in 20 folders synchronised), asked for the sync dashboard at the page's pace (the
// shell every 5 s, the open sync view every 2.5 s), and its CPU time (utime + stime, every
// thread) over --idle-secs (60, at least 10) once the folder is scanned: goal under 0.5% of a
// core. --idle-secs=0 leaves it out.
// Every folder it made is removed at the end.
//
//   [QUENDRIAL_SERVICE=program] service_start_bench [--runs=10] [--idle-secs=60]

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
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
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

// The built service, or the program QUENDRIAL_SERVICE names (to measure another build the
// same way).
std::string service_program() {
  const char* chosen = std::getenv("QUENDRIAL_SERVICE");
  return chosen != nullptr && *chosen != '\0' ? chosen : QUENDRIAL_SERVICE_PROGRAM;
}

Child spawn_service(const fs::path& config_dir, const std::vector<std::string>& extra_args = {},
                    const std::vector<std::string>& extra_env = {}) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {service_program(), "--config-dir", config_dir.string(),
                                   "--bind",          "127.0.0.1:0",  "--isolated"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text(extra_env);
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  Child child;
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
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

// One request on a new connection; the whole reply, or "" when the connection failed.
std::string http_exchange(int port, const std::string& token, const std::string& method,
                          const std::string& path, const std::string& body = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-varmello-token: " + token +
                          "\r\nConnection: close\r\n";
    if (!body.empty()) {
      request +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n";
    }
    request += "\r\n" + body;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t count;
      while ((count = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, count);
    }
  }
  ::close(fd);
  return reply;
}

bool health_answers(int port, const std::string& token) {
  const std::string reply = http_exchange(port, token, "GET", "/api/health");
  return reply.starts_with("HTTP/1.1 200") && reply.find("\"ok\":true") != std::string::npos;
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

// CPU seconds the process has used so far, every thread (utime + stime of /proc).
double cpu_seconds(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // state is field 3; utime and stime are 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits up to `limit` for `condition`, asking again every 100 ms.
template <class Condition>
bool wait_for(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

constexpr double kIdleGoalPercent = 0.5;
constexpr int kIdleFiles = 2000;

// The share of a core the service with sync on uses over `seconds` of idling with the page's
// dashboard requests; nothing when it did not come up.
std::optional<double> idle_cpu_percent(int seconds) {
  const ScratchDir dir("idle");
  const fs::path home = dir.path() / "home", folder = dir.path() / "folder";
  const fs::path settings = dir.path() / "sync-settings";
  for (const fs::path& made : {home, folder, settings}) fs::create_directories(made);
  for (int index = 0; index < kIdleFiles; ++index) {
    const fs::path file =
        folder / ("d" + std::to_string(index % 20)) / ("f" + std::to_string(index) + ".txt");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "file " << index << "\n" << std::string(1024 + index % 2048, 'x');
  }
  Child child =
      spawn_service(dir.path() / "app", {"--sync"},
                    {"HOME=" + home.string(), "VARMELLO_CONFIG_DIR=" + settings.string(),
                     "VARMELLO_SYNC_DIR=" + folder.string(), "VARMELLO_KEY=VLBENCHIDLE0123456789AB",
                     "VARMELLO_NETWORK_MODE=local_only", "VARMELLO_DEVICE_NAME=bench-idle"});
  auto listening = read_listening_line(child.out);
  if (!listening) {
    stop(child);
    std::fprintf(stderr, "service_start_bench: the sync service printed no address\n");
    return std::nullopt;
  }
  const auto [port, token] = *listening;
  // The terms accepted start the engine.
  const std::string status = http_exchange(port, token, "GET", "/api/terms/status");
  static const std::regex kVersion(R"re("current_version"\s*:\s*"([^"]*)")re");
  std::smatch version;
  if (!std::regex_search(status, version, kVersion)) {
    stop(child);
    std::fprintf(stderr, "service_start_bench: no terms version in %s\n", status.c_str());
    return std::nullopt;
  }
  (void)http_exchange(port, token, "POST", "/api/terms/accept",
                      "{\"terms_version\":\"" + version[1].str() + "\",\"locale\":\"hu\"}");
  const bool scanned = wait_for(
      [&] {
        const std::string reply = http_exchange(port, token, "GET", "/api/sync/dashboard");
        return count_of(reply, "\"updated_at_ms\"") >= static_cast<std::size_t>(kIdleFiles);
      },
      std::chrono::seconds(120));
  if (!scanned) {
    stop(child);
    std::fprintf(stderr, "service_start_bench: the sync folder was never scanned\n");
    return std::nullopt;
  }
  // Settle after the first scan and its writes.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double cpu_before = cpu_seconds(child.pid);
  const auto began = Clock::now();
  // The page: the shell's dashboard every 5 s and the open sync view's every 2.5 s.
  for (int tick = 0; Clock::now() - began < std::chrono::seconds(seconds); ++tick) {
    (void)http_exchange(port, token, "GET", "/api/sync/dashboard");
    if (tick % 2 == 0) (void)http_exchange(port, token, "GET", "/api/sync/dashboard");
    std::this_thread::sleep_until(began + std::chrono::milliseconds(2500) * (tick + 1));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  const double used = cpu_seconds(child.pid) - cpu_before;
  stop(child);
  std::printf("%-40s %.2f CPU s over %.0f s\n", "idle with sync on and the page's polls", used,
              elapsed);
  return 100.0 * used / elapsed;
}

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
  int idle_secs = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--runs=")) {
      runs = std::max(5, std::stoi(arg.substr(7)));
    } else if (arg.starts_with("--idle-secs=")) {
      idle_secs = std::stoi(arg.substr(12));
      if (idle_secs != 0) idle_secs = std::max(10, idle_secs);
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
  bool idle_met = true;
  if (idle_secs > 0) {
    const auto idle = idle_cpu_percent(idle_secs);
    if (!idle) return 1;
    idle_met = *idle < kIdleGoalPercent;
    std::printf("%-40s %.2f%% of a core (goal < %.1f%%) %s, one-minute load %.1f\n",
                "idle CPU with sync on", *idle, kIdleGoalPercent, idle_met ? "ok" : "MISSED",
                load_average());
  }
  return start_met && memory_met && idle_met ? 0 : 1;
}
