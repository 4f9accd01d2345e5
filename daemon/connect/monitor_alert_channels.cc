#include "daemon/connect/monitor_alert_channels.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "base/text.h"
#include "connect/dispatcher.h"
#include "connect/outbound_markup.h"
#include "connect/telegram_markup.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"

namespace varmello::daemon {
namespace {

nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

class ConnectMonitorOutlets final : public MonitorAlertOutlets {
 public:
  explicit ConnectMonitorOutlets(std::shared_ptr<MonitorAlertOutlets> chat)
      : chat_(std::move(chat)) {}

  boost::asio::awaitable<void> post_chat_notice(AppState& state,
                                                MonitorAlertChatNotice notice) override {
    if (chat_) co_await chat_->post_chat_notice(state, std::move(notice));
  }

  boost::asio::awaitable<void> dispatch_to_channels(AppState& state,
                                                    std::vector<std::string> channel_ids,
                                                    std::string host_name,
                                                    monitor::MonitorAlertEventDto alert) override {
    co_await dispatch_monitor_alert_to_channels(state, std::move(channel_ids), std::move(host_name),
                                                std::move(alert));
  }

 private:
  std::shared_ptr<MonitorAlertOutlets> chat_;
};

}  // namespace

boost::asio::awaitable<void> dispatch_monitor_alert_to_channels(
    AppState& state, std::vector<std::string> channel_ids, std::string host_name,
    monitor::MonitorAlertEventDto alert) {
  if (channel_ids.empty()) co_return;
  auto lookup = [vault = state.vault.clone(), ids = channel_ids]() mutable {
    std::vector<vault::ConnectChannelDto> channels;
    for (const std::string& id : ids) {
      auto found = vault::get_connect_channel(vault, id);
      if (found && *found && (*found)->enabled) channels.push_back(**found);
    }
    return channels;
  };
  auto looked_up = co_await blocking_task(std::move(lookup));
  if (!looked_up) co_return;
  const std::string severity = base::ascii_uppercase(alert.severity);
  const std::string subject = "Kelvastrope (" + host_name + ") [" + severity + "] " + alert.metric;
  connect::DispatchContext context = connect_dispatch_context(state);
  for (const vault::ConnectChannelDto& channel : *looked_up) {
    nlohmann::json metadata = {{"metric", alert.metric},
                               {"current_value", finite_or_null(alert.current_value)},
                               {"threshold_value", finite_or_null(alert.threshold_value)}};
    // The alert quotes names the service does not choose (a peer's device name, a process
    // name): a channel that reads its body as markup gets them as text.
    const std::string markup = connect::channel_body_markup(channel);
    auto sent = co_await connect::dispatch_connect_outbound(
        context, channel, connect::escape_telegram_text(markup, subject),
        connect::escape_telegram_text(markup, alert.message), std::nullopt, metadata);
    std::string status;
    if (!sent) {
      metadata["delivered"] = false;
      metadata["error"] = sent.error().to_string();
      status = "failed";
    } else {
      status = sent->delivered ? "sent" : "received";
    }
    vault::CreateConnectMessageReq record{
        .direction = "system_alert",
        .sender_kind = "system",
        .sender_label = "Kelvastrope \u00b7 " + host_name,
        .subject = "[" + severity + "] " + alert.metric,
        .body = alert.message,
        .status = status,
        .metadata_json = metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    auto store = [vault = state.vault.clone(), id = channel.id,
                  record = std::move(record)]() mutable {
      return vault::create_connect_message(vault, id, record).has_value();
    };
    co_await blocking_task(std::move(store));  // a record that cannot be stored is let go
  }
}

std::shared_ptr<MonitorAlertOutlets> connect_monitor_alert_outlets(
    std::shared_ptr<MonitorAlertOutlets> chat) {
  return std::make_shared<ConnectMonitorOutlets>(std::move(chat));
}

}  // namespace varmello::daemon
