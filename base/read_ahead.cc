#include "base/read_ahead.h"

#include <array>
#include <memory>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/syscall.h"

namespace varmello::base {
namespace {

// Copying a block out of the page cache costs a third to a half of hashing it (BLAKE3 or
// SHA-256); a reader thread filling the next blocks hides that copy. Below the minimum size the
// thread costs more than it saves.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::ptrdiff_t kReadAheadBlocks = 4;
constexpr std::uint64_t kReadAheadMinimumSize = std::uint64_t{8} << 20;

Result<void> read_in_turn(int fd, const std::function<void(std::string_view)>& consume) {
  auto block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  while (true) {
    const std::size_t count = TRY(sys::read(fd, {block.get(), kBlockSize}));
    if (count == 0) return ok();
    consume(std::string_view(block.get(), count));
  }
}

Result<void> read_with_read_ahead(int fd, const std::function<void(std::string_view)>& consume) {
  struct Slot {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kBlockSize);
    std::size_t count = 0;  // 0: end of file
    std::optional<Error> error;
  };
  std::array<Slot, kReadAheadBlocks> slots;
  std::counting_semaphore<kReadAheadBlocks> free_slots(kReadAheadBlocks);
  std::counting_semaphore<kReadAheadBlocks> filled_slots(0);

  // The reader stops after handing over the end of file or an error, and the loop below always
  // takes the slots up to that one, so neither side can wait for ever.
  const auto read_ahead = [&] {
    for (std::size_t index = 0;; index = (index + 1) % slots.size()) {
      free_slots.acquire();
      Slot& slot = slots[index];
      auto count = sys::read(fd, {slot.bytes.get(), kBlockSize});
      const bool last = !count || *count == 0;
      if (count) {
        slot.count = *count;
      } else {
        slot.error = std::move(count).error();
      }
      filled_slots.release();
      if (last) return;
    }
  };
  std::optional<std::jthread> reader;  // joined before the slots go
  try {
    reader.emplace(read_ahead);
  } catch (const std::system_error&) {
    return read_in_turn(fd, consume);  // no thread to spare
  }

  for (std::size_t index = 0;; index = (index + 1) % slots.size()) {
    filled_slots.acquire();
    Slot& slot = slots[index];
    if (slot.error) return std::move(*slot.error);
    if (slot.count == 0) return ok();
    consume(std::string_view(slot.bytes.get(), slot.count));
    free_slots.release();
  }
}

}  // namespace

Result<void> read_in_blocks(int fd, std::uint64_t size_hint,
                            const std::function<void(std::string_view)>& consume) {
  if (size_hint >= kReadAheadMinimumSize) return read_with_read_ahead(fd, consume);
  return read_in_turn(fd, consume);
}

}  // namespace varmello::base
