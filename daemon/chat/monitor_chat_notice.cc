#include "daemon/chat/monitor_chat_notice.h"

#include "base/json.h"
#include "daemon/chat/chat_events.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

class ChatMonitorOutlets final : public MonitorAlertOutlets {
 public:
  boost::asio::awaitable<void> post_chat_notice(AppState& state,
                                                MonitorAlertChatNotice notice) override {
    auto task = [vault = state.vault.clone(), notice = std::move(notice)]() mutable
        -> base::Result<std::pair<vault::TalkMessageDto, std::string>> {
      auto channels = TRY(vault::list_talk_channels(vault));
      if (channels.empty()) return base::Error::not_found("No chat room for the notice");
      const vault::TalkChannelDto* room = &channels.front();
      for (const auto& channel : channels) {
        if (channel.id == vault::kGeneralChannelId) room = &channel;
      }
      vault::CreateTalkMessageReq request;
      request.sender = "Kelvastrope";
      request.kind = "system";
      request.body = std::move(notice.body);
      request.lang = "hu";
      request.sender_type = "system";
      request.sender_verified = true;
      request.sender_device_name = std::move(notice.sender_device_name);
      request.sender_device_os = std::move(notice.sender_device_os);
      auto message = TRY(vault::add_talk_message(vault, room->id, std::move(request)));
      return std::pair(std::move(message), room->name);
    };
    auto posted = co_await blocking_task(std::move(task));
    if (!posted || !*posted) co_return;  // the audit entry stands for a notice that failed
    emit_local_talk_event(state, "talk_message", base::json::to_json((*posted)->first), false,
                          (*posted)->second);
  }

  boost::asio::awaitable<void> dispatch_to_channels(AppState&, std::vector<std::string>,
                                                    std::string,
                                                    monitor::MonitorAlertEventDto) override {
    co_return;
  }
};

}  // namespace

std::shared_ptr<MonitorAlertOutlets> chat_monitor_alert_outlets() {
  return std::make_shared<ChatMonitorOutlets>();
}

}  // namespace varmello::daemon
