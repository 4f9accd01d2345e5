// The child process of the crash-safety test: opens the journal in the given folder and either
// starts a move of one file into a folder (first start) or resumes the job it finds there
// (after having been killed), then waits for the job to end. Exit code 0 when it completed;
// 2 with the job's state on stdout otherwise.
//
//   transfer_crash_child JOURNAL_DIR SOURCE DEST_DIR

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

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

asio::awaitable<int> run(transfer::TransferManager manager, std::string source,
                         std::string dest_dir) {
  auto events = manager.subscribe();
  std::vector<core::TransferJob> jobs = co_await manager.list_jobs();
  std::string job_id;
  if (jobs.empty()) {
    core::CreateTransferRequest request{
        .sources = {source},
        .dest_dir = dest_dir,
        .mode = core::TransferMode::move,
        .verify_after_copy = true,
        .conflict_policy = core::ConflictPolicy::overwrite,
    };
    auto job =
        co_await manager.start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt);
    if (!job) {
      std::cout << "start failed: " << job.error() << "\n";
      co_return 3;
    }
    job_id = job->id;
  } else {
    job_id = jobs.front().id;
    auto resumed = co_await manager.resume(job_id);
    if (!resumed) {
      std::cout << "resume failed: " << resumed.error() << "\n";
      co_return 3;
    }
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
  if (argc != 4) {
    std::cerr << "usage: transfer_crash_child JOURNAL_DIR SOURCE DEST_DIR\n";
    return 64;
  }
  auto manager = transfer::TransferManager::open(argv[1]);
  if (!manager) {
    std::cerr << manager.error() << "\n";
    return 3;
  }
  asio::io_context context;
  int exit_code = 1;
  asio::co_spawn(context, run(*manager, argv[2], argv[3]),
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
