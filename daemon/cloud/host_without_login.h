#pragma once
// A connection's host with the "name:password@" a user may have written into it left out, for the
// reachability probe and the mount marker: the store's own rule (vault::split_host_login), which
// already keeps no login in the hosts it saves and answers.

#include <string>

namespace varmello::daemon {

// `host` without the part of its authority up to the last "@" (the authority ends at the first
// "/", "\", "?" or "#" after the "://", or after the start when there is no scheme). Unchanged
// when it holds no "@" there.
std::string host_without_login(std::string host);

}  // namespace varmello::daemon
