// The HTTP layer's memory under large answers and stalled clients, on loopback: a 2 GiB file
// answer read whole (throughput, and resident memory growth: target under 64 MiB), eight
// clients that stop reading a 64 MiB file answer, eight that stop reading a 64 MiB answer held
// in memory (target: one copy each, not two) and ten stalled 64 MiB uploads (target under
// 64 MiB). Exits 1 when a target is missed.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/blocking.h"
#include "daemon/http/file_response.h"
#include "daemon/http/router.h"
#include "daemon/http/server.h"

namespace varmello::daemon {
// Empty is enough here: the three handlers take the state unnamed and never read it.
struct AppState {};
}  // namespace varmello::daemon

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::daemon::http;
using varmello::daemon::AppState;

// The 64-bit type is set before the shift because the result, 2,147,483,648, is one more than a
// signed 32-bit int can hold.
constexpr std::uint64_t kHuge = std::uint64_t{2} << 30;
constexpr std::size_t kBig = std::size_t{64} << 20;
constexpr double kMiB = 1 << 20;

// The second field of statm is the resident size in pages, so 25,600 pages of 4,096 bytes give 100
// MiB. It covers the whole process: server and clients share it, so client buffers count too. If
// the file cannot be read, the result is 0.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Nothing is opened until the returned function is called. It owns its path, so it can run after
// the caller's strings are gone.
std::function<base::Result<Response>()> open_file(fs::path path) {
  return [path = std::move(path)] {
    return file_response(path, std::nullopt, "application/octet-stream");
  };
}

// A server on 127.0.0.1 serving files of a folder and a 64 MiB answer from memory.
class BenchServer {
 public:
  BenchServer() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/http-file-bench-XXXXXX";
    // With TMPDIR set, the name depends only on the process id, so successive servers in one run
    // use the same path. That works because create_directories accepts an existing folder.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr) {
      folder_ = fs::path(tmp) / ("http-file-bench-" + std::to_string(::getpid()));
      fs::create_directories(folder_);
    } else {
      folder_ = ::mkdtemp(pattern);
    }
    sparse_file("huge.bin", kHuge);
    sparse_file("big.bin", kBig);
    Router router;
    // The file handler captures this copy, so it needs no pointer to the BenchServer.
    fs::path folder = folder_;
    router
        .get("/files/{name}",
             [folder](AppState&, Request& request) -> asio::awaitable<Response> {
               auto work = open_file(folder / std::string(request.path_param("name")));
               auto answer = co_await base::blocking(std::move(work));
               if (!answer) co_return text_response(404, answer.error().message());
               co_return std::move(*answer);
             })
        .get("/memory",
             [](AppState&, Request&) -> asio::awaitable<Response> {
               // Each request builds its own 64 MiB string, so eight unread answers hold at least
               // 512 MiB between them.
               co_return text_response(200, std::string(kBig, 'm'));
             })
        .post("/upload",
              [](AppState&, Request& request) -> asio::awaitable<Response> {
                // A stalled upload stays suspended here: no answer goes out until the body is
                // complete or refused.
                auto body = co_await request.body();
                co_return text_response(200, body ? "ok" : "refused");
              })
        .body_limit("/upload", kLargeBodyLimit)
        .with_state(state_);
    // Carries the result of bind from the coroutine on a context thread back to this constructor.
    // The coroutine uses bound and options by reference, so both must live until the value
    // arrives.
    std::promise<base::Result<Server>> bound;
    ServerOptions options;
    options.shutdown_timeout = std::chrono::milliseconds(200);
    asio::co_spawn(
        context_,
        [&]() -> asio::awaitable<void> {
          bound.set_value(co_await Server::bind(context_.get_executor(), "127.0.0.1:0", options));
        },
        asio::detached);
    // The threads must start before the wait on the future below: the bind coroutine runs only
    // inside context_.run(), so waiting first would block forever.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
    auto server = bound.get_future().get();
    if (!server) std::abort();
    server_.emplace(std::move(*server));
    server_->start(std::make_shared<const Router>(std::move(router)));
  }

  ~BenchServer() {
    // The order matters. The server stops while the context threads can still run its work, then
    // the context is stopped and the threads are joined. They must be joined before threads_ is
    // destroyed, since destroying a joinable std::thread ends the program. The folder goes last,
    // when nothing serves from it.
    server_->shutdown();
    server_->wait_stopped(std::chrono::seconds(10));
    server_.reset();
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) thread.join();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::uint16_t port() const { return server_->local_address().port; }

 private:
  // The file is created empty first because resize_file needs an existing one. The added range
  // reads as zeros and, on file systems with holes, takes almost no disk space, so the 2 GiB file
  // is cheap to make.
  void sparse_file(const char* name, std::uint64_t size) {
    std::ofstream(folder_ / name, std::ios::binary).close();
    fs::resize_file(folder_ / name, size);
  }

  fs::path folder_;
  AppState state_;
  asio::io_context context_;
  // Keeps run() from returning while no handler is pending. It is built from context_, so it must
  // be declared after it.
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::optional<Server> server_;
  std::vector<std::thread> threads_;
};

// A plain blocking loopback socket that sent `request`.
int connect_and_send(std::uint16_t port, const std::string& request) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  // send may take fewer bytes than asked, so the loop goes on from the first unsent byte. The
  // caller owns the returned socket and closes it.
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, 0);
    if (n <= 0) std::abort();
    sent += static_cast<std::size_t>(n);
  }
  return socket;
}

// Reads an answer's head and then `body` bytes (or until the connection ends); the largest
// resident size seen.
std::size_t receive(int socket, std::uint64_t body, std::vector<char>& buffer) {
  std::size_t peak = resident_bytes();
  std::string head;
  std::uint64_t received = 0;
  while (head.find("\r\n\r\n") == std::string::npos) {
    // One byte at a time, so the search for the blank line never swallows the start of the body
    // and the count below covers body bytes only.
    ssize_t n = ::recv(socket, buffer.data(), 1, 0);
    if (n <= 0) return peak;
    head += buffer[0];
  }
  // Memory is sampled once per 64 MiB received, which makes 32 samples for the 2 GiB file. A 1 MiB
  // read never reaches the first one.
  std::uint64_t next_sample = 64 << 20;
  while (received < body) {
    // Capped at what is left: with a 1 MiB buffer and 300 KiB to go, it asks for 300 KiB. The
    // connection may stay open after the answer, so asking for more could block.
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), body - received));
    ssize_t n = ::recv(socket, buffer.data(), want, 0);
    if (n <= 0) break;
    received += static_cast<std::uint64_t>(n);
    if (received >= next_sample) {
      peak = std::max(peak, resident_bytes());
      next_sample += 64 << 20;
    }
  }
  return peak;
}

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

void BM_FileAnswer2GiB(benchmark::State& state) {
  BenchServer server;
  std::vector<char> buffer(1 << 20);
  // Taken once the server is up and the buffer is zero-filled, so neither counts as growth. The
  // peak starts from the same figure, so the unsigned difference below cannot wrap.
  const std::size_t before = resident_bytes();
  std::size_t peak = before;
  for (auto _ : state) {
    int socket = connect_and_send(server.port(), get("/files/huge.bin"));
    peak = std::max(peak, receive(socket, kHuge, buffer));
    ::close(socket);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHuge));
  state.counters["rss_growth_mib"] = static_cast<double>(peak - before) / kMiB;
}
// Real time, because the server's share of the work runs on other threads, which the benchmark
// thread's CPU time would leave out.
BENCHMARK(BM_FileAnswer2GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Clients that send a request, read 1 MiB of the answer (or send 3 bytes of an upload) and stop.
void stalled(benchmark::State& state, const std::string& request, int clients, bool read_some) {
  BenchServer server;
  std::vector<char> buffer(1 << 20);
  std::size_t growth = 0;
  for (auto _ : state) {
    const std::size_t before = resident_bytes();
    std::vector<int> sockets;
    for (int i = 0; i < clients; ++i) {
      sockets.push_back(connect_and_send(server.port(), request));
      // Skipped for uploads: their answer waits for the whole body, so reading here would block
      // forever. The sockets stay open until memory has been measured.
      if (read_some) receive(sockets.back(), 1 << 20, buffer);
    }
    // Give the uploads' first bytes time to be read (the server shows no event for it).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    growth = std::max(growth, resident_bytes() - std::min(before, resident_bytes()));
    for (int socket : sockets) ::close(socket);
  }
  state.counters["rss_growth_mib"] = static_cast<double>(growth) / kMiB;
}

void BM_EightUnreadFileAnswers64MiB(benchmark::State& state) {
  stalled(state, get("/files/big.bin"), 8, true);
}
BENCHMARK(BM_EightUnreadFileAnswers64MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EightUnreadMemoryAnswers64MiB(benchmark::State& state) {
  stalled(state, get("/memory"), 8, true);
}
BENCHMARK(BM_EightUnreadMemoryAnswers64MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_TenStalledUploads64MiB(benchmark::State& state) {
  // The header promises 67,108,864 bytes and three follow, so the server is left waiting for
  // 67,108,861 more.
  stalled(state, "POST /upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: 67108864\r\n\r\nabc",
          10, false);
}
BENCHMARK(BM_TenStalledUploads64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Console output as usual, then each figure against its target.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto growth = run.counters.find("rss_growth_mib");
      // Only collects; Finalize judges after the last run. A later report under the same name
      // replaces the earlier figure.
      if (growth != run.counters.end()) growth_[run.benchmark_name()] = growth->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // The memory answers get 8 * 64 + 128 = 640 MiB: room for one copy each (512 MiB) and some
    // overhead, but not for two (1,024 MiB).
    const std::map<std::string, double> targets = {
        {"BM_FileAnswer2GiB", 64},
        {"BM_EightUnreadFileAnswers64MiB", 64},
        {"BM_EightUnreadMemoryAnswers64MiB", 8 * 64 + 128},
        {"BM_TenStalledUploads64MiB", 64},
    };
    for (const auto& [name, growth] : growth_) {
      for (const auto& [prefix, target] : targets) {
        // Reported names carry suffixes such as "/iterations:3/real_time", so targets match by
        // prefix. No target name may be a prefix of another, or one figure would be judged twice.
        if (!name.starts_with(prefix)) continue;
        std::printf("%s: resident memory grew %.0f MiB (target < %.0f MiB)\n", prefix.c_str(),
                    growth, target);
        // Growth equal to the target is a miss. A benchmark that was filtered out has no figure
        // and is not judged.
        if (growth >= target) missed_ = true;
      }
    }
  }

  bool missed() const { return missed_; }

 private:
  std::map<std::string, double> growth_;
  bool missed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags the library knows from argv, so whatever is left is reported as
  // unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.missed() ? 1 : 0;
}
