#pragma once
// Removing the temporary files a killed writer left behind. Every writer of such a file holds an
// exclusive flock(2) on it from its creation until it is renamed into place or removed, and the
// kernel drops the lock when the writer dies: a matching file that can be locked without waiting
// is nobody's work in progress any more.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace varmello::base {

// Removes the regular files directly in `folder` whose name `matches` accepts and that no
// writer holds locked; the number removed. A folder that cannot be listed removes nothing.
std::size_t remove_unlocked_files(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view name)>& matches);

// The same in `folder` and in its folders down to `depth` levels below it (symbolic links are
// not followed): a service's configuration folder at start, with is_atomic_write_temporary_name.
std::size_t remove_unlocked_files_below(const std::filesystem::path& folder, int depth,
                                        const std::function<bool(std::string_view name)>& matches);

// Whether `path` still names the file open as `fd` (same device and inode): a writer that took
// its lock checks this, since a cleaner may have removed the name just before.
bool names_open_file(const std::filesystem::path& path, int fd);

}  // namespace varmello::base
