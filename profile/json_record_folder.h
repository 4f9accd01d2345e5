#pragma once
// A folder of JSON record files, one file per record ("<name>.json"): the workspaces and the
// custom locale catalogues are kept this way. Each file is written whole to "<name>.json.tmp"
// and renamed over the target, so a reader sees the old or the new record, never a torn one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "profile/set_aside_files.h"

namespace varmello::profile {

// Creates the folder with its missing parents (an existing folder is no error).
base::Result<void> create_record_folder(const std::filesystem::path& folder);

// The files of the folder whose extension is exactly "json" (so not "x.JSON" nor a leftover
// "x.json.tmp"), in listing order; entries that cannot be examined are left out. Fails when the
// folder cannot be listed.
base::Result<std::vector<std::filesystem::path>> list_json_record_files(
    const std::filesystem::path& folder);

// A record file a read left out, and why: one file per record, so a file that does not read
// costs only its own record. It stays where it is, untouched, and each read reports it again
// until it reads or is removed.
struct SkippedRecordFile {
  std::filesystem::path file;
  std::string reason;

  friend bool operator==(const SkippedRecordFile&, const SkippedRecordFile&) = default;
};
using SkippedRecordFiles = std::vector<SkippedRecordFile>;

// The answer of a list over such a folder names the files it skipped in this header: their file
// names, percent-encoded outside [A-Za-z0-9._-], joined by ",".
inline constexpr std::string_view kSkippedFilesHeader = "x-damaged-files-skipped";
std::string skipped_files_header_value(const SkippedRecordFiles& skipped);

// Hands the text of every listed file to `take`. A file that cannot be read, is not UTF-8, or
// whose text `take` refuses (its error says why) is left out with a warning and added to
// `skipped`; it is neither renamed nor written.
base::Result<void> read_json_record_files(
    const std::filesystem::path& folder,
    const std::function<base::Result<void>(std::string_view text)>& take,
    SkippedRecordFiles* skipped);

// The files the last read of each folder of this process left out, for the page's lasting notice
// (/api/health): folders whose last read skipped nothing are not listed.
std::vector<std::pair<std::filesystem::path, SkippedRecordFiles>> skipped_record_files_now();

// Creates the folder, then writes `text` (the record's pretty JSON) to "<name>.json" through
// "<name>.json.tmp". The file it replaces is judged first by the rule of the reader above: one
// that cannot be read is an error and is left as it is; one that is not UTF-8 or whose text
// `take` refuses is set aside as "<name>.json.corrupt-<unix ms>" (and reported by the next
// answer over the folder, profile/set_aside_files.h), so that the save does not destroy it; the
// members of a sound one whose keys are not `known_keys` (another version's) are written back.
base::Result<void> write_json_record_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view text,
    const std::function<base::Result<void>(std::string_view text)>& take,
    const std::vector<std::string_view>& known_keys);

// "<name>.json" in the folder.
std::filesystem::path json_record_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace varmello::profile
