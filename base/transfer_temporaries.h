#pragma once
// The names under which a copy or move job writes a file beside its destination until the copy
// is whole: a small file's temporary copy ".varmello-copy-<32 hex digits>.part", and a large
// file's resumable partial file ".varmello-resume-<key>.part" with its sidecar
// "<...>.part.meta". Each is renamed over the destination once complete (the sidecar removed),
// but a paused, failed or killed job leaves them until it runs again or is cancelled. Here so
// that what reads a folder for the user's files (folder synchronisation) can pass them over.

#include <string_view>

namespace varmello::base {

inline constexpr std::string_view kTransferCopyFilePrefix = ".varmello-copy-";
inline constexpr std::string_view kTransferResumeFilePrefix = ".varmello-resume-";

// Whether the file name `name` (one component, no "/") is one of those above.
inline bool is_transfer_temporary_name(std::string_view name) {
  if (name.starts_with(kTransferCopyFilePrefix)) return name.ends_with(".part");
  if (!name.starts_with(kTransferResumeFilePrefix)) return false;
  return name.ends_with(".part") || name.ends_with(".part.meta");
}

}  // namespace varmello::base
