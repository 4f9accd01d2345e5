#include "daemon/connect/telegram_sync.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/telegram_sender.h"
#include "connect/telegram_updates.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/connect/inbound_hook.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"

namespace varmello::daemon {
namespace {

using connect::TelegramDiscoveredChat;

std::vector<TelegramDiscoveredChat> read_chats(const connect::ConfigMap& config) {
  auto found = config.find("discovered_chats");
  if (found == config.end() || !found->is_array()) return {};
  auto parsed = base::json::from_json<std::vector<TelegramDiscoveredChat>>(found->dump());
  return parsed ? std::move(*parsed) : std::vector<TelegramDiscoveredChat>();
}

struct RunOutcome {
  std::int64_t last_update_id = 0;
  connect::TelegramBotInfo bot;
  std::vector<TelegramDiscoveredChat> chats;
};

// The configuration as stored now with this run's keys laid over it.
std::string merged_config(std::string_view stored_json, const RunOutcome& run,
                          std::vector<TelegramDiscoveredChat>& chats_out) {
  connect::ConfigMap config = connect::parse_config_map(stored_json);
  config["bot_id"] = run.bot.id;
  if (!run.bot.first_name.empty()) config["bot_name"] = run.bot.first_name;
  if (!run.bot.username.empty()) {
    config["bot_username"] =
        run.bot.username.starts_with('@') ? run.bot.username : "@" + run.bot.username;
  }
  config["last_update_id"] =
      std::max(run.last_update_id, connect::json_int64(config, "last_update_id").value_or(0));
  std::vector<TelegramDiscoveredChat> chats = read_chats(config);
  for (auto it = run.chats.rbegin(); it != run.chats.rend(); ++it) {
    connect::merge_discovered_chat(chats, *it);
  }
  config["discovered_chats"] = nlohmann::json::parse(base::json::to_json(chats));
  if (connect::cfg_str(config, "default_chat_id").empty() && !chats.empty()) {
    config["default_chat_id"] = chats.front().chat_id;
  }
  chats_out = std::move(chats);
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Stored {
  std::optional<vault::ConnectChannelDto> channel;
  std::vector<TelegramImportedMessage> messages;
  std::vector<TelegramDiscoveredChat> chats;
};

// Whether a message of the channel carries this update id in its metadata. The member ends at
// its digits (a comma or the closing brace follows), so update 12 is not mistaken for an import
// of update 123: Telegram numbers updates afresh after a quiet week, and a reset position asks
// for old ids again.
base::Result<bool> update_seen_before(vault::VaultManager& vault, const std::string& channel_id,
                                      const std::string& update_id) {
  const std::string member = "\"telegram_update_id\":" + update_id;
  for (const char* end : {",", "}"}) {
    if (TRY(vault::has_connect_message_metadata_token(vault, channel_id, member + end))) {
      return true;
    }
  }
  return false;
}

base::Result<Stored> store_run(vault::VaultManager& vault, const std::string& channel_id,
                               const std::vector<connect::ParsedTelegramUpdate>& updates,
                               const RunOutcome& run) {
  Stored stored;
  for (const connect::ParsedTelegramUpdate& update : updates) {
    if (!update.inbound) continue;
    const std::string id = std::to_string(update.update_id);
    if (TRY(update_seen_before(vault, channel_id, id))) continue;
    const connect::ParsedTelegramInbound& in = *update.inbound;
    vault::CreateConnectMessageReq request{
        .direction = "inbound",
        .sender_kind = "external",
        .sender_label = in.sender_label,
        .subject = in.chat_title,
        .body = in.body,
        .status = "received",
        .metadata_json = connect::telegram_inbound_metadata(update)};
    auto imported =
        TRY(vault::import_connect_message_once(vault, channel_id, "telegram:" + id, request));
    if (!imported) continue;  // another run stored it first
    stored.messages.push_back({.message = std::move(*imported),
                               .chat_id = in.chat_id,
                               .sender_label = in.sender_label,
                               .command = in.command,
                               .command_args = in.command_args,
                               .telegram_message_id = std::to_string(in.message_id)});
  }
  // Laid over the configuration as the store holds it at the write, in the same transaction:
  // a save of the channel's settings made meanwhile stays, and of two runs the update
  // position and the chat list only grow.
  auto laid_over = [&run, &stored](std::string_view current) {
    return merged_config(current, run, stored.chats);
  };
  stored.channel = TRY(vault::update_connect_channel_runtime(vault, channel_id, laid_over,
                                                             std::string("connected")));
  return stored;
}

}  // namespace

boost::asio::awaitable<base::Result<TelegramSyncSummary>> sync_telegram_channel_internal(
    AppState& state, vault::ConnectChannelDto channel, bool trigger_automations) {
  auto secret = co_await connect::resolve_channel_secret_opt(state.vault, channel);
  if (!secret) co_return std::move(secret).error();
  if (!*secret || base::trim_white_space(**secret).empty()) {
    co_return base::Error::invalid("Hiányzik a Telegram Bot Token.");
  }
  const std::string token = **secret;
  const std::string base = connect::telegram_api_base(
      channel.endpoint_url, connect_dispatch_context(state).telegram_api_base);
  auto bot = co_await connect::telegram_get_me(base, token);
  if (!bot) co_return std::move(bot).error();
  const connect::ConfigMap config = connect::parse_config_map(channel.config_json);
  const std::int64_t last = connect::json_int64(config, "last_update_id").value_or(0);
  // The next update after the last one taken; after the highest id there can be (a Bot API may
  // send any id) that id itself, whose message is already stored, rather than an overflow.
  std::optional<std::int64_t> offset;
  if (last > 0) offset = last < std::numeric_limits<std::int64_t>::max() ? last + 1 : last;
  auto items = co_await connect::telegram_get_updates(base, token, offset, kTelegramUpdatePage);
  if (!items) co_return std::move(items).error();
  const std::uint64_t now = state.vault.now_ms();

  RunOutcome run{.last_update_id = last, .bot = *bot, .chats = {}};
  std::vector<connect::ParsedTelegramUpdate> updates;
  for (const nlohmann::json& item : *items) {
    auto parsed = connect::parse_telegram_update_item(item, now);
    if (!parsed) continue;
    if (parsed->chat) connect::merge_discovered_chat(run.chats, *parsed->chat);
    run.last_update_id = std::max(run.last_update_id, parsed->update_id);
    updates.push_back(std::move(*parsed));
  }
  // `run.chats` is newest first; merged over the stored list oldest first to keep that order.
  auto work = [vault = state.vault.clone(), id = channel.id, updates = std::move(updates),
               run]() mutable { return store_run(vault, id, updates, run); };
  auto stored = co_await blocking_task(std::move(work));
  if (!stored) co_return base::Error::internal(stored.error());
  if (!*stored) co_return std::move(*stored).error();

  TelegramSyncSummary summary{.bot = *bot,
                              .discovered_chats = (*stored)->chats,
                              .new_messages = std::move((*stored)->messages),
                              .channel = (*stored)->channel,
                              .total_updates_seen = items->size()};
  summary.imported_count = summary.new_messages.size();
  for (const TelegramImportedMessage& imported : summary.new_messages) {
    nlohmann::json event = nlohmann::json::object();
    event["type"] = "connect_message_received";
    event["channel_id"] = channel.id;
    event["message"] = nlohmann::json::parse(base::json::to_json(imported.message));
    if (state.local_events) state.local_events->send(event.dump());
  }
  ConnectInboundHook hook = connect_inbound_hook();
  if (trigger_automations && hook) {
    const vault::ConnectChannelDto& record = summary.channel ? *summary.channel : channel;
    for (const TelegramImportedMessage& imported : summary.new_messages) {
      ConnectInboundMessage message{.channel = record,
                                    .message = imported.message,
                                    .chat_id = imported.chat_id,
                                    .sender_label = imported.sender_label,
                                    .command = imported.command,
                                    .command_args = imported.command_args,
                                    .provider_message_id = imported.telegram_message_id};
      co_await hook(state, std::move(message));
    }
  }
  co_return summary;
}

}  // namespace varmello::daemon
