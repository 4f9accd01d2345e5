/*
 * Gives a test a size-limited tmpfs and a way to fill it; the object returned by mount owns the
 * mount and its destructor takes it down.
 */
#include "base/small_disk_test_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "base/syscall.h"

namespace varmello::base::testing {

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::filesystem::path& folder,
                                            std::size_t size_bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string options = "size=" + std::to_string(size_bytes);
  // A folder that could not be made shows up here as a failed mount, which is why its own error is
  // ignored.
  if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
}

// MNT_DETACH unhooks the mount even while a file on it is still open, where a plain unmount would
// fail with EBUSY.
SmallDisk::~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }

void SmallDisk::fill() const {
  auto filler = sys::open(folder_ / ".filler", O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!filler) return;
  // Large writes first, then ever smaller ones for the last partial block.
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1}}) {
    const std::string bytes(chunk, 'f');
    while (sys::write_all(filler->get(), bytes)) {
    }
  }
}

}  // namespace varmello::base::testing
