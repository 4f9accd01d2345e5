#pragma once
// A folder of JSON record files, one file per record ("<name>.json"): the workspaces and the
// custom locale catalogues are kept this way. Each file is written whole to "<name>.json.tmp"
// and renamed over the target, so a reader sees the old or the new record, never a torn one.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::profile {

// Creates the folder with its missing parents (an existing folder is no error).
base::Result<void> create_record_folder(const std::filesystem::path& folder);

// The files of the folder whose extension is exactly "json" (so not "x.JSON" nor a leftover
// "x.json.tmp"), in listing order; entries that cannot be examined are left out. Fails when the
// folder cannot be listed.
base::Result<std::vector<std::filesystem::path>> list_json_record_files(
    const std::filesystem::path& folder);

// The text of every listed file that reads as UTF-8; the others are left out.
base::Result<std::vector<std::string>> read_json_record_files(const std::filesystem::path& folder);

// Creates the folder, then writes `text` to "<name>.json" through "<name>.json.tmp".
base::Result<void> write_json_record_file(const std::filesystem::path& folder,
                                          std::string_view name, std::string_view text);

// "<name>.json" in the folder.
std::filesystem::path json_record_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace varmello::profile
