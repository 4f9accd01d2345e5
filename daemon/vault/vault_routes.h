#pragma once
// The vault's routes under "/api/vault/": lock state, audit chain, secrets, login settings and
// the cloud sync key, sealed containers and PII redaction.

namespace varmello::daemon {

class RouteTable;

void mount_vault_routes(RouteTable& table);

}  // namespace varmello::daemon
