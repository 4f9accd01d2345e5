#pragma once
// The chat module's outlet for monitor alerts: the notice goes into "chn_general" (or the first
// room) as a system message. Connector channels are not part of the chat module; this outlet
// sends through none.

#include <memory>

#include "daemon/monitor/alert_outlets.h"

namespace varmello::daemon {

std::shared_ptr<MonitorAlertOutlets> chat_monitor_alert_outlets();

}  // namespace varmello::daemon
