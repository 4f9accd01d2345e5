/*
 * Routes one message to the sender that matches the channel's provider and mode, and decides when
 * the caller's metadata may change. Config, secret and HTTP client are prepared first, so a vault
 * failure ends the send before any sender runs. Telegram then takes its own path, Teams returns
 * entries that are merged here, and the other senders write into a copy that replaces the metadata
 * on success. A failed send therefore leaves the metadata as it was.
 */
#include "connect/dispatcher.h"

#include "auth/http_client.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/email_senders.h"
#include "connect/phone_senders.h"
#include "connect/sender_support.h"
#include "connect/slack_senders.h"
#include "connect/teams_sender.h"
#include "connect/telegram_bot_api.h"
#include "connect/telegram_sender.h"
#include "connect/webhook_senders.h"

namespace varmello::connect {
namespace {

// The chat comes from the metadata, else from the message replied to; with neither, `chat_id`
// stays unset and the choice is left to `send_telegram_text`. The arguments are references used
// across a suspension, so the caller must keep them alive until the result is there.
boost::asio::awaitable<base::Result<OutboundDispatchResult>> telegram_branch(
    const DispatchContext& context, const vault::ConnectChannelDto& channel,
    const std::string& subject, const std::string& body,
    const std::optional<vault::ConnectMessageDto>& replied_to, nlohmann::json& metadata) {
  std::optional<std::string> chat_id;
  // A blank or non-string "chat_id" counts as not given, so the fallbacks below still apply.
  if (std::string chat = cfg_str(metadata, "chat_id"); !chat.empty()) chat_id = chat;
  std::optional<std::int64_t> reply_to = json_int64(metadata, "reply_to_telegram_message_id");
  if (replied_to) {
    const ConfigMap earlier = parse_config_map(replied_to->metadata_json);
    auto earlier_chat = earlier.find("chat_id");
    if (!chat_id && earlier_chat != earlier.end() && earlier_chat->is_string()) {
      chat_id = earlier_chat->get<std::string>();
    }
    // An explicit reply id wins. Otherwise the id this function stored after the earlier send is
    // used, which threads the new message under that one.
    if (!reply_to) reply_to = json_int64(earlier, "telegram_message_id");
  }
  const std::string trimmed_subject(base::trim_white_space(subject));
  const std::string trimmed_body(base::trim_white_space(body));
  // Subject "Alert" and body "Disk full" give "<b>Alert</b>\nDisk full"; without a subject the
  // body goes alone.
  std::string text =
      trimmed_subject.empty() ? trimmed_body : "<b>" + trimmed_subject + "</b>\n" + trimmed_body;
  auto sent = co_await send_telegram_text(context, channel, std::move(text), chat_id, reply_to);
  if (!sent) co_return std::move(sent).error();
  metadata["telegram_message_id"] = sent->message_id;
  // Records the chat really used, even when it was a default, so that a later reply can find it in
  // the metadata.
  metadata["chat_id"] = sent->chat_id;
  metadata["chat_title"] = sent->chat_title;
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.provider_message_id = std::to_string(sent->message_id),
                                   .target_label = sent->chat_title,
                                   .delivered = true};
}

}  // namespace

// Strings and `replied_to` are taken by value and live in the coroutine frame, which keeps the
// references handed to `telegram_branch` valid. `context`, `channel` and `metadata` must outlive
// the awaited call.
boost::asio::awaitable<base::Result<OutboundDispatchResult>> dispatch_connect_outbound(
    const DispatchContext& context, const vault::ConnectChannelDto& channel, std::string subject,
    std::string body, std::optional<vault::ConnectMessageDto> replied_to,
    nlohmann::json& metadata) {
  const ConfigMap config = parse_config_map(channel.config_json);
  auto secret = co_await resolve_channel_secret_opt(context.vault, channel);
  if (!secret) co_return std::move(secret).error();
  const auth::HttpClient client = co_await build_dispatch_client();
  const std::string& provider = channel.provider;
  if (provider == "telegram") {
    co_return co_await telegram_branch(context, channel, subject, body, replied_to, metadata);
  }
  // A sender changes `metadata` only once its send succeeded.
  nlohmann::json delivered = metadata;
  // `*secret` is itself an optional: a channel without a vault key reaches its sender with no
  // secret, and the sender decides whether that is an error.
  SenderInput input{channel, subject, body, config, *secret, client, context};
  const std::string& mode = channel.auth_mode;
  base::Result<OutboundDispatchResult> outcome =
      OutboundDispatchResult{.target_label = channel.name, .delivered = false};
  if (provider == "teams") {
    auto teams = co_await send_teams_message(input);
    if (!teams) co_return std::move(teams).error();
    // Merges key by key: equal keys are overwritten, the caller's others stay.
    for (const auto& [key, value] : teams->entries.items()) metadata[key] = value;
    co_return OutboundDispatchResult{.provider_message_id = teams->message_id,
                                     .target_label = teams->target_label,
                                     .provider_response = teams->entries,
                                     .delivered = true};
  }
  // Specific modes must be tested before the provider's general branch, or that branch would
  // swallow them. Email has no general branch, so an unknown email mode ends in the last `else`.
  if (provider == "slack" && mode == "bot_token") {
    outcome = co_await send_slack_bot_message(input, delivered);
  } else if (provider == "slack") {
    outcome = co_await send_slack_webhook(input, delivered);
  } else if (provider == "email" && mode == "resend_api") {
    outcome = co_await send_email_api(input, delivered);
  } else if (provider == "email" && mode == "mailgun_api") {
    outcome = co_await send_mailgun(input, delivered);
  } else if (provider == "sms" && mode == "twilio") {
    outcome = co_await send_twilio_sms(input, delivered);
  } else if (provider == "sms") {
    outcome = co_await send_sms_gateway(input, delivered);
  } else if (provider == "whatsapp" && (mode == "api_key" || mode == "meta_cloud")) {
    outcome = co_await send_whatsapp_cloud(input, delivered);
  } else if (provider == "whatsapp") {
    outcome = co_await send_whatsapp_gateway(input, delivered);
  } else if (provider == "webhook" || provider == "api") {
    outcome = co_await send_http_webhook(input, delivered);
  } else if (provider == "mobile_push") {
    outcome = co_await send_mobile_push(input, delivered);
  } else {
    co_return outcome;  // no sender serves this provider: not an error, nothing delivered
  }
  // Tests for success, not for delivery: the mobile peer route succeeds undelivered, and its
  // waiting state must still reach the caller.
  if (outcome) metadata = std::move(delivered);
  co_return outcome;
}

}  // namespace varmello::connect
