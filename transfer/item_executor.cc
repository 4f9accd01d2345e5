#include "transfer/item_executor_internal.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/blocking.h"
#include "base/ids.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "transfer/item_copy.h"
#include "transfer/item_preparation_internal.h"
#include "transfer/large_copy_internal.h"

namespace varmello::transfer::internal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Error;
using base::Result;
using base::UniqueFd;

constexpr auto kSmallPausePoll = 40ms;
constexpr auto kProgressInterval = 150ms;

// ---- Small files: one blocking task, 64 KiB blocks through an unnamed (or temporary) file.

// The BLAKE3 hash of the file open as `fd`, read back from its start.
Result<std::string> hash_written_copy(int fd, char* block) {
  crypto::Blake3Hasher hasher;
  for (std::uint64_t position = 0;;) {
    std::size_t count =
        TRY(base::sys::pread(fd, std::span<char>(block, kSmallFileBlock), position));
    if (count == 0) return crypto::to_hex(hasher.finalize());
    hasher.update(std::string_view(block, count));
    position += count;
  }
}

// Whether the file open as `fd`, read back from its start into `check` (room for one byte more
// than `bytes`), holds exactly `bytes`: equal bytes, so equal hashes, without hashing the copy.
// The read asks for one byte more than expected so that a longer copy shows; a regular file's
// read comes back short only at its end, so one read settles it (a shorter one is read on).
Result<bool> copy_holds(int fd, std::string_view bytes, char* check) {
  const std::size_t room = bytes.size() + 1;
  std::size_t got = 0;
  do {
    std::size_t count = TRY(base::sys::pread(fd, std::span<char>(check + got, room - got), got));
    if (count == 0) break;
    got += count;
  } while (got < bytes.size());
  return got == bytes.size() && std::memcmp(check, bytes.data(), got) == 0;
}

struct CopyFile {
  fs::path path;  // empty for an unnamed file
  UniqueFd fd;
};

// The mode a copy is made with: what creation gives, never more for the group and others than
// the source has (the owner's bits stay: a copy that stops part-way is opened for writing again).
// Set by the creation itself, so that no call narrows it afterwards.
mode_t copy_creation_mode(const Prepared& prepared) {
  if (!prepared.source_status) return 0666;
  return 0666 & ((prepared.source_status->st_mode & 0777) | S_IRWXU);
}

// Creates a new temporary copy file beside `destination` and locks it until it is closed, so
// that the clean-up after a killed run never takes it for one that run left behind. A file the
// clean-up removed between its creation and its lock is let go for a new one.
Result<CopyFile> create_copy_file(const fs::path& destination, mode_t mode,
                                  const ServiceFolderWall& wall) {
  for (int attempt = 0;; ++attempt) {
    fs::path temporary = parent_folder_or_current(destination) /
                         (std::string(kCopyFilePrefix) + base::random_hex(32) + ".part");
    // A new name, so nothing to truncate (O_TRUNC would make ext4 flush the file on close).
    // Opened for reading too: the verification reads the copy back through it.
    auto target = create_in_folder(temporary, O_RDWR | O_CREAT | O_EXCL, mode, wall);
    if (!target) {
      return over_system_error("Failed to create target " + base::path_to_text(temporary),
                               target.error());
    }
    auto locked = base::sys::flock(target->get(), LOCK_EX | LOCK_NB);
    if (locked && names_file(temporary, target->get())) {
      if (opened_inside_wall(wall, target->get())) {
        target->reset();
        (void)base::sys::unlink(temporary);
        return service_folder_refusal(destination);
      }
      return CopyFile{std::move(temporary), std::move(*target)};
    }
    if (attempt == 2) {
      Error cause = locked ? Error::io("removed while being created") : locked.error();
      return over_system_error("Failed to create target " + base::path_to_text(temporary), cause);
    }
  }
}

// Creates the copy as a file without a name in the destination's folder: nobody else can open
// it, and a run killed before it is linked under its name leaves nothing behind (no temporary
// file to lock or to clean up). None when the folder's file system makes no such files, or when
// the copy replaces what stands at its destination (a link cannot replace a file; the named
// temporary file is renamed over it instead).
Result<std::optional<CopyFile>> create_unnamed_copy(const Prepared& prepared, mode_t mode,
                                                    SmallCopyFolder& folder,
                                                    const ServiceFolderWall& wall) {
  if (prepared.replaces || !folder.unnamed_files()) return std::optional<CopyFile>();
  for (int attempt = 0;; ++attempt) {
    int folder_fd = TRY(folder.open(prepared.destination, wall));
    // The failure's top text names the destination: no text is made for a call that succeeds.
    auto created = base::sys::check_system_call(
        "openat", ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (created) return std::optional<CopyFile>(CopyFile{{}, UniqueFd(static_cast<int>(*created))});
    std::optional<int> code = base::os_error_code(created.error());
    // A kept folder removed meanwhile: looked up (and made) again by its path.
    if (code == ENOENT && attempt == 0) {
      folder.forget();
      continue;
    }
    if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) {
      folder.refuse_unnamed_files();
      return std::optional<CopyFile>();
    }
    return over_system_error("Failed to create target " + base::path_to_text(prepared.destination),
                             created.error());
  }
}

// Gives the unnamed copy `fd` its name in the destination's folder. Linking never replaces: a
// destination that another writer took meanwhile stays, and the attempt fails as a conflict.
Result<void> link_into_place(const ItemInputs& in, const Prepared& prepared, int fd,
                             SmallCopyFolder& folder) {
  if (in.options.preserve_timestamps && prepared.source_mtime) {
    (void)base::sys::set_modification_time(fd, *prepared.source_mtime);
  }
  auto failed = [&](const Error& error) {
    return over_system_error(
        "Failed to finalize destination " + base::path_to_text(prepared.destination), error);
  };
  // A move's copy is durable before its source goes.
  if (in.mode == core::TransferMode::move) {
    if (auto flushed = base::sys::fsync(fd); !flushed) return failed(flushed.error());
  }
  auto folder_fd = folder.open(prepared.destination, in.manager->wall);
  if (!folder_fd) return failed(folder_fd.error());
  const fs::path file_name = prepared.destination.filename();
  const char* name = file_name.c_str();
  constexpr std::string_view what = "linkat";  // under a top text that names the destination
  // The descriptor itself is linked where the kernel lets its opener do so (Linux 6.10 on, or
  // with CAP_DAC_READ_SEARCH); elsewhere that fails with ENOENT, and the file is linked through
  // its name in /proc, a lookup more per file.
  static std::atomic<bool> links_descriptors{true};
  if (links_descriptors.load(std::memory_order_relaxed)) {
    auto linked =
        base::sys::check_system_call(what, ::linkat(fd, "", *folder_fd, name, AT_EMPTY_PATH));
    if (linked) return base::ok();
    if (base::os_error_code(linked.error()) != ENOENT) return failed(linked.error());
  }
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  auto linked = base::sys::check_system_call(
      what, ::linkat(AT_FDCWD, own.c_str(), *folder_fd, name, AT_SYMLINK_FOLLOW));
  if (!linked) return failed(linked.error());
  links_descriptors.store(false, std::memory_order_relaxed);
  return base::ok();
}

Result<ItemOutcome> copy_small(const ItemInputs& in, Prepared& prepared, SmallCopyFolder& folder) {
  const JobControl& control = *in.control;
  Result<UniqueFd> source = prepared.source_fd ? Result<UniqueFd>(std::move(prepared.source_fd))
                                               : base::sys::open(prepared.source, O_RDONLY);
  if (!source) return over_system_error("Failed to open source " + in.source_path, source.error());
  // Never readable by more users than the source, from its creation on.
  const mode_t mode = copy_creation_mode(prepared);
  std::optional<CopyFile> created =
      TRY(create_unnamed_copy(prepared, mode, folder, in.manager->wall));
  if (!created) created = TRY(create_copy_file(prepared.destination, mode, in.manager->wall));
  fs::path temporary = std::move(created->path);
  std::optional<UniqueFd> target(std::move(created->fd));
  auto fail = [&](Error error) -> Error {
    target->reset();
    if (!temporary.empty()) (void)base::sys::unlink(temporary);
    return error;
  };
  crypto::Blake3Hasher hasher;
  // One block per pool thread, reused: small files are many. The second one takes the copy
  // read back, one byte more than a block.
  thread_local std::unique_ptr<char[]> block = std::make_unique<char[]>(kSmallFileBlock);
  thread_local std::unique_ptr<char[]> check = std::make_unique<char[]>(kSmallFileBlock + 1);
  std::uint64_t total = 0;
  int reads = 0;
  for (;;) {
    if (control.paused.load()) {
      if (control.stopped()) return fail(cancelled_error());
      std::this_thread::sleep_for(kSmallPausePoll);
      continue;
    }
    if (control.stopped()) return fail(cancelled_error());
    // Every byte the source had when it was opened is read: its end needs no read of its own,
    // as the source's size and time, unchanged since (source_held_still, or for a move the
    // check before its removal), tell that nothing follows. A file that reports no size (those
    // of /proc) is read to its end.
    if (total == prepared.size && total > 0 && prepared.source_status) break;
    auto count = base::sys::read(source->get(), std::span<char>(block.get(), kSmallFileBlock));
    if (!count) return fail(count.error());
    if (*count == 0) break;
    ++reads;
    // A file of the system's own may report 0 bytes and stream without end (/proc/self/pagemap
    // yields hundreds of gigabytes, and would fill the destination drive): a source that yields
    // far more than it reported is no file whose copy can finish.
    if (total + *count > prepared.size + kLargeFileThreshold) {
      return fail(over_system_error("Cannot read source file " + in.source_path,
                                    Error::io("the source changed while it was copied")));
    }
    std::string_view bytes(block.get(), *count);
    hasher.update(bytes);
    if (auto fault = injected_fault(in.manager->write_fault, prepared.destination, total); !fault) {
      return fail(fault.error());
    }
    if (auto written = base::sys::write_all(target->get(), bytes); !written) {
      return fail(written.error());
    }
    throttle(*count, prepared.size, in.options.bandwidth_limit_mbps);
    total += *count;
  }
  if (auto held = source_held_still(in, prepared, source->get()); !held) {
    return fail(held.error());
  }
  source->reset();
  std::string source_hash = crypto::to_hex(hasher.finalize());
  std::optional<std::string> copy_hash;
  if (in.verify_after_copy) {
    // The copy read back through its own descriptor must hold exactly the bytes read from the
    // source. A file read in one block still has them in it: the copy is compared with them
    // (equal bytes, equal hashes); a longer one is hashed back whole. Either way the hash of a
    // copy that differs is taken for the failure's text.
    bool holds = false;
    if (reads <= 1) {
      auto compared = copy_holds(target->get(), std::string_view(block.get(), total), check.get());
      if (!compared) return fail(compared.error());
      holds = *compared;
    }
    if (holds) {
      copy_hash = source_hash;
    } else {
      auto hashed = hash_written_copy(target->get(), block.get());
      if (!hashed) return fail(hashed.error());
      if (*hashed != source_hash) return fail(Error::io(mismatch_text(*hashed, source_hash)));
      copy_hash = std::move(*hashed);
    }
  }
  auto installed = temporary.empty() ? link_into_place(in, prepared, target->get(), folder)
                                     : install(in, prepared, target->get(), temporary);
  if (!installed) return fail(installed.error());
  if (auto closed = base::sys::close(std::move(*target)); !closed) {
    // The data is already in place under its final name; a failed close is reported so that
    // a lost write-back (network file systems) is not taken for success.
    return over_system_error(
        "Failed to finalize destination " + base::path_to_text(prepared.destination),
        closed.error());
  }
  if (in.mode == core::TransferMode::move) TRY(remove_moved_source(prepared));
  in.run->bytes_copied += total;
  return ItemOutcome(ItemDone{source_hash, copy_hash, total});
}

template <class T, class Work>
void run_capturing(std::optional<Result<T>>& slot, Pipeline& p, Work work) {
  Result<T> result = Error::internal("pipeline stage did not finish");
  try {
    result = work(p);
  } catch (const std::exception& error) {
    result = Error::internal(std::string("pipeline stage failed: ") + error.what());
  }
  std::lock_guard lock(p.mutex);
  slot = std::move(result);
  p.changed.notify_all();
}

bool is_closed_queue_failure(const Error& error) {
  std::string failure = error.to_string();
  return failure.find("Writer closed prematurely") != std::string::npos ||
         failure.find("Buffer pool closed prematurely") != std::string::npos;
}

// Waits until `done` holds, looking again at every progress notification.
template <class Done>
boost::asio::awaitable<void> await_stage(Pipeline& p, Done done) {
  for (;;) {
    std::uint64_t seen = p.progress.epoch();
    {
      std::lock_guard lock(p.mutex);
      if (done()) co_return;
    }
    co_await p.progress.wait(seen);
  }
}

// Under the job map's write lock: the item's progress, the job's speed and current file, and a
// throttled event.
boost::asio::awaitable<void> report_progress(const ItemInputs& in, std::uint64_t total) {
  ManagerState& manager = *in.manager;
  std::uint64_t speed = in.run->speed_bps();
  base::RwLockGuard guard = co_await manager.jobs_lock.write();
  auto found = manager.jobs.find(in.job_id);
  if (found == manager.jobs.end() || in.index >= found->second.items.size()) co_return;
  core::TransferJob& job = found->second;
  update_item(job, in.index, [&](core::TransferItem& item) { item.bytes_done = total; });
  job.speed_bps = speed;
  job.current_file = in.source_path;
  if (take_throttle_window(in.run->last_event_ms, kJobEventThrottleMs)) {
    emit_job_updated(manager, job);
  }
}

boost::asio::awaitable<void> mark_verifying(const ItemInputs& in) {
  ManagerState& manager = *in.manager;
  base::RwLockGuard guard = co_await manager.jobs_lock.write();
  auto found = manager.jobs.find(in.job_id);
  if (found == manager.jobs.end() || in.index >= found->second.items.size()) co_return;
  update_item(found->second, in.index,
              [](core::TransferItem& item) { item.status = core::TransferItemStatus::verifying; });
}

// The reader and the writer over the two buffers, and the source's hash beside them.
void start_pipeline(const std::shared_ptr<Pipeline>& p) {
  for (int i = 0; i < 2; ++i) {
    p->buffers[i].bytes = std::make_unique_for_overwrite<char[]>(p->buffer_size);
    p->empty.push_back(i);
  }
  start_stage(p, [](Pipeline& p) {
    run_capturing(p.reader_result, p, read_source);
    std::lock_guard lock(p.mutex);
    // Whether it read to the end or failed, the reader sends nothing more.
    p.filled_closed = true;
    p.changed.notify_all();
  });
  start_stage(p, [](Pipeline& p) { run_capturing(p.hasher_result, p, hash_source); });
  start_stage(p, [](Pipeline& p) {
    run_capturing(p.writer_result, p, write_part);
    std::lock_guard lock(p.mutex);
    // The reader stops at its next step: nobody takes or returns buffers any more.
    p.pool_closed = true;
    p.filled_closed = true;
    p.changed.notify_all();
  });
}

boost::asio::awaitable<Result<ItemOutcome>> copy_large(const ItemInputs& in, Prepared prepared) {
  auto p = std::make_shared<Pipeline>();
  p->source = prepared.source;
  p->destination = prepared.destination;
  p->resume = prepared.resume;
  p->size = prepared.size;
  p->source_mtime_ms = prepared.source_mtime_ms;
  p->offset = prepared.resume_offset;
  p->buffer_size = prepared.size < kLargeBufferFrom ? kPipelineBufferSmall : kPipelineBufferLarge;
  p->limit_mbps = in.options.bandwidth_limit_mbps;
  p->control = in.control;
  p->fault = in.manager->write_fault;
  p->part = std::move(prepared.part);
  p->part_id = prepared.part_id;
  p->replaces = prepared.replaces;
  p->written = p->offset;
  bool verify = in.verify_after_copy || p->offset > 0;

  // Within one file system the kernel moves the data, verified or not: the data never passes
  // through this process, and the stages follow the copy with room to spare instead of holding
  // each other to two buffers (on a busy machine the buffers' three threads in lockstep made an
  // unverified copy slower than a verified one). A verified copy compares the copy with the
  // source block by block behind the kernel and hashes the source only: one hash instead of
  // two, which on a busy machine is most of what the copy costs beyond the kernel's own copy.
  // An unverified copy hashes the copy back as it grows instead, so that its source hash is
  // that of exactly the bytes written and the source is read once, by the kernel. Otherwise the
  // source is read once, through the two buffers.
  // The source is read through the descriptor opened (and checked) when the item was prepared.
  p->source_fd = std::move(prepared.source_fd);
  (void)base::sys::fadvise(p->source_fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (in.manager->copy_in_kernel && p->source_fd &&
      kernel_copy_possible(p->source_fd.get(), p->part.get())) {
    ++in.manager->kernel_copies;
    if (verify) {
      start_stage(p, [](Pipeline& p) {
        std::optional<Result<KernelCopyCheck>> checked;
        run_capturing(checked, p, check_part_against_source);
        std::lock_guard lock(p.mutex);
        if (*checked) {
          p.hasher_result = std::move((*checked)->source_hash);
          p.verifier_result = std::move((*checked)->part_hash);
        } else {
          p.hasher_result = Result<std::string>(checked->error());
          p.verifier_result = Result<std::string>(checked->error());
        }
        p.reader_result = *p.hasher_result ? Result<std::uint64_t>(0)
                                           : Result<std::uint64_t>(p.hasher_result->error());
        p.changed.notify_all();
      });
    } else {
      start_stage(p, [](Pipeline& p) {
        std::optional<Result<std::string>> copy_hash;
        run_capturing(copy_hash, p, verify_part);
        std::lock_guard lock(p.mutex);
        // A copy that failed stops its hash; the copy's own failure is the one to report.
        if (!*copy_hash && p.writer_result && !*p.writer_result)
          copy_hash = Result<std::string>(Error::io("Writer closed prematurely"));
        p.hasher_result = std::move(*copy_hash);
        p.reader_result = *p.hasher_result ? Result<std::uint64_t>(0)
                                           : Result<std::uint64_t>(p.hasher_result->error());
        p.changed.notify_all();
      });
    }
    start_stage(p, [](Pipeline& p) {
      run_capturing(p.writer_result, p, copy_part_in_kernel);
      std::lock_guard lock(p.mutex);
      // A failed copy stops the source's hash at its next block; a finished one lets it end.
      if (!*p.writer_result) p.pool_closed = true;
      p.changed.notify_all();
    });
  } else {
    start_pipeline(p);
    if (verify) {
      start_stage(p, [](Pipeline& p) { run_capturing(p.verifier_result, p, verify_part); });
    }
  }

  std::uint64_t reported = p->offset;
  auto last_update = std::chrono::steady_clock::now();
  for (;;) {
    std::uint64_t seen = p->progress.epoch();
    bool writer_done;
    {
      std::lock_guard lock(p->mutex);
      writer_done = p->writer_result.has_value();
    }
    std::uint64_t total = p->written.load();
    if (total > reported) {
      in.run->bytes_copied += total - reported;
      reported = total;
      auto now = std::chrono::steady_clock::now();
      if (now - last_update >= kProgressInterval) {
        last_update = now;
        co_await report_progress(in, total);
      }
    }
    if (writer_done) break;
    co_await p->progress.wait(seen);
  }
  co_await await_stage(*p, [&] { return p->reader_result && p->hasher_result; });
  // The source's hash, or the reader's failure.
  Result<std::string> read = *p->reader_result ? std::move(*p->hasher_result)
                                               : Result<std::string>(p->reader_result->error());
  Result<std::uint64_t> written = std::move(*p->writer_result);
  if (!read || !written) {
    if (in.control->cancelled.load()) p->remove_own_files();
    if (!read && !written)
      co_return is_closed_queue_failure(read.error()) ? written.error() : read.error();
    co_return !read ? read.error() : written.error();
  }
  if (*written > reported) in.run->bytes_copied += *written - reported;
  if (auto held = source_held_still(in, prepared, p->source_fd.get()); !held) {
    p->remove_own_files();
    co_return held.error();
  }

  std::optional<std::string> copy_hash;
  if (verify) {
    co_await mark_verifying(in);
    co_await await_stage(*p, [&] { return p->verifier_result.has_value(); });
    Result<std::string> verified = std::move(*p->verifier_result);
    if (!verified) co_return verified.error();
    if (*verified != *read) {
      p->remove_own_files();
      co_return Error::io(mismatch_text(*verified, *read));
    }
    copy_hash = std::move(*verified);
  }
  auto finish = [&in, p, &prepared]() -> Result<void> {
    Prepared target;
    target.source = p->source;
    target.destination = p->destination;
    target.source_mtime = prepared.source_mtime;
    target.source_status = prepared.source_status;
    target.replaces = prepared.replaces;
    if (auto installed = install(in, target, p->part.get(), p->resume.part); !installed) {
      // A destination taken meanwhile: the next attempt settles it again from the start, as the
      // partial file's sidecar names the destination that is no longer free.
      if (installed.error().kind() == base::ErrorKind::conflict) p->remove_own_files();
      return installed.error();
    }
    (void)base::sys::unlink(p->resume.meta);
    if (in.mode == core::TransferMode::move) TRY(remove_moved_source(target));
    return base::ok();
  };
  // Named first: g++ 12 destroys a lambda temporary with non-trivial captures twice when it is
  // passed straight into an awaited coroutine.
  Result<void> finished = co_await base::blocking(std::move(finish));
  if (!finished) co_return finished.error();
  co_return ItemOutcome(ItemDone{*read, copy_hash, prepared.size});
}

}  // namespace

Result<int> SmallCopyFolder::open(const fs::path& destination, const ServiceFolderWall& wall) {
  // The kept folder is compared as text (no parse of the whole path for each file).
  const std::string& text = destination.native();
  const std::size_t slash = text.rfind('/');
  if (fd_ && slash != std::string::npos &&
      std::string_view(text).substr(0, slash == 0 ? 1 : slash) == folder_.native()) {
    return fd_.get();
  }
  forget();
  fs::path folder = parent_folder_or_current(destination);
  // Only a name to make and link files in; O_PATH needs no permission to read the folder.
  auto opened = base::sys::open(folder, O_PATH | O_DIRECTORY);
  if (!opened && base::os_error_code(opened.error()) == ENOENT) {
    TRY(create_parent_folders(destination, wall));
    opened = base::sys::open(folder, O_PATH | O_DIRECTORY);
  }
  if (!opened) {
    return over_system_error("Failed to create target " + base::path_to_text(destination),
                             opened.error());
  }
  if (opened_inside_wall(wall, opened->get())) return service_folder_refusal(destination);
  folder_ = std::move(folder);
  fd_ = std::move(*opened);
  return fd_.get();
}

void SmallCopyFolder::forget() {
  fd_.reset();
  folder_.clear();
  unnamed_files_ = true;
}

std::optional<Result<ItemOutcome>> execute_small_item_blocking(const ItemInputs& inputs,
                                                               SmallCopyFolder& folder) {
  Result<FirstStep> step = prepare_item(inputs, &folder);
  if (!step) return Result<ItemOutcome>(step.error());
  if (auto* outcome = std::get_if<ItemOutcome>(&*step))
    return Result<ItemOutcome>(std::move(*outcome));
  Prepared& prepared = std::get<Prepared>(*step);
  if (prepared.size > kLargeFileThreshold) return std::nullopt;
  return copy_small(inputs, prepared, folder);
}

boost::asio::awaitable<Result<ItemOutcome>> execute_single_item(ItemInputs inputs) {
  // The first step, and the whole copy of a small file, in one blocking task.
  Result<FirstStep> first = co_await base::blocking([&inputs]() -> Result<FirstStep> {
    SmallCopyFolder folder;
    Result<FirstStep> step = prepare_item(inputs, &folder);
    if (!step) return step;
    if (auto* prepared = std::get_if<Prepared>(&*step);
        prepared && prepared->size <= kLargeFileThreshold) {
      Result<ItemOutcome> copied = copy_small(inputs, *prepared, folder);
      if (!copied) return copied.error();
      return FirstStep(std::move(*copied));
    }
    return step;
  });
  if (!first) co_return first.error();
  if (auto* outcome = std::get_if<ItemOutcome>(&*first)) co_return std::move(*outcome);
  co_return co_await copy_large(inputs, std::move(std::get<Prepared>(*first)));
}

}  // namespace varmello::transfer::internal
