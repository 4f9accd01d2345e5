#pragma once
// The one open of every reader that hands a file to someone other than the user at the page (a
// LAN bridge session, a share link's visitor, a mail's recipient, the knowledge base and the
// agents it answers). The caller judges a path (canonical: it passes through no link); the file is
// then opened once, beneath the folder it was judged in and without following any symbolic link,
// the open descriptor itself is judged (a regular file, not one of the service's own files or
// folders by where it lies or by its identity, not another name of one of their files), and only
// that descriptor is read. A file or a folder on its way swapped for a link between the judgement
// and the open is refused, never followed; a hard link made elsewhere to one of the service's
// files is refused whatever its name.
//
//   auto file = base::open_guarded_file(location, relative, walls);
//   if (!file) return refusal(file.error());      // its kind says which refusal it is
//   read from file->fd, sized by file->info.st_size

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

#include "base/result.h"
#include "base/syscall.h"
#include "base/walled_folders.h"

namespace varmello::base {

// Opens `relative` beneath the folder open as `folder_fd` (O_PATH is enough), following no
// symbolic link and never leaving the folder: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS,
// or where the kernel lacks it (ENOSYS, also from a system-call filter) a walk of one component at
// a time, each opened with O_NOFOLLOW, ".." and absolute paths refused. O_NOFOLLOW and O_CLOEXEC
// are added to `flags`; an empty `relative` or "." opens the folder itself. With O_PATH a link at
// the last component is opened as the link (its fstat shows S_IFLNK), as the kernel does. A link
// met on the way fails with ELOOP, a way out of the folder with EXDEV (is_link_refusal tells
// them); errors name `shown`.
Result<UniqueFd> open_beneath(int folder_fd, const std::filesystem::path& relative, int flags,
                              const std::filesystem::path& shown, mode_t mode = 0);

// Whether `error` is open_beneath's refusal of a symbolic link or of a way out of the folder.
bool is_link_refusal(const Error& error);

// A regular file opened for reading and judged.
struct GuardedFile {
  UniqueFd fd;
  struct stat info {};  // the descriptor's own fstat
};

// Opens for reading the regular file `relative` beneath `folder`, an absolute path the caller
// judged (the folder itself is opened from "/" without following links either, so it too must
// pass through none: give canonical paths). The entry is judged through a descriptor that only
// names it before it is opened for reading (opening a device can act), opened non-blocking and
// without taking a terminal, and handed out only when it is still the file that was judged.
// Refused:
//  - kind conflict: a symbolic link at the name or on the way (the file or a folder was swapped
//    since it was judged), a way out of the folder, or another file put in its place meanwhile;
//    the message is kLinkOnTheWayText followed by the path.
//  - kind permission: the file lies in one of `walls` (where the kernel says the descriptor lies,
//    or by its identity), or it is another name (a hard link) of a file inside one;
//    kServiceFileText followed by the path.
//  - kind invalid_input: a folder ("Cannot read directory as raw file: PATH"), anything else
//    that is not a regular file ("Not a regular file: PATH"), a folder that is not an absolute
//    path ("Not an absolute path: PATH").
//  - otherwise the system's error naming the path (not_found for a missing file).
// Blocking.
Result<GuardedFile> open_guarded_file(const std::filesystem::path& folder,
                                      const std::filesystem::path& relative,
                                      const WalledFolders& walls);
// The same for a canonical absolute path, judged as a whole: opened beneath "/".
Result<GuardedFile> open_guarded_file(const std::filesystem::path& canonical_path,
                                      const WalledFolders& walls);

// The messages of the two refusals, each followed by the path and the English twin.
inline constexpr std::string_view kLinkOnTheWayText =
    "A fájl helyén vagy útján szimbolikus link áll (a fájl a vizsgálata óta megváltozott), nem "
    "nyitható meg: ";
inline constexpr std::string_view kLinkOnTheWayEnglish =
    " (A symbolic link stands at the file or on its way: it changed since it was checked, and the "
    "link is not followed.)";
inline constexpr std::string_view kServiceFileText =
    "A fájl a szolgáltatás saját fájlja (beállítások, kulcsok, adatok) vagy annak egy másik neve, "
    "nem adható ki: ";
inline constexpr std::string_view kServiceFileEnglish =
    " (The file is one of the service's own configuration or data files, or another name of one, "
    "and is not handed out.)";

}  // namespace varmello::base
