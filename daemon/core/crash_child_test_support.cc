// The child of the crash-safety test. "run CONFIG SOURCE DEST" starts the service, starts a copy
// job, prints "job <id>" and appends audit events until it is killed. "resume CONFIG JOB" starts
// the service again (which resumes interrupted jobs), waits for the job to end and prints its
// status and whether the audit chain verifies.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/daemon.h"
#include "daemon/service/service_modules.h"
#include "vault/audit_chain.h"

namespace {

using namespace varmello;
namespace asio = boost::asio;

// Suspends only the calling coroutine. The thread stays free to run the service, which shares the
// same io_context.
asio::awaitable<void> sleep_ms(int ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<int> run(std::filesystem::path config_dir, std::string source, std::string dest) {
  daemon::DaemonConfig config = daemon::DaemonConfig::under(config_dir);
  // Port 0 lets the system pick a free port, so the child does not collide with a running service
  // or another test.
  config.bind = "127.0.0.1:0";
  config.isolated = true;
  auto handle = co_await daemon::start_daemon(std::move(config), {});
  if (!handle) {
    std::cout << "start failed: " << handle.error() << std::endl;
    co_return 1;
  }
  daemon::AppState& state = handle->state();
  core::CreateTransferRequest request{.sources = {source}, .dest_dir = "local://" + dest};
  auto job = co_await state.transfers.start_job_with_context(request, std::nullopt, std::nullopt,
                                                             std::nullopt);
  if (!job) {
    std::cout << "job failed: " << job.error() << std::endl;
    co_return 1;
  }
  // std::endl flushes the line. Left in the buffer, the job id would be lost when the process is
  // killed, and "resume" needs it.
  std::cout << "job " << job->id << std::endl;
  // Until the parent kills the process.
  for (int i = 0; i < std::numeric_limits<int>::max(); ++i) {
    nlohmann::json details{{"step", i}};
    // Each event is awaited before the next begins, so steps are recorded in order and a kill can
    // interrupt at most one of them.
    co_await daemon::record_audit_event(state.vault, "crash_test_step", "step-" + std::to_string(i),
                                        std::move(details));
  }
  co_return 0;
}

asio::awaitable<int> resume(std::filesystem::path config_dir, std::string job_id) {
  daemon::DaemonConfig config = daemon::DaemonConfig::under(config_dir);
  config.bind = "127.0.0.1:0";
  config.isolated = true;
  auto handle = co_await daemon::start_daemon(std::move(config), {});
  if (!handle) {
    std::cout << "start failed: " << handle.error() << std::endl;
    co_return 1;
  }
  daemon::AppState& state = handle->state();
  // Stays "missing" when the job is not found in any poll, which sets a lost job apart from one
  // that ended badly.
  std::string status = "missing";
  // At 10 ms a poll, 12000 polls wait at least 120 seconds. After that the last status seen is
  // printed, so a stuck job shows up as running or queued instead of hanging the test.
  for (int i = 0; i < 12000; ++i) {
    auto job = co_await state.transfers.get_job(job_id);
    if (job) status = base::json::to_json(job->status);
    if (job && job->status != core::TransferJobStatus::running &&
        job->status != core::TransferJobStatus::queued) {
      break;
    }
    co_await sleep_ms(10);
  }
  auto verified = vault::verify_audit_chain(state.vault);
  // A verification that could not be carried out prints "false" with 0 entries, while a chain
  // found invalid prints "false" with its real count.
  std::cout << "status " << status << " audit_valid "
            << (verified && verified->valid ? "true" : "false") << " entries "
            << (verified ? verified->total_entries : 0) << std::endl;
  handle->shutdown();
  // Waits for the service to finish stopping. Returning earlier would let main stop the io_context
  // while the service still has work on it.
  co_await handle->stopped();
  co_return 0;
}

// Carries a coroutine's exit code to the main thread. The promise is held by reference, so it must
// outlive the coroutine; main ensures this by waiting on its future.
asio::awaitable<void> deliver(asio::awaitable<int> task, std::promise<int>& result) {
  result.set_value(co_await std::move(task));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  asio::io_context context;
  // Without this guard, run() could return in the threads before the first coroutine is spawned,
  // as an io_context without work ends at once.
  auto guard = asio::make_work_guard(context);
  std::vector<std::thread> threads;
  // Main is not one of these threads, so it can block on the future below while the three of them
  // drive the service.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { context.run(); });
  std::promise<int> result;
  if (arguments.size() == 4 && arguments[0] == "run") {
    asio::co_spawn(context, deliver(run(arguments[1], arguments[2], arguments[3]), result),
                   asio::detached);
  } else if (arguments.size() == 3 && arguments[0] == "resume") {
    asio::co_spawn(context, deliver(resume(arguments[1], arguments[2]), result), asio::detached);
  } else {
    std::cerr << "usage: run CONFIG SOURCE DEST | resume CONFIG JOB\n";
    return 2;
  }
  // Blocks until the chosen task returns its code. In "run" this normally does not happen, as the
  // parent kills the process first.
  const int code = result.get_future().get();
  guard.reset();
  // Drops whatever handlers are still pending, so that run() returns in each thread and the joins
  // below can finish.
  context.stop();
  for (auto& thread : threads) thread.join();
  return code;
}
