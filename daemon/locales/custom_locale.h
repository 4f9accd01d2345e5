#pragma once
// Custom locale catalogues: interface texts the user adds under a short locale code, one pretty
// JSON file per code ("<code>.json") in the locales directory. The catalogues that ship inside
// the web interface are not kept here.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "profile/workspace_records.h"

namespace varmello::daemon {

// The record is the profile library's, which carries the catalogues in the profile document.
using profile::CustomLocale;

// The body of the write route; the code comes from the path.
struct UpsertLocaleReq {
  std::string name;
  std::map<std::string, std::string> strings;
};
VARMELLO_RECORD(UpsertLocaleReq, JREQ(name), JREQ(strings));

// Trimmed, 2 to 16 ASCII letters, digits, "-" or "_", lower-cased. Fails with "Invalid locale
// code '{}' (expected 2-16 alphanumeric/-/_ chars)" quoting the input as received.
base::Result<std::string> validate_locale_code(std::string_view code);

// Every readable catalogue of the folder, sorted by code (stable); never fails: an unlistable
// folder gives an empty list, an unreadable file is left out.
std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& dir);

// The same scan, for the list route: a missing folder is an empty list, but a folder that exists
// and cannot be listed is an error.
base::Result<std::vector<CustomLocale>> list_saved_locales(const std::filesystem::path& dir);

// Writes (creates or replaces) "<code>.json" through "<code>.json.tmp", creating the folder.
// The caller passes a code that passed validate_locale_code.
base::Result<void> save_custom_locale(const std::filesystem::path& dir, const CustomLocale& locale);

// Removes "<code>.json"; a missing file (or folder) is no error.
base::Result<void> delete_custom_locale(const std::filesystem::path& dir, std::string_view code);

}  // namespace varmello::daemon
