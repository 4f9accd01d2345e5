#pragma once
// A folder of JSON record files, one file per record ("<name>.json"): the workspaces and the
// custom locale catalogues are kept this way. Each file is written whole to "<name>.json.tmp"
// and renamed over the target, so a reader sees the old or the new record, never a torn one.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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

// Hands the text of every listed file to `take`. A file that is not UTF-8, or whose text `take`
// refuses (its error says why), is damaged: it is set aside as "<name>.corrupt-<unix ms>" and
// added to `set_aside`, so that it neither drops out of the list unnoticed nor is replaced by
// the next save. A file that cannot be read is left out with a warning.
base::Result<void> read_json_record_files(
    const std::filesystem::path& folder,
    const std::function<base::Result<void>(std::string_view text)>& take, SetAsideFiles* set_aside);

// Creates the folder, then writes `text` to "<name>.json" through "<name>.json.tmp". The file it
// replaces is judged first by the rule of the reader above: one that cannot be read is an error
// and is left as it is; one that is not UTF-8 or whose text `take` refuses is set aside (and
// reported like a damaged file the reader met), so that the save does not destroy it.
base::Result<void> write_json_record_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view text,
    const std::function<base::Result<void>(std::string_view text)>& take);

// "<name>.json" in the folder.
std::filesystem::path json_record_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace varmello::profile
