#pragma once
// Test helpers of transfer/: a per-test sandbox folder, a multi-threaded io_context that runs
// coroutines to completion, files with known contents, and polling against a deadline.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"
#include "crypto/blake3.h"
#include "crypto/bytes.h"
#include "transfer/manager_state_internal.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer::test_support {

namespace fs = std::filesystem;

// An io_context run by four threads for the life of the object. Destruction waits until every
// task (runs of jobs included) has ended.
class Runtime {
 public:
  Runtime() : guard_(context_.get_executor()) {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~Runtime() {
    guard_.reset();
    for (auto& thread : threads_) thread.join();
  }

  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(context_, std::move(task), boost::asio::use_future).get();
  }
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_{4};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Deterministic bytes that differ from block to block (a 64-bit xorshift stream).
inline std::string pattern_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::size_t n = std::min<std::size_t>(8, size - i);
    std::memcpy(bytes.data() + i, &state, n);
  }
  return bytes;
}

// Writes `size` pattern bytes in 8 MiB pieces (large files never sit in memory whole).
inline void write_pattern_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  constexpr std::size_t kPiece = 8 * 1024 * 1024;
  std::string piece = pattern_bytes(kPiece, seed);
  for (std::uint64_t written = 0; written < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - written));
    // Each piece differs: its first bytes carry its number.
    std::uint64_t number = written / kPiece;
    std::memcpy(piece.data(), &number, sizeof number);
    out.write(piece.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

inline std::string file_hash(const fs::path& path) {
  auto digest = crypto::blake3_file(path);
  return digest ? crypto::to_hex(*digest) : std::string("<unreadable>");
}

inline std::string read_text(const fs::path& path) {
  auto text = base::read_file(path);
  return text ? *text : std::string("<unreadable>");
}

// Transfers can take a while on a loaded machine: 30 s by default.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return base::testing::eventually(std::move(condition), timeout);
}

// Names of the temporary and resume files left anywhere below `root`.
inline std::vector<std::string> leftover_part_files(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    if (error) break;
    std::string name = it->path().filename().string();
    if (name.starts_with(".varmello-")) found.push_back(it->path().string());
  }
  return found;
}

struct JournalRow {
  std::string status;
  std::string job_json;
  std::string meta_json;
};

// The journal row of a job, read with a connection of its own.
std::optional<JournalRow> read_journal_row(const fs::path& journal_dir, const std::string& job_id);

// Runs SQL on the journal with a connection of its own (to break it on purpose).
void execute_on_journal(const fs::path& journal_dir, const std::string& sql);

class TransferSandbox : public base::testing::SandboxedTest {
 protected:
  fs::path write_text(const std::string& relative, std::string_view content) {
    fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  // Waits for the job to satisfy `condition`; the job as it was then.
  core::TransferJob wait_for_job(Runtime& runtime, TransferManager& manager, const std::string& id,
                                 const std::function<bool(const core::TransferJob&)>& condition,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::optional<core::TransferJob> last;
    bool met = eventually(
        [&] {
          last = runtime.block_on(manager.get_job(id));
          return last && condition(*last);
        },
        timeout);
    EXPECT_TRUE(met) << "job never reached the expected state; last: "
                     << (last ? base::json::to_json(*last).substr(0, 2000) : "gone");
    return last.value_or(core::TransferJob{});
  }

  // Starts the job `create` describes and returns it once its run has ended.
  core::TransferJob run_to_end(Runtime& runtime, TransferManager& manager,
                               const core::CreateTransferRequest& create) {
    auto job = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(job) << job.error();
    if (!job) return {};
    return wait_for_run_end(runtime, manager, job->id);
  }

  // Waits until the run of the job has ended (its control left the map) and returns the job.
  core::TransferJob wait_for_run_end(Runtime& runtime, TransferManager& manager,
                                     const std::string& id) {
    EXPECT_TRUE(
        eventually([&] { return !has_control(runtime, manager, id); }, std::chrono::seconds(60)));
    core::TransferJob job = runtime.block_on(manager.get_job(id)).value_or(core::TransferJob{});
    // The final journal write and audit entry follow the removal of the control.
    std::string status(core::transfer_text(job.status));
    EXPECT_TRUE(eventually([&] {
      for (const auto& entry : runtime.block_on(manager.list_audit_log(50))) {
        if (entry.job_id == id && entry.status == status) return true;
      }
      return false;
    }));
    return job;
  }

  static bool has_control(Runtime& runtime, TransferManager& manager, const std::string& id) {
    auto look = [](TransferManager& manager, std::string id) -> boost::asio::awaitable<bool> {
      base::RwLockGuard guard = co_await manager.state().controls_lock.read();
      co_return manager.state().controls.contains(id);
    };
    return runtime.block_on(look(manager, id));
  }
};

}  // namespace varmello::transfer::test_support
