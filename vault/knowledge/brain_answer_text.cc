#include "vault/knowledge/brain_answer_text_internal.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varmello::vault::brain_internal {
namespace {

constexpr std::uintptr_t kPageBytes = 4096;
// A text shorter than this is copied without making its pages present first: a call to the
// kernel costs about what the faults of a few pages cost.
constexpr std::size_t kPrefaultedBytes = 16 * 1024;

// Makes the whole pages inside `bytes` at `data` present and writable in one call, as writing
// to each would. Nothing is lost when the kernel cannot (older kernels, memory pressure): the
// writes then fault page by page.
void make_pages_present(char* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPageBytes - 1) & ~(kPageBytes - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPageBytes - 1);
  if (end > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

std::string answer_text(std::string_view text) {
  std::string copy;
  // The size handed to the callback may be the capacity the string grew to, larger than asked
  // for (libstdc++ 12): the text's own size is what is written.
  copy.resize_and_overwrite(text.size(), [&](char* data, std::size_t /*capacity*/) {
    if (text.size() >= kPrefaultedBytes) make_pages_present(data, text.size());
    std::memcpy(data, text.data(), text.size());
    return text.size();
  });
  return copy;
}

}  // namespace varmello::vault::brain_internal
