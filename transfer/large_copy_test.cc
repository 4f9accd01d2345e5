// Large files copied by the kernel (within one file system) and through the two-buffer pipeline
// end the same: byte-identical copies, source and verified hashes, the same resume files and
// checkpoints, the same failures and the same resumption after them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "transfer/item_copy.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;
using core::TransferJobStatus;
using namespace test_support;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct CopyPath {
  const char* name;
  bool in_kernel;
};
constexpr CopyPath kPaths[] = {{"in the kernel", true}, {"through the buffers", false}};

class LargeCopyTest : public TransferSandbox {
 protected:
  // Puts a paused job of one large file with a fixed id into the manager, so that its resume
  // file names are known before it runs.
  static void plant_paused_job(Runtime& runtime, TransferManager& manager, const std::string& id,
                               const fs::path& source, const fs::path& dest, std::uint64_t size) {
    core::TransferJob job{
        .id = id, .status = TransferJobStatus::paused, .total_files = 1, .resumable = true};
    job.verify_after_copy = true;
    job.items.push_back(core::TransferItem{.id = "item",
                                           .source_path = source.string(),
                                           .dest_path = dest.string(),
                                           .total_bytes = size});
    recompute_job_aggregates(job, 0, std::nullopt);
    auto put = [](TransferManager& manager, core::TransferJob job) -> boost::asio::awaitable<void> {
      base::RwLockGuard guard = co_await manager.state().jobs_lock.write();
      manager.state().jobs[job.id] = job;
    };
    runtime.block_on(put(manager, std::move(job)));
  }
};

TEST_F(LargeCopyTest, CopiesEndTheSameInTheKernelAndThroughTheBuffers) {
  // Just above the small-file limit, a size that is no multiple of the 1 MiB pieces, and one
  // above 64 MiB (4 MiB pieces).
  fs::path source = root() / "src" / "large";
  std::map<std::string, std::uint64_t> sizes = {{"just_above.bin", 4 * kMiB + 1},
                                                {"odd.bin", 9 * kMiB + 777},
                                                {"big.bin", 64 * kMiB + 12345}};
  std::map<std::string, std::string> hashes;
  std::uint64_t seed = 1;
  for (const auto& [name, size] : sizes) {
    write_pattern_file(source / name, size, seed++);
    hashes[name] = file_hash(source / name);
  }
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fs::path dest = root() / (path.in_kernel ? "dst_kernel" : "dst_buffers");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    core::TransferJob job = run_to_end(
        runtime, manager,
        core::CreateTransferRequest{
            .sources = {source.string()}, .dest_dir = dest.string(), .verify_after_copy = true});
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    ASSERT_EQ(job.items.size(), sizes.size());
    for (const core::TransferItem& item : job.items) {
      std::string name = fs::path(item.source_path).filename().string();
      SCOPED_TRACE(name);
      EXPECT_EQ(item.status, TransferItemStatus::done);
      EXPECT_EQ(item.source_blake3, hashes[name]);
      EXPECT_EQ(item.dest_blake3, hashes[name]);
      EXPECT_EQ(item.bytes_done, sizes[name]);
      EXPECT_EQ(file_hash(dest / "large" / name), hashes[name]);
    }
    EXPECT_EQ(manager.state().kernel_copies.load(), path.in_kernel ? sizes.size() : 0u);
    EXPECT_TRUE(leftover_part_files(root()).empty());
  }

  // Without verification: the kernel's copy or the buffers, each with the source hash of
  // exactly the bytes written (the copy hashed back, or the buffers hashed as they pass).
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fs::path dest = root() / (path.in_kernel ? "unverified_kernel" : "unverified_buffers");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    core::TransferJob unverified = run_to_end(
        runtime, manager,
        core::CreateTransferRequest{.sources = {source.string()}, .dest_dir = dest.string()});
    EXPECT_EQ(unverified.status, TransferJobStatus::completed);
    ASSERT_EQ(unverified.items.size(), sizes.size());
    for (const core::TransferItem& item : unverified.items) {
      std::string name = fs::path(item.source_path).filename().string();
      SCOPED_TRACE(name);
      EXPECT_EQ(item.status, TransferItemStatus::done);
      EXPECT_EQ(item.source_blake3, hashes[name]);
      EXPECT_FALSE(item.dest_blake3);
      EXPECT_TRUE(read_text(dest / "large" / name) == read_text(source / name));
    }
    EXPECT_EQ(manager.state().kernel_copies.load(), path.in_kernel ? sizes.size() : 0u);
    EXPECT_TRUE(leftover_part_files(root()).empty());
  }
}

TEST_F(LargeCopyTest, EveryCheckpointLeavesAWholeSidecarAtMostFourMiBBehind) {
  constexpr std::uint64_t kSize = 21 * kMiB + 5;
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, kSize, 7);
  const std::string hash = file_hash(source);
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fs::path dest = root() / (path.in_kernel ? "dst_kernel" : "dst_buffers") / "big.bin";
    fs::create_directories(dest.parent_path());
    const std::string id = path.in_kernel ? "job-kernel" : "job-buffers";
    ResumePaths resume = resume_part_paths(id, source, dest);
    // A sidecar left by a run over another version of the source, with a longer text than the
    // new run's first checkpoints: not resumed from, and replaced whole.
    ResumePartMeta stale{kSize + 1, 1, 123'456'789'012'345, dest.string(), std::nullopt};
    write_text(fs::relative(resume.part, root()).string(), pattern_bytes(kMiB, 99));
    write_text(fs::relative(resume.meta, root()).string(), base::json::to_json(stale));

    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    std::mutex mutex;
    std::vector<std::string> faults;
    std::vector<std::uint64_t> offsets;
    // Before every piece the sidecar reads whole, describes this source and lags the partial
    // file by at most the checkpoint distance.
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      auto text = base::read_file(resume.meta);
      std::lock_guard lock(mutex);
      offsets.push_back(offset);
      std::string at = "at " + std::to_string(offset) + ": ";
      if (!text) {
        faults.push_back(at + text.error().to_string());
        return std::nullopt;
      }
      auto meta = base::json::read_json<ResumePartMeta>(*text);
      if (!meta) {
        faults.push_back(at + meta.error().message() + " in " + *text);
      } else if (meta->src_size != kSize || meta->target_path != dest.string() ||
                 meta->bytes_written > offset || offset - meta->bytes_written > 4 * kMiB) {
        faults.push_back(at + *text);
      }
      return std::nullopt;
    };
    plant_paused_job(runtime, manager, id, source, dest, kSize);
    ASSERT_TRUE(runtime.block_on(manager.resume(id)));
    core::TransferJob job = wait_for_run_end(runtime, manager, id);
    EXPECT_EQ(job.status, TransferJobStatus::completed);
    EXPECT_EQ(file_hash(dest), hash);
    EXPECT_TRUE(faults.empty()) << faults.front();
    // Copied from zero in 1 MiB pieces: the stale partial file was not resumed.
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.front(), 0u);
    EXPECT_EQ(offsets.size(), 22u);
    EXPECT_FALSE(fs::exists(resume.meta));
    EXPECT_TRUE(leftover_part_files(root()).empty());
  }
}

// A link planted under the partial file's name (by whoever else may write into the destination
// folder) is never followed: the file it points to keeps its bytes, whether a sidecar beside it
// describes a resumable copy of this source or there is none.
TEST_F(LargeCopyTest, ALinkInPlaceOfThePartialFileIsNotWrittenThrough) {
  constexpr std::uint64_t kSize = 5 * kMiB;
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, kSize, 11);
  struct stat source_status {};
  ASSERT_EQ(::stat(source.c_str(), &source_status), 0);
  const std::uint64_t source_mtime_ms =
      static_cast<std::uint64_t>(source_status.st_mtim.tv_sec) * 1000 +
      static_cast<std::uint64_t>(source_status.st_mtim.tv_nsec) / 1'000'000;
  const std::string victim_text = pattern_bytes(3 * kMiB, 5);
  struct Case {
    const char* name;
    bool sidecar;
  };
  for (const Case& c : {Case{"without a sidecar", false}, Case{"with a matching sidecar", true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = c.sidecar ? "job-link-sidecar" : "job-link";
    fs::path dest_dir = root() / (std::string("dst_") + id);
    fs::path dest = dest_dir / "big.bin";
    fs::create_directories(dest_dir);
    fs::path victim = write_text(id + "-victim.bin", victim_text);
    ResumePaths resume = resume_part_paths(id, source, dest);
    fs::create_symlink(victim, resume.part);
    if (c.sidecar) {
      ResumePartMeta meta{kSize, source_mtime_ms, 2 * kMiB, dest.string(), std::nullopt};
      write_text(fs::relative(resume.meta, root()).string(), base::json::to_json(meta));
    }
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    plant_paused_job(runtime, manager, id, source, dest, kSize);
    ASSERT_TRUE(runtime.block_on(manager.resume(id)));
    core::TransferJob job = wait_for_run_end(runtime, manager, id);
    EXPECT_TRUE(read_text(victim) == victim_text) << "the linked file was written through";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest)));
    // The copy cannot begin under a name that is a link: the item fails and says where.
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
    ASSERT_TRUE(job.items[0].error);
    EXPECT_NE(job.items[0].error->find("Failed to create target"), std::string::npos)
        << *job.items[0].error;
    EXPECT_TRUE(fs::is_symlink(resume.part));
  }
}

// A pipe under the sidecar's name (beside a partial file) does not hold the copy: it is not a
// sidecar, and the file is copied from the start.
TEST_F(LargeCopyTest, APipeInPlaceOfTheSidecarDoesNotHoldTheCopy) {
  constexpr std::uint64_t kSize = 5 * kMiB;
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, kSize, 13);
  const std::string hash = file_hash(source);
  const std::string id = "job-pipe-sidecar";
  fs::path dest = root() / "dst" / "big.bin";
  fs::create_directories(dest.parent_path());
  ResumePaths resume = resume_part_paths(id, source, dest);
  write_text(fs::relative(resume.part, root()).string(), pattern_bytes(kMiB, 13));
  ASSERT_EQ(::mkfifo(resume.meta.c_str(), 0600), 0);
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  plant_paused_job(runtime, manager, id, source, dest, kSize);
  ASSERT_TRUE(runtime.block_on(manager.resume(id)));
  EXPECT_TRUE(
      eventually([&] { return !has_control(runtime, manager, id); }, std::chrono::seconds(20)));
  // Lets a reader still waiting on the pipe go, so that the test ends either way.
  if (int writer = ::open(resume.meta.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
    ::close(writer);
  }
  core::TransferJob job = wait_for_run_end(runtime, manager, id);
  EXPECT_EQ(job.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(dest), hash);
}

// A partial file whose name is taken over while it is written (removed and a link put there) is
// not installed: the link never becomes the destination, and a move keeps its source.
TEST_F(LargeCopyTest, APartialFileReplacedWhileItIsWrittenIsNotInstalled) {
  constexpr std::uint64_t kSize = 5 * kMiB;
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    const std::string id = path.in_kernel ? "job-swap-kernel" : "job-swap-buffers";
    fs::path source = root() / id / "src/big.bin";
    write_pattern_file(source, kSize, 17);
    fs::path dest = root() / id / "dst/big.bin";
    fs::create_directories(dest.parent_path());
    fs::path victim = write_text(id + "/victim.txt", "victim");
    ResumePaths resume = resume_part_paths(id, source, dest);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    std::atomic<bool> swapped{false};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      if (offset >= 4 * kMiB && !swapped.exchange(true)) {
        fs::remove(resume.part);
        fs::create_symlink(victim, resume.part);
      }
      return std::nullopt;
    };
    plant_paused_job(runtime, manager, id, source, dest, kSize);
    auto set_move = [](TransferManager& manager, std::string id) -> boost::asio::awaitable<void> {
      base::RwLockGuard guard = co_await manager.state().jobs_lock.write();
      manager.state().jobs[id].mode = core::TransferMode::move;
      manager.state().jobs[id].options.max_retries = 0;
    };
    runtime.block_on(set_move(manager, id));
    ASSERT_TRUE(runtime.block_on(manager.resume(id)));
    core::TransferJob job = wait_for_run_end(runtime, manager, id);
    ASSERT_TRUE(swapped.load());
    EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
    EXPECT_FALSE(fs::is_symlink(dest));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(read_text(victim), "victim");
  }
}

TEST_F(LargeCopyTest, FullDiskFailsTheMoveAndContinueResumesItsPartialFile) {
  constexpr std::uint64_t kSize = 24 * kMiB;
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fs::path source = root() / (path.in_kernel ? "src_kernel" : "src_buffers") / "big.bin";
    write_pattern_file(source, kSize, 3);
    const std::string hash = file_hash(source);
    fs::path dest_dir = root() / (path.in_kernel ? "dst_kernel" : "dst_buffers");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    std::atomic<bool> full{true};
    std::atomic<std::uint64_t> first_offset_with_room{kSize};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      if (full && offset >= 12 * kMiB) return ENOSPC;
      if (!full && offset < first_offset_with_room) first_offset_with_room = offset;
      return std::nullopt;
    };
    core::CreateTransferRequest create{.sources = {source.string()},
                                       .dest_dir = dest_dir.string(),
                                       .mode = core::TransferMode::move,
                                       .verify_after_copy = true};
    auto started = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(started) << started.error();
    // The job's only file failed for the full disk (and nothing else waits).
    core::TransferJob failed = wait_for_run_end(runtime, manager, started->id);
    EXPECT_EQ(failed.status, TransferJobStatus::completed_with_errors);
    ASSERT_TRUE(failed.pause_reason);
    EXPECT_NE(failed.pause_reason->find("ENOSPC"), std::string::npos) << *failed.pause_reason;
    ASSERT_EQ(failed.error_groups.size(), 1u);
    EXPECT_NE(failed.error_groups[0].message.find("os error 28"), std::string::npos);
    EXPECT_EQ(file_hash(source), hash);
    // The partial file holds the 12 MiB written before the failure, for the next run.
    ResumePaths resume = resume_part_paths(started->id, source, dest_dir / "big.bin");
    EXPECT_EQ(fs::file_size(resume.part), 12 * kMiB);

    full = false;
    auto continued = runtime.block_on(manager.continue_job(started->id, {}));
    ASSERT_TRUE(continued) << continued.error();
    core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
    EXPECT_EQ(done.status, TransferJobStatus::completed);
    // Went on from the partial file instead of copying it again, and verified the whole.
    EXPECT_EQ(first_offset_with_room.load(), 12 * kMiB);
    EXPECT_EQ(done.items[0].dest_blake3, hash);
    EXPECT_EQ(file_hash(dest_dir / "big.bin"), hash);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(leftover_part_files(root()).empty());
    EXPECT_EQ(manager.state().kernel_copies.load() > 0, path.in_kernel);
  }
}

// A partial file begun over an existing destination is resumed only while the job's policy
// still writes over what stands there: a continue under another policy, or a destination made
// newer meanwhile under "overwrite_newer", must not have the older copy replace it.
TEST_F(LargeCopyTest, AResumeOverAnExistingDestinationFollowsThePolicyOfItsRun) {
  constexpr std::uint64_t kSize = 12 * kMiB;
  const struct {
    const char* name;
    core::ConflictPolicy first_policy;
    std::optional<core::ConflictPolicy> continued_policy;
    bool destination_edited;  // made newer than the source while the job waits
    bool replaced;            // the destination ends as the source's copy
    const char* renamed;      // the copy's other name, when it goes there
  } cases[] = {
      {"continued under skip", core::ConflictPolicy::overwrite, core::ConflictPolicy::skip, false,
       false, nullptr},
      {"continued under rename", core::ConflictPolicy::overwrite, core::ConflictPolicy::rename,
       false, false, "big (1).bin"},
      {"overwrite_newer, destination edited", core::ConflictPolicy::overwrite_newer, std::nullopt,
       true, false, nullptr},
      {"overwrite_newer, destination untouched", core::ConflictPolicy::overwrite_newer,
       std::nullopt, false, true, nullptr},
      {"continued under overwrite", core::ConflictPolicy::overwrite,
       core::ConflictPolicy::overwrite, true, true, nullptr},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root() / ("case" + std::to_string(round++));
    const fs::path source = folder / "src" / "big.bin";
    const fs::path dest = folder / "dst" / "big.bin";
    write_pattern_file(dest, kMiB, 21);
    const auto old_time = fs::last_write_time(dest) - std::chrono::hours(1);
    fs::last_write_time(dest, old_time);
    write_pattern_file(source, kSize, 22);
    const std::string hash = file_hash(source);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    std::atomic<bool> full{true};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      if (full && offset >= 6 * kMiB) return ENOSPC;
      return std::nullopt;
    };
    core::CreateTransferRequest create{.sources = {source.string()},
                                       .dest_dir = dest.parent_path().string(),
                                       .conflict_policy = c.first_policy};
    auto started = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(started) << started.error();
    core::TransferJob failed = wait_for_run_end(runtime, manager, started->id);
    ASSERT_EQ(failed.failed_files, 1u);
    ResumePaths resume = resume_part_paths(started->id, source, dest);
    ASSERT_EQ(fs::file_size(resume.part), 6 * kMiB);

    std::string kept = file_hash(dest);
    if (c.destination_edited) {
      write_pattern_file(dest, 2 * kMiB, 23);  // the user's newer version
      fs::last_write_time(dest, fs::last_write_time(source) + std::chrono::hours(1));
      kept = file_hash(dest);
    }
    full = false;
    core::ContinueTransferRequest again{.conflict_policy = c.continued_policy};
    auto continued = runtime.block_on(manager.continue_job(started->id, again));
    ASSERT_TRUE(continued) << continued.error();
    core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
    EXPECT_EQ(done.failed_files, 0u);
    if (c.replaced) {
      EXPECT_EQ(file_hash(dest), hash);
    } else {
      EXPECT_EQ(file_hash(dest), kept) << "the destination was replaced";
    }
    if (c.renamed) {
      EXPECT_EQ(file_hash(dest.parent_path() / c.renamed), hash);
    }
    EXPECT_EQ(file_hash(source), hash);
    EXPECT_TRUE(leftover_part_files(folder).empty());
  }
}

// A resumed verified copy checks the whole copy, the bytes an earlier run wrote too: a partial
// file changed while the job waited fails with both hashes and is not installed.
TEST_F(LargeCopyTest, AResumedCopyWhosePartialFileChangedFailsItsVerification) {
  constexpr std::uint64_t kSize = 24 * kMiB;
  constexpr std::uint64_t kWrittenBefore = 12 * kMiB;
  const struct {
    const char* name;
    std::uint64_t changed_at;  // a byte of the earlier run's part, flipped
  } cases[] = {
      {"its first byte", 0},
      {"a byte inside a block", kMiB + 3},
      {"its last byte", kWrittenBefore - 1},
  };
  int round = 0;
  for (const CopyPath& path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ", " + c.name);
      const fs::path folder = root() / ("case" + std::to_string(round++));
      const fs::path source = folder / "src" / "big.bin";
      const fs::path dest = folder / "dst" / "big.bin";
      write_pattern_file(source, kSize, 31);
      const std::string source_hash = file_hash(source);
      Runtime runtime;
      TransferManager manager = TransferManager::create_in_memory();
      manager.state().copy_in_kernel = path.in_kernel;
      std::atomic<bool> full{true};
      std::atomic<std::uint64_t> first_offset_with_room{kSize};
      manager.state().write_fault = [&](const fs::path&,
                                        std::uint64_t offset) -> std::optional<int> {
        if (full && offset >= kWrittenBefore) return ENOSPC;
        if (!full && offset < first_offset_with_room) first_offset_with_room = offset;
        return std::nullopt;
      };
      core::CreateTransferRequest create{.sources = {source.string()},
                                         .dest_dir = dest.parent_path().string(),
                                         .verify_after_copy = true};
      // One attempt: a second would copy the file again from its start, and succeed.
      create.options.max_retries = 0;
      auto started = runtime.block_on(
          manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
      ASSERT_TRUE(started) << started.error();
      ASSERT_EQ(wait_for_run_end(runtime, manager, started->id).failed_files, 1u);
      ResumePaths resume = resume_part_paths(started->id, source, dest);
      ASSERT_EQ(fs::file_size(resume.part), kWrittenBefore);

      // What the copy will hold: the source with the flipped byte.
      const fs::path expected = folder / "expected.bin";
      fs::copy_file(source, expected);
      // Changed as a failing disk would: the file's times stay (a resume takes a partial file
      // whose time moved for one written by someone else, and starts again).
      auto flip = [&](const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat before {};
        ASSERT_EQ(::fstat(fd, &before), 0);
        char byte = 0;
        ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(c.changed_at)), 1);
        byte = static_cast<char>(~byte);
        ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(c.changed_at)), 1);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
      };
      flip(resume.part);
      flip(expected);
      const std::string copy_hash = file_hash(expected);
      fs::remove(expected);

      full = false;
      auto continued = runtime.block_on(manager.continue_job(started->id, {}));
      ASSERT_TRUE(continued) << continued.error();
      core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
      ASSERT_EQ(done.failed_files, 1u);
      ASSERT_EQ(done.items.size(), 1u);
      EXPECT_EQ(done.items[0].error.value_or(""), "BLAKE3 verification mismatch after copy (" +
                                                      copy_hash + " != " + source_hash + ")");
      // Went on from the partial file, and left neither it nor a destination.
      EXPECT_EQ(first_offset_with_room.load(), kWrittenBefore);
      EXPECT_FALSE(fs::exists(dest));
      EXPECT_TRUE(leftover_part_files(folder).empty());
      EXPECT_EQ(file_hash(source), source_hash);
    }
  }
}

TEST_F(LargeCopyTest, AnUnverifiedCopyThatFailsHalfwayReportsItsCauseAndResumes) {
  constexpr std::uint64_t kSize = 24 * kMiB + 4321;
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    fs::path source = root() / (path.in_kernel ? "src_kernel" : "src_buffers") / "big.bin";
    write_pattern_file(source, kSize, 4);
    const std::string hash = file_hash(source);
    fs::path dest_dir = root() / (path.in_kernel ? "dst_kernel" : "dst_buffers");
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    std::atomic<bool> full{true};
    std::atomic<std::uint64_t> first_offset_with_room{kSize};
    manager.state().write_fault = [&](const fs::path&, std::uint64_t offset) -> std::optional<int> {
      if (full && offset >= 12 * kMiB) return ENOSPC;
      if (!full && offset < first_offset_with_room) first_offset_with_room = offset;
      return std::nullopt;
    };
    core::CreateTransferRequest create{.sources = {source.string()}, .dest_dir = dest_dir.string()};
    auto started = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(started) << started.error();
    // The copy's own failure is reported, not the stop of the hash that follows it.
    core::TransferJob failed = wait_for_run_end(runtime, manager, started->id);
    EXPECT_EQ(failed.status, TransferJobStatus::completed_with_errors);
    ASSERT_EQ(failed.error_groups.size(), 1u);
    EXPECT_NE(failed.error_groups[0].message.find("os error 28"), std::string::npos)
        << failed.error_groups[0].message;
    ResumePaths resume = resume_part_paths(started->id, source, dest_dir / "big.bin");
    EXPECT_EQ(fs::file_size(resume.part), 12 * kMiB);

    full = false;
    auto continued = runtime.block_on(manager.continue_job(started->id, {}));
    ASSERT_TRUE(continued) << continued.error();
    core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
    EXPECT_EQ(done.status, TransferJobStatus::completed);
    // Went on from the partial file, and the resumed copy is checked whole.
    EXPECT_EQ(first_offset_with_room.load(), 12 * kMiB);
    EXPECT_EQ(done.items[0].source_blake3, hash);
    EXPECT_EQ(done.items[0].dest_blake3, hash);
    EXPECT_TRUE(read_text(dest_dir / "big.bin") == read_text(source));
    EXPECT_TRUE(leftover_part_files(root()).empty());
    EXPECT_EQ(manager.state().kernel_copies.load(), path.in_kernel ? 2u : 0u);
  }
}

// The bytes this process has read through read(2) and its kin so far (/proc/self/io).
std::uint64_t bytes_read_by_process() {
  std::string io = read_text("/proc/self/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST_F(LargeCopyTest, APausedCopyStopsReadingItsSource) {
  constexpr std::uint64_t kSize = 256 * kMiB;
  fs::path source = root() / "src" / "big.bin";
  write_pattern_file(source, kSize, 5);
  for (const CopyPath& path : kPaths) {
    SCOPED_TRACE(path.name);
    Runtime runtime;
    TransferManager manager = TransferManager::create_in_memory();
    manager.state().copy_in_kernel = path.in_kernel;
    core::CreateTransferRequest create{
        .sources = {source.string()},
        .dest_dir = (root() / (path.in_kernel ? "dst_kernel" : "dst_buffers")).string(),
        .verify_after_copy = true};
    // 16 MiB/s: the copy is far from its end when it is paused.
    create.options.bandwidth_limit_mbps = 16;
    const std::uint64_t read_before = bytes_read_by_process();
    auto started = runtime.block_on(
        manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(started) << started.error();
    wait_for_job(runtime, manager, started->id, [](const auto& job) { return job.bytes_done > 0; });
    ASSERT_TRUE(runtime.block_on(manager.pause(started->id)));
    // Reading settles once the stages wait for the resume: less than 64 KiB (the polls' own
    // reads of /proc) over 200 ms.
    std::uint64_t last = bytes_read_by_process();
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] {
      std::uint64_t now = bytes_read_by_process();
      if (now - last >= 64 * 1024) {
        last = now;
        since = std::chrono::steady_clock::now();
        return false;
      }
      return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(200);
    }));
    auto text = base::read_file(
        resume_part_paths(started->id, source, fs::path(create.dest_dir) / "big.bin").meta);
    ASSERT_TRUE(text) << text.error();
    auto meta = base::json::read_json<ResumePartMeta>(*text);
    ASSERT_TRUE(meta);
    const std::uint64_t written = meta->bytes_written;
    ASSERT_LT(written, 32 * kMiB);
    // The copy read back, the source up to a few buffers beyond the copy, and the kernel's copy
    // (which counts as reading too): well short of the whole 256 MiB source that an unbounded
    // read would have taken.
    EXPECT_LT(last - read_before, 4 * written + 96 * kMiB);
    ASSERT_TRUE(runtime.block_on(manager.cancel(started->id)));
    EXPECT_EQ(wait_for_run_end(runtime, manager, started->id).status, TransferJobStatus::cancelled);
  }
}

// The kernel's own "No space left on device" on a small file system holding both sides, where
// the test may mount one.
TEST_F(LargeCopyTest, ARealFullFileSystemStopsTheKernelCopyUntilThereIsRoom) {
  fs::path disk = root() / "disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { ::umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  fs::path source = disk / "src" / "big.bin";
  write_pattern_file(source, 10 * kMiB, 11);
  const std::string hash = file_hash(source);
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  core::CreateTransferRequest create{
      .sources = {source.string()}, .dest_dir = (disk / "dst").string(), .verify_after_copy = true};
  auto started = runtime.block_on(
      manager.start_job_with_context(create, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  core::TransferJob failed = wait_for_run_end(runtime, manager, started->id);
  EXPECT_GE(manager.state().kernel_copies.load(), 1u);
  EXPECT_EQ(failed.failed_files, 1u);
  ASSERT_TRUE(failed.pause_reason);
  EXPECT_NE(failed.pause_reason->find("ENOSPC"), std::string::npos) << *failed.pause_reason;
  EXPECT_EQ(file_hash(source), hash);

  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
  auto continued = runtime.block_on(manager.continue_job(started->id, {}));
  ASSERT_TRUE(continued) << continued.error();
  core::TransferJob done = wait_for_run_end(runtime, manager, started->id);
  EXPECT_EQ(done.status, TransferJobStatus::completed);
  EXPECT_EQ(file_hash(disk / "dst" / "big.bin"), hash);
  EXPECT_TRUE(leftover_part_files(disk).empty());
}

}  // namespace
}  // namespace varmello::transfer
