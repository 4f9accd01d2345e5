#pragma once
// The host's table of share sessions, as pure steps over the table and a given time, so that
// the ten-minute expiry follows whatever clock the caller reads.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/remote/share_sessions.h"

namespace varmello::daemon {

using ShareTable = std::map<std::string, RemoteShareSessionDto>;

// Drops expired sessions, then stores `session` under its code.
void insert_share_session(ShareTable& table, RemoteShareSessionDto session, std::uint64_t now);
// Drops expired sessions.
void drop_expired_shares(ShareTable& table, std::uint64_t now);

enum class LocalJoin { not_found, expired, joined };
// A join on the host itself (its own user): the session's viewer is named ("Helyi / Saját
// néző" when blank) and a "waiting" session becomes "active". Another machine's join is
// admitted by the peer node only after the host approved.
LocalJoin join_local_share(ShareTable& table, const std::string& code,
                           const std::string& viewer_name, std::uint64_t now,
                           RemoteShareSessionDto* joined);

}  // namespace varmello::daemon
