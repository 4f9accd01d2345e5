#include "base/read_ahead.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/syscall.h"

namespace varmello::base {
namespace {

// Copying a block out of the page cache costs a third to a half of hashing it (BLAKE3 or
// SHA-256); a reader thread filling the next blocks hides that copy. The blocks stay under
// malloc's memory-mapping threshold (128 KiB), so that they come from the heap: on this machine
// (AMD EPYC, a 1 GiB file in the page cache) the kernel's copy into 1 MiB blocks, which malloc
// maps one by one, took 0.6-0.8 s of system time, into heap blocks of any size 0.2 s, and the
// whole hash went from 1.8x b3sum's memory-mapped time to below it. Below the minimum size the
// thread costs more than it saves.
constexpr std::ptrdiff_t kReadAheadBlocks = 4;
constexpr std::uint64_t kReadAheadMinimumSize = std::uint64_t{8} << 20;

Result<void> read_in_turn(int fd, const std::function<void(std::string_view)>& consume,
                          std::size_t block_size) {
  auto block = std::make_unique_for_overwrite<char[]>(block_size);
  while (true) {
    const std::size_t count = TRY(sys::read(fd, {block.get(), block_size}));
    if (count == 0) return ok();
    consume(std::string_view(block.get(), count));
  }
}

Result<void> read_with_read_ahead(int fd, const std::function<void(std::string_view)>& consume,
                                  std::size_t block_size) {
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t count = 0;  // 0: end of file
    std::optional<Error> error;
  };
  std::array<Slot, kReadAheadBlocks> slots;
  for (Slot& slot : slots) slot.bytes = std::make_unique_for_overwrite<char[]>(block_size);
  // Slots [taken, filled) hold read blocks; the reader may fill while filled - taken is below the
  // slot count. A mutex and condition variables rather than std::counting_semaphore: the
  // latter's futex wait in libstdc++ 12 can miss a release and sleep for ever.
  std::mutex mutex;
  std::condition_variable slot_freed, slot_filled;
  std::size_t filled = 0, taken = 0;
  bool stop = false;  // the consumer left early (a failure or an exception)

  // The reader stops after handing over the end of file or an error, and the loop below always
  // takes the slots up to that one, so neither side can wait for ever.
  const auto read_ahead = [&] {
    for (std::size_t index = 0;; ++index) {
      {
        std::unique_lock lock(mutex);
        slot_freed.wait(lock, [&] { return stop || filled - taken < slots.size(); });
        if (stop) return;
      }
      Slot& slot = slots[index % slots.size()];
      auto count = sys::read(fd, {slot.bytes.get(), block_size});
      const bool last = !count || *count == 0;
      if (count) {
        slot.count = *count;
      } else {
        slot.error = std::move(count).error();
      }
      {
        std::lock_guard lock(mutex);
        ++filled;
      }
      slot_filled.notify_one();
      if (last) return;
    }
  };
  std::optional<std::jthread> reader;  // joined before the slots go
  try {
    reader.emplace(read_ahead);
  } catch (const std::system_error&) {
    return read_in_turn(fd, consume, block_size);  // no thread to spare
  }
  // However the loop below is left, the reader is released before it is joined.
  struct Release {
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& slot_freed;
    ~Release() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      slot_freed.notify_one();
    }
  };
  const Release release{mutex, stop, slot_freed};

  for (std::size_t index = 0;; ++index) {
    {
      std::unique_lock lock(mutex);
      slot_filled.wait(lock, [&] { return filled > taken; });
    }
    Slot& slot = slots[index % slots.size()];
    if (slot.error) return std::move(*slot.error);
    if (slot.count == 0) return ok();
    consume(std::string_view(slot.bytes.get(), slot.count));
    {
      std::lock_guard lock(mutex);
      ++taken;
    }
    slot_freed.notify_one();
  }
}

}  // namespace

Result<void> read_in_blocks(int fd, std::uint64_t size_hint,
                            const std::function<void(std::string_view)>& consume,
                            std::size_t block_size) {
  block_size = std::max<std::size_t>(block_size, 1);
  if (size_hint >= kReadAheadMinimumSize) return read_with_read_ahead(fd, consume, block_size);
  return read_in_turn(fd, consume, block_size);
}

}  // namespace varmello::base
