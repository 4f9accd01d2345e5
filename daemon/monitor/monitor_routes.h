#pragma once
// The system monitor's routes: snapshot, processes and termination, application icons, alert
// rules, speed test, security sensors, and the telemetry preferences with their preview.

namespace varmello::daemon {

class RouteTable;

void mount_monitor_routes(RouteTable& table);

}  // namespace varmello::daemon
