/*
 * Gives the targets their per-process folder, splits an input into named parts and writes files to
 * disk.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace varmello::fuzz {
namespace {

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendrial-fuzz-XXXXXX");
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path;
}

std::vector<MarkedPart> marked_parts(std::string_view text) {
  constexpr std::string_view kMark = "--- ";
  std::vector<MarkedPart> parts;
  // A mark counts only at the start of a line; text before the first one is dropped. In "---
  // a\nhi\n--- b\n" the parts start at 0 and, past the newline found at 8, at 9.
  std::size_t at = text.starts_with(kMark) ? 0 : text.find("\n--- ");
  while (at != std::string_view::npos) {
    if (text[at] == '\n') ++at;
    const std::size_t name_start = at + kMark.size();
    const std::size_t name_end = std::min(text.find('\n', name_start), text.size());
    const std::size_t next = text.find("\n--- ", name_end);
    const std::size_t data_start = std::min(name_end + 1, text.size());
    const std::size_t data_end = next == std::string_view::npos ? text.size() : next;
    parts.push_back({std::string(text.substr(name_start, name_end - name_start)),
                     std::string(text.substr(data_start, data_end - data_start))});
    at = next;
  }
  return parts;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The temporary stream closes at the end of this statement, so the bytes are flushed before a
  // caller opens the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size()));
}

}  // namespace varmello::fuzz
