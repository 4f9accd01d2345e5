#pragma once
// Who listens on a local TCP port: the bridge hands its UI token and the sync key only to a
// listener that belongs to this process's own user, since any local program could otherwise
// bind the well-known port first and collect them.

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::sync {

// The user ids of the sockets listening on `port` (any address, IPv4 and IPv6), read from the
// kernel's socket tables in /proc/net.
base::Result<std::vector<uid_t>> listener_owners(std::uint16_t port);

// The owners from one table's text (the format of /proc/net/tcp and /proc/net/tcp6).
std::vector<uid_t> listener_owners_in_table(std::string_view table, std::uint16_t port);

// Succeeds when something listens on `port` and every listener there belongs to `owner`;
// otherwise a permission error naming the port.
base::Result<void> check_listener_owner(std::uint16_t port, uid_t owner);

}  // namespace varmello::sync
