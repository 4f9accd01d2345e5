#include "transfer/large_copy_internal.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "base/text.h"
#include "crypto/blake3.h"

namespace varmello::transfer::internal {

using base::Error;
using base::Result;

namespace {

// 64 KiB, from the heap: small enough that a block is still in the core's cache when it is
// hashed and compared (see the pipeline's hashes).
constexpr std::size_t kCheckBlock = 64 * 1024;

// Fills `buffer` from `offset` on until it is full or the file ends; the bytes read.
Result<std::size_t> read_checked_block(int fd, std::span<char> buffer, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::size_t count = TRY(base::sys::pread(fd, buffer.subspan(done), offset + done));
    if (count == 0) break;
    done += count;
  }
  return done;
}

// The BLAKE3 hash of the whole file open as `fd`.
Result<std::string> hash_whole_file(int fd, std::span<char> block) {
  crypto::Blake3Hasher hasher;
  for (std::uint64_t position = 0;;) {
    std::size_t count = TRY(base::sys::pread(fd, block, position));
    if (count == 0) return crypto::to_hex(hasher.finalize());
    hasher.update(std::string_view(block.data(), count));
    position += count;
  }
}

}  // namespace

// Whether the kernel can copy between the two open files (copy_file_range(2)): a copy of no
// bytes runs the same checks as a real one (same file system, or one that copies across), and
// fails with EXDEV, EINVAL or EBADF where the data would have to pass through this process.
bool kernel_copy_possible(int source, int part) {
  loff_t source_offset = 0;
  loff_t part_offset = 0;
  return ::copy_file_range(source, &source_offset, part, &part_offset, 0, 0) == 0;
}

// Copies the source into the partial file inside the kernel, a buffer's size at a time: the
// data never passes through this process (no copy out of the page cache and back, and the file
// system may share or copy server-side), while the source and the copy are hashed beside it
// from the page cache. Same offsets, checkpoints, pauses, stops and throttle as the writer.
Result<std::uint64_t> copy_part_in_kernel(Pipeline& p) {
  PartWriter writer(p);
  for (;;) {
    {
      // A source that could not be read ends the copy, as the reader's end ends the writer.
      std::lock_guard lock(p.mutex);
      if (p.hasher_result && !*p.hasher_result) return writer.finish();
    }
    TRY(writer.wait_while_paused());
    // Asked before every piece of data, as the writer does (not before the copy that finds the
    // end of the source).
    if (writer.total() < p.size) TRY(injected_fault(p.fault, p.destination, writer.total()));
    auto source_offset = static_cast<loff_t>(writer.total());
    loff_t part_offset = source_offset;
    Result<long> copied = 0;
    do {
      copied = base::sys::check_system_call(
          "write", ::copy_file_range(p.source_fd.get(), &source_offset, p.part.get(), &part_offset,
                                     p.buffer_size, 0));
    } while (!copied && base::os_error_code(copied.error()) == EINTR);
    if (!copied) return copied.error();
    if (*copied == 0) return writer.finish();  // the end of the source
    writer.added(static_cast<std::uint64_t>(*copied), [] {});
  }
}

// Follows the in-kernel copy: every block of the partial file, from its start (also the part
// an earlier run wrote), once the copy has written it, is compared byte for byte with the same
// block of the source, which is hashed as it is read. The source is read once here and the
// copy once, and only the source is hashed: equal bytes have equal hashes, so the copy's hash
// is the source's. At the first difference both files are hashed whole once the copy has
// ended, so that the failure names both hashes.
Result<KernelCopyCheck> check_part_against_source(Pipeline& p) {
  auto source_block = std::make_unique_for_overwrite<char[]>(kCheckBlock);
  auto part_block = std::make_unique_for_overwrite<char[]>(kCheckBlock);
  crypto::Blake3Hasher source_hasher;
  std::uint64_t position = 0;
  bool differs = false;
  for (;;) {
    if (p.control->cancelled.load()) return cancelled_error();
    std::uint64_t end;
    {
      std::unique_lock lock(p.mutex);
      p.changed.wait(lock, [&] { return p.written.load() > position || p.writer_result; });
      // The copy's own failure is the one to report.
      if (p.writer_result && !*p.writer_result) return Error::io("Writer closed prematurely");
      end = p.written.load();
    }
    if (position >= end || differs) break;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCheckBlock, end - position));
    std::size_t from_part =
        TRY(read_checked_block(p.part.get(), std::span<char>(part_block.get(), wanted), position));
    if (from_part < wanted) {
      return Error::io("read " + base::path_to_text(p.resume.part) + ": unexpected end of file");
    }
    std::size_t from_source = TRY(read_checked_block(
        p.source_fd.get(), std::span<char>(source_block.get(), wanted), position));
    source_hasher.update(std::string_view(source_block.get(), from_source));
    differs = from_source != wanted || std::memcmp(source_block.get(), part_block.get(), wanted);
    position += wanted;
  }
  if (!differs) {
    std::string hash = crypto::to_hex(source_hasher.finalize());
    return KernelCopyCheck{hash, hash};
  }
  {
    std::unique_lock lock(p.mutex);
    p.changed.wait(lock, [&] { return p.writer_result.has_value(); });
    if (!*p.writer_result) return Error::io("Writer closed prematurely");
  }
  std::span<char> block(source_block.get(), kCheckBlock);
  std::string source_hash = TRY(hash_whole_file(p.source_fd.get(), block));
  std::string part_hash = TRY(hash_whole_file(p.part.get(), block));
  return KernelCopyCheck{std::move(source_hash), std::move(part_hash)};
}

}  // namespace varmello::transfer::internal
