#include "daemon/files/files_routes.h"

#include "daemon/core/route_table.h"
#include "daemon/files/files_handlers.h"

namespace varmello::daemon {

void mount_files_routes(RouteTable& table) { (void)table; }

}  // namespace varmello::daemon
