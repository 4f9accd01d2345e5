#include "transfer/large_copy_internal.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "crypto/blake3.h"

namespace varmello::transfer::internal {

namespace fs = std::filesystem;
using base::Error;
using base::Result;
using base::UniqueFd;

namespace {

// How far a file may be read for its hash: the bytes before `end` (unbounded: to the end of
// the file), or an error that stops the hash.
struct Readable {
  std::uint64_t end = 0;
  bool final = false;  // no more bytes will come beyond `end`
};
// 64 KiB: under malloc's memory-mapping threshold (128 KiB), so that the block comes from the
// heap. The kernel's copy into a 256 KiB block, which malloc maps on its own, took three times
// as long here (AMD EPYC: 0.6-0.8 s of system time per GiB against 0.2 s).
constexpr std::size_t kFollowingHashBlock = 64 * 1024;
constexpr std::uint64_t kToEndOfFile = std::numeric_limits<std::uint64_t>::max();

// Hashes the file open as `fd` from its start in blocks small enough to stay in the core's cache
// between the read and the hash. `readable(position)` is asked before every block (`position`
// bytes were read so far) and waits until there is more to read.
template <class ReadableFn>
Result<std::string> hash_following(int fd, const fs::path& name, ReadableFn readable) {
  auto block = std::make_unique_for_overwrite<char[]>(kFollowingHashBlock);
  crypto::Blake3Hasher hasher;
  for (std::uint64_t position = 0;;) {
    Readable extent = TRY(readable(position));
    if (position >= extent.end) {
      if (extent.final) return crypto::to_hex(hasher.finalize());
      continue;
    }
    std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kFollowingHashBlock, extent.end - position));
    std::size_t count = TRY(base::sys::pread(fd, std::span<char>(block.get(), wanted), position));
    if (count == 0) {
      if (extent.end == kToEndOfFile) return crypto::to_hex(hasher.finalize());
      return Error::io("read " + base::path_to_text(name) + ": unexpected end of file");
    }
    hasher.update(std::string_view(block.get(), count));
    position += count;
  }
}

}  // namespace

void Pipeline::remove_own_files() {
  auto named = base::sys::stat(resume.part);
  if (!named || file_id(*named) != part_id) return;
  (void)base::sys::unlink(resume.part);
  (void)base::sys::unlink(resume.meta);
  fs::path temporary = resume.meta;
  temporary += ".tmp";
  (void)base::sys::unlink(temporary);
}

void Pipeline::checkpoint(std::uint64_t total) {
  auto named = base::sys::stat(resume.part);
  if (!named || file_id(*named) != part_id) return;
  ResumePartMeta meta{size,    source_mtime_ms, total, base::path_to_text(destination),
                      part_id, replaces};
  std::string json = base::json::to_json(meta);
  // Most checkpoints only grow `bytes_written`: one small write over the sidecar this pipeline
  // wrote before, while it still bears the sidecar's name and the new text covers all of the
  // old one. A replacement through a sibling and a rename costs ext4 a write-out of the new
  // file at every checkpoint (its rename-over-a-file rule), which measured a third of a 1 GiB
  // copy's time.
  if (meta_fd_ && json.size() >= meta_length_ && names_file(resume.meta, meta_fd_.get()) &&
      base::sys::pwrite_all(meta_fd_.get(), json, 0)) {
    meta_length_ = json.size();
    return;
  }
  // Otherwise replaced through a sibling and a rename, so that a crash in the middle of the
  // checkpoint leaves the previous one rather than a torn sidecar (which would lose the resume
  // point). Not flushed: the partial file's data is not flushed either, and a resume trusts at
  // most the partial file's length.
  meta_fd_.reset();
  fs::path temporary = resume.meta;
  temporary += ".tmp";
  // Not through a link: that would truncate the file it points to.
  auto created = base::sys::open(temporary, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
  if (!created || !base::sys::write_all(created->get(), json) ||
      !base::sys::rename(temporary, resume.meta)) {
    return;
  }
  meta_fd_ = std::move(*created);
  meta_length_ = json.size();
}

// Reads the whole source into the buffers: each goes to the source hasher, and the part from
// the resume offset on also to the writer.
Result<std::uint64_t> read_source(Pipeline& p) {
  if (!p.source_fd) {
    return over_system_error("Failed to open source " + base::path_to_text(p.source),
                             Error::io("not open"));
  }
  const int fd = p.source_fd.get();
  std::uint64_t position = 0;
  for (;;) {
    if (p.control->cancelled.load()) return cancelled_error();
    int index;
    {
      std::unique_lock lock(p.mutex);
      p.changed.wait(lock, [&] { return !p.empty.empty() || p.pool_closed; });
      if (p.empty.empty()) return Error::io("Buffer pool closed prematurely");
      index = p.empty.front();
      p.empty.pop_front();
    }
    Buffer& buffer = p.buffers[index];
    auto count = base::sys::pread(fd, std::span<char>(buffer.bytes.get(), p.buffer_size), position);
    if (!count) return count.error();
    if (*count == 0) return position;
    buffer.start = position >= p.offset ? 0 : std::min<std::uint64_t>(p.offset - position, *count);
    buffer.count = *count;
    position += *count;
    bool to_writer = buffer.start < buffer.count;
    std::lock_guard lock(p.mutex);
    if (to_writer && p.filled_closed) return Error::io("Writer closed prematurely");
    buffer.references = to_writer ? 2 : 1;
    p.to_hash.push_back(index);
    if (to_writer) p.filled.push_back(index);
    p.changed.notify_all();
  }
}

// Hashes every buffer the reader filled, in order, until the reader is done.
Result<std::string> hash_source(Pipeline& p) {
  crypto::Blake3Hasher hasher;
  for (;;) {
    int index;
    {
      std::unique_lock lock(p.mutex);
      p.changed.wait(lock, [&] { return !p.to_hash.empty() || p.reader_result.has_value(); });
      if (p.to_hash.empty()) return crypto::to_hex(hasher.finalize());
      index = p.to_hash.front();
      p.to_hash.pop_front();
    }
    const Buffer& buffer = p.buffers[index];
    hasher.update(std::string_view(buffer.bytes.get(), buffer.count));
    std::lock_guard lock(p.mutex);
    p.release(index);
  }
}

Result<std::uint64_t> write_part(Pipeline& p) {
  const JobControl& control = *p.control;
  PartWriter writer(p);
  for (;;) {
    int index;
    {
      std::unique_lock lock(p.mutex);
      // Woken at least every pause poll, so that a stop is seen even while the source is slow.
      while (p.filled.empty() && !p.filled_closed) {
        p.changed.wait_for(lock, kWriterPausePoll);
        if (p.filled.empty() && control.stopped()) {
          lock.unlock();
          return writer.stop();
        }
      }
      if (p.filled.empty()) {
        lock.unlock();
        return writer.finish();
      }
      index = p.filled.front();
      p.filled.pop_front();
    }
    TRY(writer.wait_while_paused());
    const Buffer& buffer = p.buffers[index];
    std::string_view bytes(buffer.bytes.get() + buffer.start, buffer.count - buffer.start);
    TRY(injected_fault(p.fault, p.destination, writer.total()));
    // Written in pieces of at most kPipelineWrite bytes: on ext4 a single write of a whole
    // 4 MiB buffer spends most of its time setting up page-cache pages, and measured pieces of
    // 256 KiB to 1 MiB halve the copy's time there (on tmpfs they make no difference).
    for (std::size_t done = 0; done < bytes.size(); done += kPipelineWrite) {
      TRY(base::sys::pwrite_all(p.part.get(), bytes.substr(done, kPipelineWrite),
                                writer.total() + done));
    }
    writer.added(bytes.size(), [&] { p.release(index); });
  }
}

// Hashes the partial file from its start while the writer appends to it, so that reading the
// copy back overlaps the copy instead of following it.
Result<std::string> verify_part(Pipeline& p) {
  return hash_following(
      p.part.get(), p.resume.part, [&p](std::uint64_t position) -> Result<Readable> {
        std::unique_lock lock(p.mutex);
        p.changed.wait(lock, [&] { return p.written.load() > position || p.writer_result; });
        bool writer_done = p.writer_result.has_value();
        if (writer_done && !*p.writer_result) return cancelled_error();
        return Readable{p.written.load(), writer_done};
      });
}

}  // namespace varmello::transfer::internal
