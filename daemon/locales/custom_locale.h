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
#include "profile/workspace_files.h"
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

// The locales directory: the one implementation is the profile library's
// (profile/workspace_files.h), which the profile's assembly and import use too.
using profile::delete_custom_locale;
using profile::list_saved_locales;
using profile::load_saved_locales;
using profile::save_custom_locale;
using profile::validate_locale_code;

}  // namespace varmello::daemon
