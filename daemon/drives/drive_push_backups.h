#pragma once
// The drive backups that a cloud profile push triggers: after the profile document reached the
// cloud, every online drive that the user put in a backup mode (as a whole or by one of its
// file rules) has its files backed up, one drive after another. A failed backup is logged and
// never changes the push's answer.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "vault/drives/drive_records.h"

namespace varmello::auth {
class HttpClient;
}

namespace varmello::daemon {

struct AppState;

// Online, and its drive mode is "backup" or "backup_3x" or, failing that, one of its file rules
// is exactly one of those.
bool drive_backs_up_with_profile_push(const vault::DriveSummaryDto& drive);

boost::asio::awaitable<void> back_up_drives_after_profile_push(AppState& state,
                                                               const auth::HttpClient& client,
                                                               std::string access_token);

}  // namespace varmello::daemon
