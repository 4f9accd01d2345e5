#pragma once
// The large-file copy's shared state and its stages, each run on a thread of its own: either a
// reader and a writer over two buffers with the source hashed beside them, or (within one file
// system) the kernel copying the data while the source (a verified copy) or the copy (an
// unverified one) is hashed from the page cache; a verified copy's partial file is hashed back
// while it grows. Private to transfer/.

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/async.h"
#include "base/result.h"
#include "base/syscall.h"
#include "core/transfer_options.h"
#include "transfer/item_copy.h"
#include "transfer/job_records.h"
#include "transfer/manager_state_internal.h"

namespace varmello::transfer::internal {

inline constexpr std::chrono::milliseconds kWriterPausePoll{50};

inline base::Error cancelled_error() { return base::Error::io("Cancelled"); }

// `top` over the system's part of `failure` ("open /x: Permission denied (os error 13)" gives
// the cause "Permission denied (os error 13)").
inline base::Error over_system_error(std::string top, const base::Error& failure) {
  return base::Error(failure.kind(), std::move(top))
      .with_cause(failure.cause() ? *failure.cause() : failure);
}

inline std::string file_id(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the file open as `fd`.
inline bool names_file(const std::filesystem::path& path, int fd) {
  auto named = base::sys::stat(path);
  auto open = base::sys::fstat(fd);
  return named && open && same_file(*named, *open);
}

inline void throttle(std::uint64_t bytes, std::uint64_t file_size, std::uint32_t limit_mbps) {
  std::uint64_t pause_ms = core::bandwidth_pause_ms(bytes, file_size, limit_mbps);
  if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

inline base::Result<void> injected_fault(const WriteFault& fault,
                                         const std::filesystem::path& destination,
                                         std::uint64_t offset) {
  if (!fault) return base::ok();
  if (std::optional<int> code = fault(destination, offset))
    return base::system_error("write", *code);
  return base::ok();
}

struct Buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t start = 0;  // bytes before `start` were read only for the source hash
  std::size_t count = 0;
  int references = 0;  // the writer and the source hasher each hold one until done
};

// Shared by the stages and the asynchronous side; whoever ends last frees it, which closes the
// partial file and so releases its lock.
struct Pipeline {
  std::filesystem::path source;
  std::filesystem::path destination;
  ResumePaths resume;
  std::uint64_t size = 0;
  std::uint64_t source_mtime_ms = 0;
  std::uint64_t offset = 0;
  std::size_t buffer_size = 0;
  std::uint32_t limit_mbps = 0;
  std::shared_ptr<JobControl> control;
  WriteFault fault;
  base::UniqueFd source_fd;  // read by the in-kernel copy and its source hash
  base::UniqueFd part;
  std::string part_id;
  bool replaces = false;  // the sidecar's `replaces`

  std::mutex mutex;
  std::condition_variable changed;
  std::array<Buffer, 2> buffers;
  std::deque<int> empty;    // the pool: indices of free buffers
  std::deque<int> filled;   // to the writer
  std::deque<int> to_hash;  // to the source hasher, in read order
  bool pool_closed = false;
  bool filled_closed = false;
  std::optional<base::Result<std::uint64_t>> reader_result;  // bytes read
  std::optional<base::Result<std::string>> hasher_result;    // the source hash
  std::optional<base::Result<std::uint64_t>> writer_result;  // the writer's total
  std::optional<base::Result<std::string>> verifier_result;  // the partial file's hash

  std::atomic<std::uint64_t> written{0};
  base::Notify progress;  // after every write and at the end of every stage

  // Under `mutex`: one holder is done with buffer `index`; the last one gives it back.
  void release(int index) {
    if (--buffers[index].references == 0 && !pool_closed) empty.push_back(index);
    changed.notify_all();
  }

  // Removes the partial file and its sidecar, but only while the name still refers to the
  // file this pipeline holds: a newer run may already have made its own under that name.
  void remove_own_files();

  // Writes the sidecar with `total` as the bytes written, while the partial file's name still
  // refers to the file this pipeline holds.
  void checkpoint(std::uint64_t total);

 private:
  base::UniqueFd meta_fd_;  // the sidecar as this pipeline last wrote it
  std::size_t meta_length_ = 0;
};

template <class Stage>
void start_stage(std::shared_ptr<Pipeline> pipeline, Stage stage) {
  std::thread([pipeline = std::move(pipeline), stage = std::move(stage)]() mutable {
    stage(*pipeline);
    pipeline->progress.notify_all();
  }).detach();
}

// What both ways of filling the partial file do around each piece they add: pausing and
// stopping, the checkpoints, the throttle and the notification of the others.
class PartWriter {
 public:
  explicit PartWriter(Pipeline& p) : p_(p), total_(p.offset), last_checkpoint_(p.offset) {
    p_.checkpoint(p_.offset);
  }

  std::uint64_t total() const { return total_; }

  // A cancelled run takes its files with it; any other stop (a newer run, the service's
  // shutdown) leaves the partial file with a checkpoint at what it holds, for the next run.
  base::Error stop() {
    if (p_.control->cancelled.load()) {
      p_.remove_own_files();
    } else {
      p_.checkpoint(total_);
    }
    return cancelled_error();
  }

  // Waits while the job is paused (with a checkpoint at every poll); an error when it stops.
  base::Result<void> wait_while_paused() {
    const JobControl& control = *p_.control;
    while (control.paused.load()) {
      p_.checkpoint(total_);
      if (control.stopped()) return stop();
      std::this_thread::sleep_for(kWriterPausePoll);
    }
    if (control.stopped()) return stop();
    return base::ok();
  }

  // After `count` more bytes are in the partial file; `release` runs under the mutex.
  template <class Release>
  void added(std::uint64_t count, Release release) {
    total_ += count;
    {
      // Stored under the mutex, so that the verifier cannot miss the change between its test
      // and its wait.
      std::lock_guard lock(p_.mutex);
      p_.written.store(total_);
      release();
      p_.changed.notify_all();
    }
    p_.progress.notify_all();
    throttle(count, p_.size, p_.limit_mbps);
    if (total_ - last_checkpoint_ > kCheckpointDistance) {
      p_.checkpoint(total_);
      last_checkpoint_ = total_;
    }
  }

  std::uint64_t finish() {
    p_.checkpoint(total_);
    return total_;
  }

 private:
  Pipeline& p_;
  std::uint64_t total_;
  std::uint64_t last_checkpoint_;
};

// The stages. Each returns what its result slot in the pipeline holds.

// Reads the whole source into the buffers: each goes to the source hasher, and the part from
// the resume offset on also to the writer.
base::Result<std::uint64_t> read_source(Pipeline& p);
// Hashes every buffer the reader filled, in order, until the reader is done.
base::Result<std::string> hash_source(Pipeline& p);
// Writes the buffers the reader filled into the partial file.
base::Result<std::uint64_t> write_part(Pipeline& p);
// Hashes the partial file from its start while it grows, so that reading the copy back
// overlaps the copy instead of following it.
base::Result<std::string> verify_part(Pipeline& p);

// Whether the kernel can copy between the two open files.
bool kernel_copy_possible(int source, int part);
// Copies the source into the partial file inside the kernel (instead of the reader and the
// writer); a verified copy's hashes then come from check_part_against_source, an unverified
// one's from verify_part.
base::Result<std::uint64_t> copy_part_in_kernel(Pipeline& p);

// The source's hash and the partial file's, equal when the copy holds the source's bytes.
struct KernelCopyCheck {
  std::string source_hash;
  std::string part_hash;
};
// Compares the partial file with the source while the kernel copies it, hashing the source.
base::Result<KernelCopyCheck> check_part_against_source(Pipeline& p);

}  // namespace varmello::transfer::internal
