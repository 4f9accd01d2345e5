#pragma once
// GET "/api/remote/devices": this machine, the machines the peer node discovered (marked when
// they belong to another account), the sync peers not discovered as remote machines, and the
// saved remote hosts, with this machine's displays and permissions.

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}

http::HandlerResult remote_devices_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
