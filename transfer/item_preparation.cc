#include "transfer/item_preparation_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/text.h"
#include "transfer/large_copy_internal.h"
#include "transfer/planning.h"
#include "vfs/file_system.h"

namespace varmello::transfer::internal {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Error;
using base::Result;
using base::UniqueFd;

namespace {

constexpr auto kLockPoll = 20ms;
constexpr std::size_t kMaxSidecarBytes = 64 * 1024;

std::string text(const fs::path& path) { return base::path_to_text(path); }

// Opens the partial file for reading and writing and takes its exclusive lock, waiting while
// another writer (the stopping run of an older attempt) still holds it. Only the file the name
// refers to once the lock is held counts: one renamed or removed meanwhile is let go. Without
// `create`, a missing file gives no descriptor. A link under the partial file's name is never
// followed (whoever else writes into the destination folder could point it at any file the
// user owns): it is not resumed from, and a copy cannot begin there.
Result<std::optional<UniqueFd>> open_locked_part(const fs::path& part, bool create,
                                                 const JobControl& control) {
  for (;;) {
    auto opened = base::sys::open(part, O_RDWR | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
    if (!opened) {
      std::optional<int> code = base::os_error_code(opened.error());
      if (!create && (code == ENOENT || code == ELOOP)) return std::optional<UniqueFd>();
      return opened.error();
    }
    UniqueFd fd = std::move(*opened);
    for (;;) {
      auto locked = base::sys::flock(fd.get(), LOCK_EX | LOCK_NB);
      if (locked) break;
      if (!base::sys::is_would_block(locked.error())) return locked.error();
      if (control.stopped()) return cancelled_error();
      std::this_thread::sleep_for(kLockPoll);
    }
    if (names_file(part, fd.get())) return std::optional<UniqueFd>(std::move(fd));
    if (!create) return std::optional<UniqueFd>();
  }
}

// Whether `path` is a regular file itself, not a link to one.
bool is_regular_itself(const fs::path& path) {
  auto status = base::sys::lstat(path);
  return status && S_ISREG(status->st_mode);
}

// The sidecar's text, when it is a file of its own (not a link) of at most kMaxSidecarBytes.
// Opened without waiting: a pipe under its name would hold the attempt for ever.
std::optional<std::string> read_sidecar(const fs::path& meta) {
  auto fd = base::sys::open(meta, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto status = base::sys::fstat(fd->get());
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  auto text = base::sys::read_to_end(fd->get(), kMaxSidecarBytes + 1);
  if (!text || text->size() > kMaxSidecarBytes) return std::nullopt;
  return std::move(*text);
}

struct Resumable {
  UniqueFd part;
  std::string part_id;
  std::uint64_t offset = 0;
  fs::path target;
  std::optional<bool> replaces;
};

// The resume check of a large file: the partial file exists and is ours to lock, its sidecar
// matches the source's size and time (and names this very partial file), and the offset lies
// inside the source (its end included).
std::optional<Resumable> find_resumable(const Prepared& prepared, const fs::path& planned_dest,
                                        const JobControl& control) {
  auto opened = open_locked_part(prepared.resume.part, false, control);
  if (!opened || !*opened) return std::nullopt;
  UniqueFd part = std::move(**opened);
  auto status = base::sys::fstat(part.get());
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  auto sidecar = read_sidecar(prepared.resume.meta);
  if (!sidecar) return std::nullopt;
  auto meta = base::json::read_json<ResumePartMeta>(*sidecar);
  if (!meta) return std::nullopt;
  if (meta->src_size != prepared.size || meta->src_mtime_ms != prepared.source_mtime_ms) {
    return std::nullopt;
  }
  std::string part_id = file_id(*status);
  if (meta->part_id && *meta->part_id != part_id) return std::nullopt;
  // The target lies beside the planned destination (a renamed copy has another name, never
  // another folder); a sidecar that points elsewhere is not followed.
  fs::path target(meta->target_path);
  if (target.parent_path().lexically_normal() != planned_dest.parent_path().lexically_normal() ||
      !target.has_filename()) {
    return std::nullopt;
  }
  std::uint64_t offset =
      std::min<std::uint64_t>(meta->bytes_written, static_cast<std::uint64_t>(status->st_size));
  // A partial file already complete (offset equal to the size) is kept too: only its
  // verification is left, and throwing it away would copy the whole file again.
  if (offset == 0 || offset > prepared.size) return std::nullopt;
  return Resumable{std::move(part), std::move(part_id), offset, std::move(target), meta->replaces};
}

// Whether an entry (a link not followed) stands at `path`: looked up in the kept folder of small
// files copied one after another when there is one (no walk of the whole path), by its path
// otherwise.
bool entry_stands_at(const fs::path& path, SmallCopyFolder* folder, const ServiceFolderWall& wall) {
  if (folder != nullptr) {
    if (auto folder_fd = folder->open(path, wall)) {
      // Any failure counts as nothing there, as for lstat below; the usual one (ENOENT) makes
      // no error to throw away.
      struct stat status;
      const fs::path name = path.filename();
      return ::fstatat(*folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }
  }
  return static_cast<bool>(base::sys::lstat(path));
}

Error changed_source() { return Error::io("the source changed while it was copied"); }

bool same_content_times(const struct stat& now, const struct stat& then) {
  return now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

// Whether the file at `source` is still the one opened for the copy, unchanged since.
Result<void> source_unchanged(const Prepared& prepared) {
  if (!prepared.source_status) return base::ok();
  struct stat now = TRY(base::sys::stat(prepared.source));
  const struct stat& then = *prepared.source_status;
  if (now.st_dev != then.st_dev || now.st_ino != then.st_ino || !same_content_times(now, then)) {
    return changed_source();
  }
  return base::ok();
}

}  // namespace

// Runs only after a creation inside the planned folders (which normally exist already) failed
// with ENOENT.
Result<void> create_parent_folders(const fs::path& path, const ServiceFolderWall& wall) {
  fs::path parent = path.parent_path();
  if (parent.empty()) return base::ok();
  if (wall.walls(parent)) return service_folder_refusal(parent);
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) {
    return Error::io("create_directories " + text(parent)).with_cause(Error::io(error.message()));
  }
  return base::ok();
}

fs::path parent_folder_or_current(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Result<void> narrow_to_source_mode(int fd, const Prepared& prepared) {
  if (!prepared.source_status) return base::ok();
  // The owner's bits are left as made: a copy that stops part-way is opened for writing again.
  return base::narrow_to_replaced_mode(fd, (prepared.source_status->st_mode & 0777) | S_IRWXU);
}

// Creates `path` with `flags` (O_CREAT among them), creating its missing folders first when
// the creation fails for want of them.
Result<UniqueFd> create_in_folder(const fs::path& path, int flags, mode_t mode,
                                  const ServiceFolderWall& wall) {
  auto created = base::sys::open(path, flags, mode);
  if (created || base::os_error_code(created.error()) != ENOENT) return created;
  TRY(create_parent_folders(path, wall));
  return base::sys::open(path, flags, mode);
}

// Whether the file open as `fd` lies in one of the service's own folders, by the path the kernel
// holds for it. The job's paths were checked when it was made; a link swapped in since (a
// source file replaced by a link to a key, a destination folder by a link into the settings)
// shows here, in what was actually opened.
bool opened_inside_wall(const ServiceFolderWall& wall, int fd) {
  if (wall.empty()) return false;
  std::error_code error;
  fs::path opened = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), error);
  return !error && wall.walls_canonical(opened);
}

Result<void> source_held_still(const ItemInputs& in, const Prepared& prepared, int source_fd) {
  // A move judges its source once the copy is in place, and keeps a source that changed.
  if (in.mode == core::TransferMode::move || !prepared.source_status) return base::ok();
  auto now = base::sys::fstat(source_fd);
  if (!now || !same_content_times(*now, *prepared.source_status)) {
    return over_system_error("Cannot read source file " + in.source_path,
                             now ? changed_source() : now.error());
  }
  return base::ok();
}

// Finishes a move: the copy is made durable before the source goes, and the source goes only
// when it is still what was copied (a changed one stays, and the next attempt copies it again).
Result<void> remove_moved_source(const Prepared& prepared) {
  auto durable = base::sys::fsync_directory(parent_folder_or_current(prepared.destination));
  auto unchanged = durable ? source_unchanged(prepared) : Result<void>(durable.error());
  auto removed = unchanged ? base::sys::unlink(prepared.source) : Result<void>(unchanged.error());
  if (!removed) {
    return over_system_error("Copied to " + text(prepared.destination) +
                                 ", but failed to remove source " + text(prepared.source),
                             removed.error());
  }
  return base::ok();
}

namespace {

// A run after an interrupted one: whether that run already put this item in place, so that
// it is neither copied again (a second "name (1)" under the rename policy) nor failed for its
// moved-away source. A copy counts when it is byte-identical to the source. A move whose source
// is gone counts (but not on a retry) when its copy has the planned size: a move removes the
// source only once the copy is verified, flushed and under its name. A move that was killed
// between those steps is finished here (the copy flushed, then the source removed).
std::optional<Result<ItemOutcome>> recognise_arrived(const ItemInputs& in) {
  fs::path source(in.source_path);
  fs::path planned(in.dest_path);
  std::vector<fs::path> candidates = arrived_candidates(planned, in.conflict_policy);
  if (candidates.empty()) return std::nullopt;
  auto regular_of_size = [](const fs::path& path, std::uint64_t size) {
    auto status = base::sys::lstat(path);
    return status && S_ISREG(status->st_mode) &&
           static_cast<std::uint64_t>(status->st_size) == size;
  };
  auto arrived = [&](std::string hash, std::uint64_t size) {
    // A partial file's sidecar outlives its rename into place until it is removed.
    if (size > kLargeFileThreshold) cleanup_resume_artifacts(in.job_id, source, planned);
    in.run->bytes_copied += size;
    return std::optional<Result<ItemOutcome>>(ItemOutcome(ItemDone{hash, hash, size}));
  };
  auto source_status = base::sys::lstat(source);
  if (!source_status) {
    if (in.retry || in.mode != core::TransferMode::move ||
        base::os_error_code(source_status.error()) != ENOENT) {
      return std::nullopt;
    }
    const fs::path& latest = candidates.back();
    if (!regular_of_size(latest, in.total_bytes)) return std::nullopt;
    auto hash = hash_file_sync(latest);
    if (!hash) return std::nullopt;
    return arrived(std::move(*hash), in.total_bytes);
  }
  if (!S_ISREG(source_status->st_mode)) return std::nullopt;
  auto size = static_cast<std::uint64_t>(source_status->st_size);
  std::optional<std::string> source_hash;
  for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
    auto status = base::sys::lstat(*candidate);
    if (!status || !S_ISREG(status->st_mode) ||
        static_cast<std::uint64_t>(status->st_size) != size || same_file(*status, *source_status)) {
      continue;
    }
    if (!source_hash) {
      auto hashed = hash_file_sync(source);
      if (!hashed) return std::nullopt;
      source_hash = std::move(*hashed);
    }
    auto hash = hash_file_sync(*candidate);
    if (!hash || *hash != *source_hash) continue;
    if (in.mode == core::TransferMode::move) {
      auto copy = base::sys::open(*candidate, O_RDONLY);
      auto flushed = copy ? base::sys::fsync(copy->get()) : Result<void>(copy.error());
      if (!flushed) return std::nullopt;  // the ordinary copy decides then
      Prepared target;
      target.source = source;
      target.destination = *candidate;
      if (auto removed = remove_moved_source(target); !removed) {
        return Result<ItemOutcome>(removed.error());
      }
    }
    return arrived(std::move(*source_hash), size);
  }
  return std::nullopt;
}

}  // namespace

Result<FirstStep> prepare_item(const ItemInputs& in, SmallCopyFolder* folder) {
  if (in.rerun) {
    if (std::optional<Result<ItemOutcome>> arrived = recognise_arrived(in)) {
      if (!*arrived) return arrived->error();
      return FirstStep(std::move(**arrived));
    }
  }
  Prepared prepared;
  prepared.source = fs::path(in.source_path);
  fs::path planned_dest(in.dest_path);
  // Opened first and read through the descriptor: one path lookup instead of two. Without
  // O_NONBLOCK the open of a pipe would wait for a writer for ever.
  auto source_fd = base::sys::open(prepared.source, O_RDONLY | O_NONBLOCK);
  auto status = source_fd ? base::sys::fstat(source_fd->get()) : base::sys::stat(prepared.source);
  if (!status) {
    return over_system_error("Cannot read source file " + in.source_path, status.error());
  }
  // Only a file's bytes are copied: a pipe, a device or a socket has no end to copy to (a
  // device such as /dev/zero would fill the destination drive).
  if (!S_ISREG(status->st_mode)) {
    return over_system_error("Cannot read source file " + in.source_path,
                             Error::invalid("not a regular file"));
  }
  // Every later read goes through this descriptor, checked once against the wall.
  if (!source_fd) {
    return over_system_error("Failed to open source " + in.source_path, source_fd.error());
  }
  if (opened_inside_wall(in.manager->wall, source_fd->get())) {
    return service_folder_refusal(prepared.source);
  }
  prepared.source_fd = std::move(*source_fd);
  prepared.source_status = *status;
  prepared.size = static_cast<std::uint64_t>(status->st_size);
  prepared.source_mtime = status->st_mtim;
  prepared.source_mtime_ms = modification_time_ms(status->st_mtim);
  bool large = prepared.size > kLargeFileThreshold;
  // Reads of a regular file never wait, O_NONBLOCK or not; the large file's stages (the kernel's
  // copy among them) get a blocking descriptor all the same.
  if (large) (void)::fcntl(prepared.source_fd.get(), F_SETFL, O_RDONLY);
  if (large) prepared.resume = resume_part_paths(in.job_id, prepared.source, planned_dest);

  const bool keep_sibling = in.mode == core::TransferMode::move && in.shared_destination &&
                            in.conflict_policy != core::ConflictPolicy::rename;
  const core::ConflictPolicy policy =
      keep_sibling ? core::ConflictPolicy::skip : in.conflict_policy;
  std::optional<Resumable> resumable;
  if (large) resumable = find_resumable(prepared, planned_dest, *in.control);
  bool dest_exists = false;
  // A target that was free as the partial file began and is taken now belongs to another
  // writer: the copy starts again, and the policy is applied to what stands there.
  if (resumable && resumable->replaces == false && base::sys::lstat(resumable->target)) {
    resumable.reset();
  }
  // A partial file begun to write over what stands at its target goes on only while the job's
  // policy still writes over it: a continue may have chosen another policy, and a destination
  // made newer meanwhile is no longer one that "overwrite_newer" replaces. Otherwise the
  // partial file is let go and the policy settles the destination from the start.
  if (resumable && resumable->replaces != false && base::sys::lstat(resumable->target)) {
    auto chosen = resolve_conflict(prepared.source, resumable->target, policy);
    if (!chosen || *chosen != std::optional<fs::path>(resumable->target)) {
      resumable.reset();
      cleanup_resume_artifacts(in.job_id, prepared.source, planned_dest);
    }
  }
  if (resumable) {
    prepared.destination = resumable->target;
    prepared.resume_offset = resumable->offset;
    prepared.part = std::move(resumable->part);
    prepared.part_id = std::move(resumable->part_id);
    dest_exists = static_cast<bool>(base::sys::lstat(prepared.destination));
    prepared.replaces = resumable->replaces.value_or(dest_exists);
  } else if (!entry_stands_at(planned_dest, large ? nullptr : folder, in.manager->wall)) {
    prepared.destination = planned_dest;  // nothing there: no policy to apply
  } else {
    std::optional<fs::path> destination =
        TRY(resolve_conflict(prepared.source, planned_dest, policy));
    if (!destination) return FirstStep(ItemSkipped{});
    prepared.destination = std::move(*destination);
    dest_exists = prepared.destination == planned_dest;  // a renamed one is free
  }
  if (!resumable) prepared.replaces = dest_exists;
  // Only an existing destination can be the source itself (resolving both paths costs a
  // dozen system calls, a large part of copying a small file).
  if (dest_exists &&
      canonical_or_norm(prepared.source) == canonical_or_norm(prepared.destination)) {
    return FirstStep(ItemSkipped{});
  }
  // Only a file itself is moved by renaming: renaming a link would move the link instead of the
  // content it stands for (and a relative link points elsewhere from its new folder).
  if (in.mode == core::TransferMode::move && !in.verify_after_copy && prepared.resume_offset == 0 &&
      !base::sys::stat(prepared.destination) && is_regular_itself(prepared.source)) {
    if (in.manager->wall.walls(parent_folder_or_current(prepared.destination))) {
      return service_folder_refusal(prepared.destination);
    }
    auto moved = prepared.replaces ? base::sys::rename(prepared.source, prepared.destination)
                                   : vfs::rename_no_replace(prepared.source, prepared.destination);
    if (!moved && moved.error().kind() == base::ErrorKind::conflict) {
      return over_system_error("Failed to finalize destination " + text(prepared.destination),
                               moved.error());
    }
    if (moved) {
      // The rename is the move; a failed one (another file system) falls through to a copy.
      (void)base::sys::fsync_directory(parent_folder_or_current(prepared.destination));
      std::string hash = TRY(hash_file_sync(prepared.destination));
      in.run->bytes_copied += prepared.size;
      return FirstStep(ItemDone{hash, hash, prepared.size});
    }
  }
  if (large && !prepared.part) {
    auto opened = open_locked_part(prepared.resume.part, true, *in.control);
    if (!opened && base::os_error_code(opened.error()) == ENOENT) {
      TRY(create_parent_folders(prepared.resume.part, in.manager->wall));
      opened = open_locked_part(prepared.resume.part, true, *in.control);
    }
    if (!opened) {
      return over_system_error("Failed to create target " + text(prepared.resume.part),
                               opened.error());
    }
    prepared.part = std::move(**opened);
    // Never readable by more users than the source, from before the first byte.
    if (auto narrowed = narrow_to_source_mode(prepared.part.get(), prepared); !narrowed) {
      return over_system_error("Failed to create target " + text(prepared.resume.part),
                               narrowed.error());
    }
    auto part_status = base::sys::fstat(prepared.part.get());
    if (!part_status) return part_status.error();
    prepared.part_id = file_id(*part_status);
    if (opened_inside_wall(in.manager->wall, prepared.part.get())) {
      prepared.part.reset();
      (void)base::sys::unlink(prepared.resume.part);  // made just now, in the wrong place
      return service_folder_refusal(prepared.destination);
    }
  } else if (large && opened_inside_wall(in.manager->wall, prepared.part.get())) {
    return service_folder_refusal(prepared.destination);  // a partial file resumed there
  }
  if (large) {
    // Cut only when there is something to cut: truncating a file (even an empty one) to size 0
    // makes ext4 flush all of it when it is closed, which stalls the end of every copy.
    auto part_status = base::sys::fstat(prepared.part.get());
    auto cut = part_status ? base::ok() : Result<void>(part_status.error());
    if (part_status && static_cast<std::uint64_t>(part_status->st_size) != prepared.resume_offset) {
      cut = base::sys::ftruncate(prepared.part.get(), prepared.resume_offset);
    }
    if (!cut) {
      std::string top = prepared.resume_offset > 0 ? "Failed to reopen resume target "
                                                   : "Failed to create target ";
      return over_system_error(top + text(prepared.resume.part), cut.error());
    }
  }
  return FirstStep(std::move(prepared));
}

// Puts the finished file under its final name. rename(2) replaces an existing destination in
// one step, so the old destination stays in place until the new one is complete; a destination
// that was free is taken only while it still is (Prepared::replaces). In move mode
// the data is flushed first, so that the source is only removed after a durable copy.
Result<void> install(const ItemInputs& in, const Prepared& prepared, int fd,
                     const fs::path& finished) {
  if (in.options.preserve_timestamps && prepared.source_mtime) {
    (void)base::sys::set_modification_time(fd, *prepared.source_mtime);
  }
  if (in.mode == core::TransferMode::move) {
    if (auto flushed = base::sys::fsync(fd); !flushed) {
      return over_system_error("Failed to finalize destination " + text(prepared.destination),
                               flushed.error());
    }
  }
  // The name must still be the file written (not another file or a link put there meanwhile):
  // else that would be installed as the copy, and a move would then remove its source.
  auto named = base::sys::lstat(finished);
  auto written = base::sys::fstat(fd);
  if (!named || !written || !same_file(*named, *written)) {
    return over_system_error("Failed to finalize destination " + text(prepared.destination),
                             Error::io(text(finished) + " was replaced while it was written"));
  }
  auto renamed = prepared.replaces ? base::sys::rename(finished, prepared.destination)
                                   : vfs::rename_no_replace(finished, prepared.destination);
  if (!renamed) {
    return over_system_error("Failed to finalize destination " + text(prepared.destination),
                             renamed.error());
  }
  return base::ok();
}

std::string mismatch_text(const std::string& copy_hash, const std::string& source_hash) {
  return "BLAKE3 verification mismatch after copy (" + copy_hash + " != " + source_hash + ")";
}

}  // namespace varmello::transfer::internal
