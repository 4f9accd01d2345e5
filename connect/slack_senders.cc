#include "connect/slack_senders.h"

#include "base/json_bounded_parse.h"
#include "connect/sender_support.h"

namespace varmello::connect {

std::string slack_message_text(std::string_view subject, std::string_view body) {
  const std::string title = trimmed(subject);
  if (title.empty()) return trimmed(body);
  return "*" + title + "*\n" + trimmed(body);
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_slack_webhook(
    SenderInput input, nlohmann::json& metadata) {
  const std::string url = trimmed(input.channel.endpoint_url);
  if (!is_http_url(url)) co_return base::Error::invalid("Add meg a Slack Incoming Webhook URL-t.");
  const nlohmann::json payload = {{"text", slack_message_text(input.subject, input.body)}};
  auth::HttpRequest request{
      .method = "POST",
      .url = url,
      .headers = {{"Content-Type", "application/json"}},
      .body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      .service = "draevolinth_slack_webhook"};
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io("Slack Webhook HTTP " + std::to_string(answer->status) + " hiba.");
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = "Slack Webhook", .delivered = true};
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_slack_bot_message(
    SenderInput input, nlohmann::json& metadata) {
  const std::string token = input.secret ? trimmed(*input.secret) : std::string();
  if (token.empty()) co_return base::Error::invalid("Hiányzik a Slack Bot OAuth Token (xoxb-...).");
  const std::string channel = cfg_str(input.config, "slack_channel");
  if (channel.empty()) {
    co_return base::Error::invalid("Add meg a Slack csatorna azonosítóját (#csatorna vagy C...).");
  }
  const std::string url = input.context.addresses.slack_api_base + "/api/chat.postMessage";
  const nlohmann::json payload = {{"channel", channel},
                                  {"text", slack_message_text(input.subject, input.body)}};
  auth::HttpRequest request = bearer_json_post(url, "draevolinth_slack", token, payload);
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  const nlohmann::json reply = base::json::parse_bounded_tree(answer->body);
  const bool ok = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
                  reply["ok"].get<bool>();
  if (!ok) {
    std::string code = "Slack hiba";
    if (reply.is_object() && reply.contains("error") && reply["error"].is_string()) {
      code = provider_words(reply["error"].get<std::string>(), input.secret);
    }
    co_return base::Error::io("Slack API hiba: " + code);
  }
  std::string ts;
  if (reply.contains("ts") && reply["ts"].is_string()) ts = reply["ts"].get<std::string>();
  metadata["slack_ts"] = ts;
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{
      .provider_message_id = ts, .target_label = channel, .delivered = true};
}

}  // namespace varmello::connect
