/*
 * Names partial files by content hash alone, so a leftover is found again whatever path the
 * content has. The resume check uses the same naming and looks only at the file's length, not its
 * bytes.
 */
#include "sync/engine/file_stream.h"

#include "base/syscall.h"
#include "sync/engine/folder_tools.h"

// The partial files a transfer is written into; sending, receiving and placing are in
// file_send.cc, file_receive.cc and file_place.cc.

namespace varmello::sync {

namespace fs = std::filesystem;
namespace sys = base::sys;

std::string partial_file_name(std::string_view hash) {
  std::string name;
  name.reserve(hash.size() + 5);
  for (char c : hash) {
    // Dropping separators and dots keeps the name a single component inside the partial folder:
    // "../../" leaves nothing.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) name += c;
  }
  if (name.empty()) name = "transfer";
  return name + ".part";
}

fs::path partial_file_path(const fs::path& root, std::string_view hash) {
  return root / kPartialDirName / partial_file_name(hash);
}

std::optional<std::uint64_t> existing_partial_offset(const fs::path& root, std::string_view hash,
                                                     std::uint64_t expected_size) {
  // An empty hash would map to the shared "transfer.part", whose bytes could belong to other
  // content.
  if (hash.empty() || expected_size == 0) return std::nullopt;
  fs::path partial = partial_file_path(root, hash);
  auto status = sys::stat(partial);
  if (!status) return std::nullopt;
  auto length = static_cast<std::uint64_t>(status->st_size);
  if (length == 0 || length == expected_size) return std::nullopt;
  // With 100 expected, 150 bytes cannot be a prefix of the content.
  if (length > expected_size) {
    (void)sys::unlink(partial);
    return std::nullopt;
  }
  return length;
}

}  // namespace varmello::sync
