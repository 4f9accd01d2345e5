#pragma once
// The check of a submitted network sovereignty profile: every endpoint must be encrypted unless it
// points into the private network, the relay address is one the peer endpoints can read (a TURN
// URI or an http(s) URL of the relay host), STUN/TURN addresses carry their schemes, the DNS
// origin is a plain name.

#include <string>

#include "base/result.h"
#include "sync/config/sovereignty.h"

namespace varmello::daemon {

// The first failing check's message ("relay_url must use an encrypted https:// scheme", ...);
// the route answers it with status 400.
base::Result<void> validate_sovereignty_profile(const sync::NetworkSovereigntyProfile& profile);

}  // namespace varmello::daemon
