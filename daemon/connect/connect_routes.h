/*
 * Declares the mounting of the connector routes; a reference needs RouteTable forward-declared
 * only.
 */
#pragma once

namespace varmello::daemon {

class RouteTable;

void mount_connect_routes(RouteTable& table);

}  // namespace varmello::daemon
