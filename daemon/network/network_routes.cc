#include "daemon/network/network_routes.h"

#include "daemon/core/route_table.h"
#include "daemon/network/network_handlers.h"

namespace varmello::daemon {

void mount_network_routes(RouteTable& table) {
  table.get("network_egress_audit", "/api/network/egress-audit", network_egress_audit_handler)
      .get("network_sovereignty_get", "/api/network/sovereignty", network_sovereignty_get_handler)
      .put("network_sovereignty_put", "/api/network/sovereignty", network_sovereignty_put_handler)
      .get("network_compliance_report", "/api/network/compliance-report",
           network_compliance_report_handler)
      .get("network_proxy_registry", "/api/network/proxy/registry", network_proxy_registry_handler)
      .post("skarvel_probe", "/api/skarvel/probe", skarvel_probe_handler);
}

}  // namespace varmello::daemon
