// The child process of the crash-safety test: opens the journal in the given folder and either
// starts a transfer of SOURCE into DEST_DIR (first start) or resumes the job it finds there
// (after having been killed), then waits for the job to end. Exit code 0 when it completed
// (or, when resuming, when nothing was left to resume); 2 with the job's state on stdout
// otherwise.
//
//   transfer_crash_child JOURNAL_DIR SOURCE DEST_DIR
//       a move with the overwrite policy, started when the journal holds no unfinished job and
//       otherwise resumed with resume
//   transfer_crash_child JOURNAL_DIR SOURCE DEST_DIR copy|move POLICY start|resume [KILL_AT]
//       started, or resumed as the service's start does (resume_interrupted); with KILL_AT the
//       child kills itself with SIGKILL as soon as the job counts KILL_AT finished files

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <signal.h>

#include <chrono>

#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "base/json.h"
#include "transfer/transfer_manager.h"

namespace asio = boost::asio;
using namespace varmello;

namespace {

bool has_ended(const core::TransferJob& job) {
  return job.status != core::TransferJobStatus::running &&
         job.status != core::TransferJobStatus::queued;
}

struct Order {
  std::string source;
  std::string dest_dir;
  core::TransferMode mode = core::TransferMode::move;
  core::ConflictPolicy policy = core::ConflictPolicy::overwrite;
  enum class Start { start_or_resume, start, resume_interrupted } start = Start::start_or_resume;
  std::optional<std::uint64_t> kill_at;
};

// Kills the process once the job counts `kill_at` finished files: a crash at a point of the
// run, wherever its copies, journal writes and renames are then.
asio::awaitable<void> kill_when_done(transfer::TransferManager manager, std::string job_id,
                                     std::uint64_t kill_at) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::optional<core::TransferJob> job = co_await manager.get_job(job_id);
    if (job && job->completed_files + job->skipped_files >= kill_at) ::raise(SIGKILL);
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<int> run(transfer::TransferManager manager, Order order) {
  auto events = manager.subscribe();
  if (order.start == Order::Start::resume_interrupted) co_await manager.resume_interrupted();
  std::vector<core::TransferJob> jobs = co_await manager.list_jobs();
  std::string job_id;
  if (order.start == Order::Start::start ||
      (order.start == Order::Start::start_or_resume && jobs.empty())) {
    core::CreateTransferRequest request{
        .sources = {order.source},
        .dest_dir = order.dest_dir,
        .mode = order.mode,
        .verify_after_copy = true,
        .conflict_policy = order.policy,
    };
    auto job =
        co_await manager.start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt);
    if (!job) {
      std::cout << "start failed: " << job.error() << "\n";
      co_return 3;
    }
    job_id = job->id;
  } else if (order.start == Order::Start::resume_interrupted) {
    if (jobs.empty()) co_return 0;  // it had ended before the kill
    job_id = jobs.front().id;
  } else {
    job_id = jobs.front().id;
    auto resumed = co_await manager.resume(job_id);
    if (!resumed) {
      std::cout << "resume failed: " << resumed.error() << "\n";
      co_return 3;
    }
  }
  if (order.kill_at) {
    asio::co_spawn(co_await asio::this_coro::executor,
                   kill_when_done(manager, job_id, *order.kill_at), asio::detached);
  }
  for (;;) {
    std::optional<core::TransferJob> job = co_await manager.get_job(job_id);
    if (!job) co_return 3;
    if (has_ended(*job)) {
      if (job->status != core::TransferJobStatus::completed) {
        std::cout << base::json::to_json(*job) << "\n";
        co_return 2;
      }
      break;
    }
    (void)co_await events.recv();
  }
  // The final journal write comes just before the audit entry: wait for the entry.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    for (const core::TransferAuditEntry& entry : co_await manager.list_audit_log(10)) {
      if (entry.job_id == job_id && entry.status == "completed") co_return 0;
    }
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 7 && argc != 8) {
    std::cerr << "usage: transfer_crash_child JOURNAL_DIR SOURCE DEST_DIR "
                 "[copy|move POLICY start|resume [KILL_AT]]\n";
    return 64;
  }
  Order order{.source = argv[2], .dest_dir = argv[3]};
  if (argc == 8) order.kill_at = std::stoull(argv[7]);
  if (argc >= 7) {
    auto mode = base::json::read_json<core::TransferMode>("\"" + std::string(argv[4]) + "\"");
    auto policy = base::json::read_json<core::ConflictPolicy>("\"" + std::string(argv[5]) + "\"");
    std::string_view start = argv[6];
    if (!mode || !policy || (start != "start" && start != "resume")) {
      std::cerr << "bad mode, policy or start word\n";
      return 64;
    }
    order.mode = *mode;
    order.policy = *policy;
    order.start = start == "start" ? Order::Start::start : Order::Start::resume_interrupted;
  }
  auto manager = transfer::TransferManager::open(argv[1]);
  if (!manager) {
    std::cerr << manager.error() << "\n";
    return 3;
  }
  asio::io_context context;
  int exit_code = 1;
  asio::co_spawn(context, run(*manager, std::move(order)),
                 [&](std::exception_ptr failure, int code) {
                   exit_code = failure ? 4 : code;
                   context.stop();
                 });
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { context.run(); });
  for (auto& thread : threads) thread.join();
  std::fflush(stdout);
  // The pipeline threads of a finished job are gone; nothing else needs tearing down.
  std::_Exit(exit_code);
}
