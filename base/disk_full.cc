/*
 * Builds disk-full errors and recognises them again, by message or by system error number.
 */
#include "base/disk_full.h"

#include <cerrno>

#include "base/syscall.h"

namespace varmello::base {

Error disk_full_error(std::string detail) {
  return Error::io(std::string(kDiskFullMessage)).with_cause(Error::io(std::move(detail)));
}

bool is_disk_full_errno(int errno_value) { return errno_value == ENOSPC || errno_value == EDQUOT; }

bool is_disk_full(const Error& error) {
  // Starts at the error itself and follows its causes, so wrapping does not hide a full disk.
  for (const Error* current = &error; current != nullptr; current = current->cause()) {
    if (current->message().starts_with(kDiskFullMessage)) return true;
  }
  const std::optional<int> code = os_error_code(error);
  return code && is_disk_full_errno(*code);
}

}  // namespace varmello::base
