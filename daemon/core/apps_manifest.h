#pragma once
// GET "/api/apps/manifest": the fixed catalogue of the modules built into the program.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

struct QuendrialAppManifest {
  std::string id;
  std::string name;
  std::string kind;
  std::string tier;
  std::string version;
  std::string entry;
  std::vector<std::string> permissions;
  std::string status;
};
VARMELLO_RECORD(QuendrialAppManifest, JREQ(id), JREQ(name), JREQ(kind), JREQ(tier), JREQ(version),
                JREQ(entry), JREQ(permissions), JREQ(status));

// The 16 rows in answer order, built afresh.
std::vector<QuendrialAppManifest> built_in_apps();

http::HandlerResult apps_manifest_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
