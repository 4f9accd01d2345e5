#pragma once
// Where raised monitor alerts are reported besides the audit log: the chat module's notice and
// the connector channels. The chat and connector modules fill this slot when the service is
// assembled; until then the fan-out writes only the audit entries. Tests install a capturing
// outlet.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "monitor/records.h"

namespace varmello::daemon {

struct AppState;

// The chat notice of one alert ("[Kelvastrope · host] message", sender "Kelvastrope", kind and
// sender type "system", language "hu", verified), for the room "chn_general" or the first room.
struct MonitorAlertChatNotice {
  std::string body;
  std::string sender_device_name;
  std::string sender_device_os;
};

class MonitorAlertOutlets {
 public:
  virtual ~MonitorAlertOutlets() = default;
  virtual boost::asio::awaitable<void> post_chat_notice(AppState& state,
                                                        MonitorAlertChatNotice notice) = 0;
  // Sends the alert through each enabled channel of `channel_ids` and records each message.
  virtual boost::asio::awaitable<void> dispatch_to_channels(
      AppState& state, std::vector<std::string> channel_ids, std::string host_name,
      monitor::MonitorAlertEventDto alert) = 0;
};

// The process's outlets; null: none (audit only).
void set_monitor_alert_outlets(std::shared_ptr<MonitorAlertOutlets> outlets);
std::shared_ptr<MonitorAlertOutlets> monitor_alert_outlets();

}  // namespace varmello::daemon
