#include "sync/engine/folder_tools.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/encoding.h"
#include "base/file_copy.h"
#include "base/ids.h"
#include "base/read_ahead.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/sha256.h"
#include "sync/config/ignore.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync {

namespace fs = std::filesystem;

std::uint64_t modified_ms_of(const struct ::stat& status) {
  if (status.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
}

base::Result<void> make_directories(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return std::unexpected(base::Error::io("create directory " + folder.native())
                               .with_cause(base::Error::io(error.message())));
  }
  return base::ok();
}

base::Result<void> copy_into_place(const fs::path& source, const fs::path& target) {
  // A name too long for the suffix is shortened: the temporary only has to be a sibling.
  std::string name = target.filename().native();
  constexpr std::size_t kMaxBase = 255 - 1 - 16 - kHeldSiblingSuffix.size();
  if (name.size() > kMaxBase) name = "copy";
  const fs::path temporary =
      target.parent_path() / (name + "." + base::random_hex(16) + std::string(kHeldSiblingSuffix));
  // A file the copy replaces keeps the narrower mode the user gave it, as a download does.
  return base::copy_file_atomic_via(source, target, temporary, base::CopyDurability::as_written,
                                    base::ReplacedFileMode::narrows_the_copy);
}

namespace {

// Holes shorter than a page are read (and sent) as their zero bytes.
constexpr std::uint64_t kMinFileHole = 4096;

bool hash_stopped(const std::function<bool()>& stopped) { return stopped && stopped(); }

base::Error hash_stopped_error(const fs::path& path) {
  return base::Error::io("Hashing " + path.native() + " was stopped");
}

// Thrown out of read_in_blocks' consumer to end the reading part-way (the reader is released).
struct HashStopped {};

// Feeds `hasher` the `size` bytes of `fd`, its data read in blocks and its `holes` as zeros.
// A file that ends early (cut meanwhile) is hashed as far as it goes. False when `stopped`
// ended it part-way.
base::Result<bool> hash_around_holes(int fd, std::uint64_t size,
                                     const std::vector<control::FileHole>& holes,
                                     crypto::Sha256& hasher, const std::function<bool()>& stopped) {
  static const std::string zeros(256 << 10, '\0');
  std::vector<char> buffer(1 << 20);
  std::uint64_t at = 0;
  std::size_t next = 0;
  while (at < size) {
    if (next < holes.size() && at == holes[next].offset) {
      for (std::uint64_t left = holes[next].length; left != 0;) {
        if (hash_stopped(stopped)) return false;
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        hasher.update(std::string_view(zeros.data(), part));
        left -= part;
      }
      at += holes[next].length;
      ++next;
      continue;
    }
    if (hash_stopped(stopped)) return false;
    const std::uint64_t stop = next < holes.size() ? holes[next].offset : size;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(stop - at, buffer.size()));
    ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::last_system_error("read"));
    }
    if (got == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

std::vector<control::FileHole> find_file_holes(int fd, std::uint64_t from, std::uint64_t size) {
  std::vector<control::FileHole> holes;
  std::uint64_t at = from;
  while (at < size && holes.size() < kMaxFileHoles) {
    off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
    // No holes known here (a file system without them reports the file's end; an error means
    // the file is read as it is).
    if (hole < 0 || static_cast<std::uint64_t>(hole) >= size) break;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    std::uint64_t end = size;
    if (data >= 0) {
      end = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
    } else if (errno != ENXIO) {
      break;  // ENXIO: no data after the hole, which runs to the end
    }
    const auto start = static_cast<std::uint64_t>(hole);
    if (end <= start) break;
    if (end - start >= kMinFileHole) holes.push_back({start, end - start});
    at = end;
  }
  return holes;
}

// From this size on a file is hashed in blocks of kLargeHashBlock (see hash_file).
constexpr std::uint64_t kLargeHashFile = std::uint64_t{64} << 20;
constexpr std::size_t kLargeHashBlock = std::size_t{1} << 20;

base::Result<std::string> hash_file(const fs::path& path, const std::function<bool()>& stopped,
                                    HashedStamp* hashed) {
  auto opened = base::sys::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!opened) {
    return std::unexpected(
        base::Error(opened.error().kind(), "Failed to open " + path.native() + " for hashing")
            .with_cause(opened.error()));
  }
  auto status = TRY(base::sys::fstat(opened->get()));
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(base::Error::invalid("Failed to open " + path.native() + " for hashing")
                               .with_cause(base::Error::invalid("not a regular file")));
  }
  if (hashed) *hashed = {static_cast<std::uint64_t>(status.st_size), modified_ms_of(status)};
  // Regular files never block; reads go on in the ordinary blocking way.
  int flags = ::fcntl(opened->get(), F_GETFL);
  if (flags >= 0) ::fcntl(opened->get(), F_SETFL, flags & ~O_NONBLOCK);

  // Copying a block out of the page cache costs about half as long as hashing it with SHA-256;
  // for a large file the reader thread ahead hides that copy (a 1 GiB file: 1.1 s read and
  // hashed in turn, 0.7 s so).
  crypto::Sha256 hasher;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (static_cast<std::uint64_t>(status.st_blocks) * 512 < size) {
    auto holes = find_file_holes(opened->get(), 0, size);
    if (!holes.empty()) {
      if (!TRY(hash_around_holes(opened->get(), size, holes, hasher, stopped)))
        return std::unexpected(hash_stopped_error(path));
      auto digest = hasher.finalize();
      return base::hex_encode(std::span<const std::uint8_t>(digest));
    }
    if (::lseek(opened->get(), 0, SEEK_SET) < 0) {
      return std::unexpected(base::last_system_error("seek " + path.native()));
    }
  }
  // A large file is handed over in blocks of 1 MiB: in 64 KiB ones, the hand-over of each block
  // between the reader and the hashing thread cost a fifth of SHA-256's own time (2 GiB: 1.41 s
  // against 1.12 s in 1 MiB blocks, SHA-256 alone at 1.94 GB/s 1.11 s). Its blocks, mapped once
  // for the file, cost it nothing then.
  const std::size_t block_size = size >= kLargeHashFile ? kLargeHashBlock : base::kReadBlockSize;
  try {
    TRY(base::read_in_blocks(
        opened->get(), size,
        [&](std::string_view block) {
          if (hash_stopped(stopped)) throw HashStopped{};
          hasher.update(block);
        },
        block_size));
  } catch (const HashStopped&) {
    return std::unexpected(hash_stopped_error(path));
  }
  auto digest = hasher.finalize();
  return base::hex_encode(std::span<const std::uint8_t>(digest));
}

bool is_held_sibling_name(std::string_view name) {
  constexpr std::size_t kDigits = 16;
  if (!name.ends_with(kHeldSiblingSuffix)) return false;
  name.remove_suffix(kHeldSiblingSuffix.size());
  if (name.size() < kDigits + 2) return false;
  std::string_view digits = name.substr(name.size() - kDigits);
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return name[name.size() - kDigits - 1] == '.';
}

void cleanup_stale_partials(const fs::path& sync_dir, std::uint64_t max_age_ms,
                            base::Clock& clock) {
  fs::path folder = sync_dir / kPartialDirName;
  std::error_code error;
  // A link in its place leads to files that are not the engine's: nothing is deleted there.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  std::uint64_t now = clock.now_ms();
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return;
    auto status = base::sys::lstat(entries->path());
    if (!status || !S_ISREG(status->st_mode)) continue;
    std::uint64_t modified = modified_ms_of(*status);
    std::uint64_t age = now > modified ? now - modified : 0;
    if (age >= max_age_ms) (void)base::sys::unlink(entries->path());
  }
}

std::vector<fs::path> partials_not_offered(const fs::path& sync_dir, const SyncState& offered) {
  std::vector<fs::path> found;
  const fs::path folder = sync_dir / kPartialDirName;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return found;
  fs::directory_iterator entries(folder, error);
  if (error) return found;
  std::unordered_set<std::string> wanted;
  bool wanted_listed = false;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    auto status = base::sys::lstat(entries->path());
    if (!status || !S_ISREG(status->st_mode)) continue;
    if (!wanted_listed) {  // only once a partial file is there to judge
      for (const auto& [path, record] : offered.entries) {
        if (const auto* present = std::get_if<EntryPresent>(&record))
          wanted.insert(partial_file_path(sync_dir, present->sha256).filename().native());
      }
      wanted_listed = true;
    }
    if (!wanted.contains(entries->path().filename().native())) found.push_back(entries->path());
  }
  return found;
}

base::Result<bool> remove_empty_dir_safely(const fs::path& sync_dir,
                                           std::string_view relative_path) {
  fs::path folder = TRY(safe_join(sync_dir, relative_path));
  auto status = base::sys::lstat(folder);
  if (!status) {
    if (status.error().kind() == base::ErrorKind::not_found) return true;
    return std::unexpected(status.error());
  }
  if (!S_ISDIR(status->st_mode)) return false;

  std::vector<fs::path> clutter;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  auto listing_error = [&] {
    return std::unexpected(
        base::Error::io("list " + folder.native()).with_cause(base::Error::io(error.message())));
  };
  if (error) return listing_error();
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return listing_error();
    auto type = entries->symlink_status(error).type();
    if (error) return listing_error();
    std::string name = base::path_to_text(entries->path().filename());
    if (type == fs::file_type::regular && should_ignore(name)) {
      clutter.push_back(entries->path());
    } else {
      return false;
    }
  }
  for (const auto& file : clutter) (void)base::sys::unlink(file);
  TRY(base::sys::rmdir(folder));
  return true;
}

}  // namespace varmello::sync
