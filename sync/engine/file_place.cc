#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "crypto/sha256.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/safe_join.h"

// The placing half of file_stream.h: a held file checked and put in place.

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
namespace sys = base::sys;

// A held file's temporary sibling: the destination's name, a dot, 16 hex digits of the hash and
// the sibling suffix (which the scan ignores), within the 255 bytes a name may have.
constexpr std::size_t kMaxSiblingNameBase = 255 - 1 - 16 - kHeldSiblingSuffix.size();

fs::path held_file_temporary(const HeldFile& file, const fs::path& destination) {
  std::string name = destination.filename().native();
  if (name.size() > kMaxSiblingNameBase) return partial_file_path(file.root, file.entry.sha256);
  name += '.';
  name += file.entry.sha256.substr(0, 16);
  name += kHeldSiblingSuffix;
  return destination.parent_path() / name;
}

bool is_missing(const base::Error& error) { return base::os_error_code(error) == ENOENT; }

// The descriptor's file given the name `name`, through its /proc link (linkat's AT_EMPTY_PATH
// needs a capability a user does not have). Fails with EEXIST when the name is taken.
base::Result<void> link_descriptor(int fd, const fs::path& name) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  auto linked = sys::check_system_call(
      "link " + name.native(),
      ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW));
  if (!linked) return std::unexpected(linked.error());
  return base::ok();
}

// Writes the bytes into `fd` and closes it: the file's modification time afterwards (closing
// and renaming keep it).
base::Result<std::uint64_t> write_and_close(base::UniqueFd fd, const HeldFile& file) {
  auto written = sys::write_all(fd.get(), file.bytes);
  auto status = sys::fstat(fd.get());
  auto closed = sys::close(std::move(fd));
  if (!written) return std::unexpected(written.error());
  if (!closed) return std::unexpected(closed.error());
  return status ? modified_ms_of(*status) : file.entry.modified_ms;
}

// The named way: the bytes into the temporary sibling, renamed over the destination.
base::Result<std::uint64_t> place_through_sibling(const HeldFile& file, const fs::path& destination,
                                                  std::optional<mode_t> kept) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  const fs::path temporary = held_file_temporary(file, destination);
  auto opened = sys::open(temporary, kFlags, 0644);
  if (!opened && is_missing(opened.error())) {
    TRY(make_directories(temporary.parent_path()));
    opened = sys::open(temporary, kFlags, 0644);
  }
  if (!opened) return std::unexpected(opened.error());
  if (auto narrowed = base::narrow_to_replaced_mode(opened->get(), kept); !narrowed) {
    opened->reset();
    (void)sys::unlink(temporary);
    return std::unexpected(narrowed.error());
  }
  auto modified = write_and_close(std::move(*opened), file);
  base::Result<void> renamed =
      modified ? sys::rename(temporary, destination) : std::unexpected(modified.error());
  if (!renamed) {
    (void)sys::unlink(temporary);
    return std::unexpected(renamed.error());
  }
  return modified;
}

// The quick way: an unnamed file in the destination's folder (O_TMPFILE), written whole and only
// then given the destination's name. Creating and renaming a named sibling are two changes of the
// folder, which every other placement in that folder waits behind; this is one, and a crash
// leaves nothing behind. A taken name (a file is replaced) goes through the sibling's name and a
// rename, still without writing the bytes twice. Nothing (and nothing done) when the file system
// has no unnamed files or /proc is missing: the caller then takes the named way.
base::Result<std::optional<std::uint64_t>> place_unnamed(const HeldFile& file,
                                                         const fs::path& destination,
                                                         std::optional<mode_t> kept) {
  using Placed = std::optional<std::uint64_t>;
  const fs::path folder = destination.parent_path();
  auto opened = sys::open(folder, O_TMPFILE | O_WRONLY, 0644);
  if (!opened && is_missing(opened.error())) {
    TRY(make_directories(folder));
    opened = sys::open(folder, O_TMPFILE | O_WRONLY, 0644);
  }
  if (!opened) return Placed();
  base::UniqueFd fd = std::move(*opened);
  TRY(base::narrow_to_replaced_mode(fd.get(), kept));
  TRY(sys::write_all(fd.get(), file.bytes));
  // Writing set the time; linking, closing and renaming keep it.
  auto status = sys::fstat(fd.get());
  std::uint64_t modified = status ? modified_ms_of(*status) : file.entry.modified_ms;

  auto linked = link_descriptor(fd.get(), destination);
  if (linked) {
    auto closed = sys::close(std::move(fd));
    if (!closed) {
      (void)sys::unlink(destination);  // the name was free: only this file had it
      return std::unexpected(closed.error());
    }
    return Placed(modified);
  }
  if (base::os_error_code(linked.error()) != EEXIST) return Placed();
  const fs::path temporary = held_file_temporary(file, destination);
  auto as_sibling = link_descriptor(fd.get(), temporary);
  if (!as_sibling && base::os_error_code(as_sibling.error()) == EEXIST) {
    // A sibling a crash left behind: the bytes it holds are not this file's.
    (void)sys::unlink(temporary);
    as_sibling = link_descriptor(fd.get(), temporary);
  }
  if (!as_sibling) return Placed();
  auto closed = sys::close(std::move(fd));
  base::Result<void> renamed =
      closed ? sys::rename(temporary, destination) : std::unexpected(closed.error());
  if (!renamed) {
    (void)sys::unlink(temporary);
    return std::unexpected(renamed.error());
  }
  return Placed(modified);
}

}  // namespace

base::Result<std::uint64_t> place_held_file(const HeldFile& file) {
  auto digest = crypto::sha256(std::string_view(file.bytes));
  if (base::hex_encode(std::span<const std::uint8_t>(digest)) != file.entry.sha256)
    return std::unexpected(base::Error::invalid("SHA-256 mismatch on " + file.path));
  // Joined here, just before the file is written, not when it was received.
  auto destination = TRY(safe_join(file.root, file.path));
  // A file the update replaces keeps the permission bits the user gave it (a private file
  // stays private); taken before a conflict copy may move it.
  const std::optional<mode_t> kept = base::replaced_file_mode(destination);
  if (file.before_replace) TRY(file.before_replace(destination));
  auto placed = place_unnamed(file, destination, kept);
  if (!placed) return std::unexpected(placed.error());
  if (*placed) return **placed;
  return place_through_sibling(file, destination, kept);
}

}  // namespace varmello::sync
