#pragma once
// Whole-file reads and writes. State, settings and key files are replaced atomically: the bytes
// go to a temporary sibling that is flushed to disk and renamed over the target, so a crash
// leaves either the old file or the new one, never a torn mix.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

enum class FileMode {
  normal,        // 0666 less the umask, as the system creates files
  private_0600,  // owner read and write only: keys, tokens; set before any byte is written
};

// Writes `bytes` to a uniquely named temporary sibling of `target` ("<name>.<random>.tmp" in
// the same directory, <name> cut short where the whole would pass the 255 bytes of a name;
// locked while it is written), fsyncs it, renames it over `target` and fsyncs
// the directory. A file replaced keeps the permission bits it had that a new file would get too:
// one made owner-only stays so (FileMode::private_0600 gives 0600 whatever they were). On
// failure the temporary file is removed and the Error names `target`, with the system's error
// as cause.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               FileMode mode = FileMode::normal);

// The same, through a temporary file whose name the caller fixes (for formats that name it:
// `std::filesystem::path(target).replace_extension("json.tmp")`). An existing file of that name
// is replaced; anything else there (a link, a pipe, another user's file) is removed first and
// never written into. It must be in the target's directory for the rename to be atomic.
Result<void> write_file_atomic_via(const std::filesystem::path& target,
                                   const std::filesystem::path& temporary, std::string_view bytes,
                                   FileMode mode = FileMode::normal);

// Whether a file name is one of the temporary files of the two writers above:
// "<name>.<16 hex digits>.tmp" or "<name>.json.tmp". Each writer holds its temporary file locked
// until it is renamed, so base::remove_unlocked_files with this test removes only what a killed
// writer left.
bool is_atomic_write_temporary_name(std::string_view name);

// The permission bits of the regular file at `target` that a replacement keeps (see
// narrow_to_replaced_mode); none when no regular file is there.
std::optional<mode_t> replaced_file_mode(const std::filesystem::path& target);

// Narrows the open file `fd`, written to replace a file whose permission bits were `kept`, to
// those bits, never wider than `fd` has (the umask applied): the rule of the two writers above,
// for callers that write their replacement themselves. A file the user made owner-only stays so;
// no bit is added. Nothing when `kept` is none.
Result<void> narrow_to_replaced_mode(int fd, std::optional<mode_t> kept);

// Writes `bytes` in place (create or truncate), for the few files that are not replaced
// atomically. With FileMode::private_0600 the mode is set before the first byte is written.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes,
                        FileMode mode = FileMode::normal);

// The whole content of a file. Errors name the path.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole content of a file that must not exceed `max_bytes`: a longer file is an
// invalid_input error "file too large: PATH (more than N bytes)" and is not read past the limit.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace varmello::base
