// A local service HTTP layer answering one trivial JSON route, GET /json, through the real
// router behind the token check (token "bench-token") and the cross-origin rule, for
// bench/run-http-vs-nginx. Prints "listening on HOST:PORT" once bound and serves until SIGINT or
// SIGTERM.
//
//   http_bench_server [--bind=127.0.0.1:0] [--threads=N] [--io=shared|per-thread]
//
// --io=shared (the default) runs one io_context on N threads, as the service does;
// --io=per-thread spreads connections over N single-threaded io_contexts (ConnectionContexts,
// ServerOptions::connection_executors), as the service does.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "daemon/http/connection_contexts.h"
#include "daemon/http/router.h"
#include "daemon/http/server.h"

namespace varmello::daemon {
struct AppState {};
}  // namespace varmello::daemon

namespace {

namespace asio = boost::asio;
using namespace varmello::daemon;
using namespace varmello::daemon::http;

constexpr std::string_view kBenchToken = "bench-token";

struct BenchAnswer {
  bool ok = true;
  std::string message = "hello";
};
VARMELLO_RECORD(BenchAnswer, JREQ(ok), JREQ(message));

asio::awaitable<Response> json_handler(AppState&, Request&) {
  co_return json_response(BenchAnswer{});
}

std::optional<std::string_view> option(std::string_view argument, std::string_view name) {
  if (argument.substr(0, name.size()) != name) return std::nullopt;
  return argument.substr(name.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string bind = "127.0.0.1:0";
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool per_thread = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (auto value = option(argument, "--bind=")) {
      bind = std::string(*value);
    } else if (auto count = option(argument, "--threads=")) {
      threads = std::max(1u, static_cast<unsigned>(std::stoul(std::string(*count))));
    } else if (auto io = option(argument, "--io=");
               io && (*io == "shared" || *io == "per-thread")) {
      per_thread = *io == "per-thread";
    } else {
      std::fprintf(stderr,
                   "usage: http_bench_server [--bind=HOST:PORT] [--threads=N] "
                   "[--io=shared|per-thread]\n");
      return 2;
    }
  }

  AppState state;
  Router router;
  router.get("/json", json_handler)
      .require_token(std::string(kBenchToken))
      .with_state(state)
      .cors(
          CorsRule(CorsSettings{.asset_scheme = "quendrial", .cloud_web_domain = "example.test"}));
  if (auto status = router.status(); !status) {
    std::fprintf(stderr, "%s\n", status.error().to_string().c_str());
    return 1;
  }

  // Shared: `context` on every thread. Per thread: `context` accepts on the main thread and
  // each of N threads runs one connection context.
  asio::io_context context(per_thread ? 1 : static_cast<int>(threads));
  auto work = asio::make_work_guard(context);
  std::optional<ConnectionContexts> connection_contexts;
  ServerOptions options;
  if (per_thread) {
    connection_contexts.emplace(threads);
    options.connection_executors = connection_contexts->executors();
  }
  auto stop_running = [&] { work.reset(); };

  std::optional<Server> server;
  int exit_code = 0;
  auto start = [&]() -> asio::awaitable<void> {
    auto bound = co_await Server::bind(context.get_executor(), bind, options);
    if (!bound) {
      std::fprintf(stderr, "http_bench_server: %s\n", bound.error().to_string().c_str());
      exit_code = 1;
      stop_running();
      co_return;
    }
    server.emplace(std::move(*bound));
    server->start(std::make_shared<const Router>(std::move(router)));
    server->add_shutdown_hook(stop_running);
    std::printf("listening on %s\n", server->local_address().text().c_str());
    std::fflush(stdout);
  };
  asio::co_spawn(context, start, asio::detached);

  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    if (server) server->shutdown();
    stop_running();
  });

  std::vector<std::thread> pool;
  if (!per_thread) {
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { context.run(); });
  }
  context.run();
  for (auto& thread : pool) thread.join();
  server.reset();
  connection_contexts.reset();
  return exit_code;
}
