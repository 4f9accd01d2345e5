/*
 * Reads a folder's raw kernel records batch by batch and passes each name on straight from the
 * buffer.
 */
#include "base/folder_entries.h"

#include <dirent.h>

#include <string>

#include "base/syscall.h"

namespace varmello::base {

Result<void> for_each_folder_entry(
    int folder, std::string_view what,
    const std::function<void(std::string_view, unsigned char)>& visit) {
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    const long filled = TRY(sys::check_system_call("read folder " + std::string(what),
                                                   ::getdents64(folder, buffer, sizeof buffer)));
    if (filled == 0) return ok();
    for (long offset = 0; offset < filled;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      // Stepping by the record's own length before the `continue` keeps a skipped "." from being
      // read forever.
      offset += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // The name points into `buffer`, which the next read overwrites.
      visit(name, entry->d_type);
    }
  }
}

}  // namespace varmello::base
