// POST /api/connect/telegram/probe: checks a bot token (typed, or a saved channel's) with getMe
// and lists the chats its pending updates show, without an offset, so nothing is confirmed to
// Telegram and nothing is stored.

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/telegram_bot_api.h"
#include "connect/telegram_sender.h"
#include "connect/telegram_updates.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/connect/telegram_sync.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"

namespace varmello::daemon {
namespace {

struct TelegramProbeReq {
  std::optional<std::string> channel_id;
  std::optional<std::string> secret_value;
  std::optional<std::string> endpoint_url;
};
VARMELLO_RECORD(TelegramProbeReq, JDEF(channel_id), JDEF(secret_value), JDEF(endpoint_url));

std::string trimmed_probe_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

}  // namespace

http::HandlerResult connect_telegram_probe_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<TelegramProbeReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string fallback = connect_dispatch_context(state).telegram_api_base;
  std::string token = trimmed_probe_text(body->secret_value.value_or(""));
  const std::string endpoint = trimmed_probe_text(body->endpoint_url.value_or(""));
  std::string base = connect::telegram_api_base(endpoint, fallback);
  const std::string channel_id = trimmed_probe_text(body->channel_id.value_or(""));
  if (token.empty() && !channel_id.empty()) {
    if (auto channel = co_await read_connect_channel(state, channel_id)) {
      if (endpoint.empty() && !trimmed_probe_text(channel->endpoint_url).empty()) {
        base = connect::telegram_api_base(channel->endpoint_url, fallback);
      }
      auto secret = co_await connect::resolve_channel_secret_opt(state.vault, *channel);
      if (!secret) co_return http::api_err(400, secret.error());
      if (*secret) token = trimmed_probe_text(**secret);
    }
  }
  if (token.empty()) {
    co_return http::api_err(400,
                            "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.");
  }
  auto bot = co_await connect::telegram_get_me(base, token);
  if (!bot) co_return http::api_err(400, bot.error());
  auto items =
      co_await connect::telegram_get_updates(base, token, std::nullopt, kTelegramUpdatePage);
  const std::uint64_t now = state.vault.now_ms();
  std::vector<connect::TelegramDiscoveredChat> chats;
  if (items) {
    for (const nlohmann::json& item : *items) {
      auto parsed = connect::parse_telegram_update_item(item, now);
      if (parsed && parsed->chat) connect::merge_discovered_chat(chats, *parsed->chat);
    }
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["bot"] = nlohmann::json::parse(base::json::to_json(*bot));
  answer["discovered_chats"] = nlohmann::json::parse(base::json::to_json(chats));
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
