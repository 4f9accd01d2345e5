/*
 * Strips a written-in login from a host by delegating to the vault's splitter.
 */
#include "daemon/cloud/host_without_login.h"

#include "vault/cloud_connections/host_login.h"

namespace varmello::daemon {

std::string host_without_login(std::string host) { return vault::split_host_login(host).host; }

}  // namespace varmello::daemon
