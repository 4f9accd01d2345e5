#include "transfer/large_copy_internal.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace varmello::transfer::internal {

using base::Result;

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

}  // namespace varmello::transfer::internal
