#include "vault/knowledge/brain_text_reader_internal.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace varmello::vault::brain_internal {
namespace {

constexpr std::uintptr_t kPageBytes = 4096;
// A text shorter than this is written without making its pages present first: a call to the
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

bool texts_are_utf8(sqlite3* handle) {
  sqlite3_stmt* statement = nullptr;
  bool utf8 = false;
  if (sqlite3_prepare_v2(handle, "PRAGMA encoding", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    utf8 = name != nullptr && std::string_view(name) == "UTF-8";
  }
  sqlite3_finalize(statement);
  return utf8;
}

}  // namespace

BrainTextReader::~BrainTextReader() { sqlite3_blob_close(blob_); }

std::optional<std::string> BrainTextReader::read(std::int64_t row) {
  sqlite3* handle = connection_->handle();
  if (!readable_) readable_ = texts_are_utf8(handle);
  if (!*readable_) return std::nullopt;
  // A blob handle moved to another row keeps its statement; a failed move closes it.
  const int opened = blob_ != nullptr ? sqlite3_blob_reopen(blob_, row)
                                      : sqlite3_blob_open(handle, "main", "brain_docs",
                                                          "markdown_anonymized", row, 0, &blob_);
  if (opened != SQLITE_OK) {
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    return std::nullopt;
  }
  const int bytes = sqlite3_blob_bytes(blob_);
  std::string text;
  bool read = true;
  text.resize_and_overwrite(static_cast<std::size_t>(bytes), [&](char* data, std::size_t size) {
    if (size >= kPrefaultedBytes) make_pages_present(data, size);
    read = sqlite3_blob_read(blob_, data, static_cast<int>(size), 0) == SQLITE_OK;
    return read ? size : 0;
  });
  if (!read) return std::nullopt;
  return text;
}

}  // namespace varmello::vault::brain_internal
