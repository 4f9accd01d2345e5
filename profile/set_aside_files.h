#pragma once
// The damaged files a read set aside ("<name>.corrupt-<unix ms>", base/set_aside.h), collected
// for the answer of the route that read them: a user whose file did not read must hear of it,
// not just find defaults in its place. An object answer carries them under the key
// "damaged_files_set_aside" (the copies' paths), a list answer in the header
// "x-damaged-files-set-aside" (the copies' file names, percent-encoded, separated by commas).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::profile {

using SetAsideFiles = std::vector<std::filesystem::path>;

inline constexpr std::string_view kSetAsideField = "damaged_files_set_aside";
inline constexpr std::string_view kSetAsideHeader = "x-damaged-files-set-aside";

// Sets `file` aside for `reason` and adds the copy to `collected` (when given) and to the
// process's notices below. False when the rename failed: the caller must then not write over
// the file.
bool set_aside_damaged(const std::filesystem::path& file, std::string_view reason,
                       SetAsideFiles* collected);

// The copies set aside below `folder` since they were last taken, oldest first, and forgets
// them: each is told once, in the next answer of a route over that folder, also when a
// background writer met the damage. The process keeps at most the newest 256 notices.
SetAsideFiles take_set_aside_notices(const std::filesystem::path& folder);

// `object_text` (a JSON object) with "damaged_files_set_aside": [paths] as its last key; the
// text unchanged when `files` is empty.
std::string with_set_aside_field(std::string object_text, const SetAsideFiles& files);

// The header value: the copies' file names, percent-encoded outside [A-Za-z0-9._-], joined by
// ",". Empty when `files` is empty.
std::string set_aside_header_value(const SetAsideFiles& files);

}  // namespace varmello::profile
