#pragma once
// What the drive cloud routes need of the profile: the account whose profile is active (its
// keys open restored blobs), and the write of the sealed profile document after a backup.

#include <boost/asio/awaitable.hpp>

#include <string>

namespace varmello::auth {
class HttpClient;
}

namespace varmello::daemon {

struct AppState;

// The active profile's account id (the profile service's choice: the signed-in user, else the
// registry's active account); empty when there is none.
boost::asio::awaitable<std::string> active_profile_account(AppState& state);

// Best effort: writes the sealed profile document (with the drives' structure) to the cloud,
// conditional on the etag this machine last saw, so that a newer copy written elsewhere is
// never overwritten. At most profile::kCloudProfileWriteAnswerLimit of the cloud's answer is
// read; a longer one counts as a failed write. Nothing here changes the backup's answer.
boost::asio::awaitable<void> push_profile_after_drive_backup(AppState& state,
                                                             const auth::HttpClient& client,
                                                             std::string access_token);

}  // namespace varmello::daemon
