#include "connect/telegram_bot_api.h"

#include "auth/http_client.h"
#include "base/json_bounded_parse.h"
#include "connect/channel_settings.h"
#include "connect/sender_support.h"

namespace varmello::connect {
namespace {

constexpr std::string_view kTelegramTag = "draevolinth_telegram";

struct BotApiTexts {
  std::string_view not_sent;
  std::string_view unreadable;
  std::string_view not_json;
  std::string_view refused;
  std::string_view unknown;
};

constexpr BotApiTexts kGetMeTexts{"Telegram kapcsolódási hiba: ", "Telegram válasz olvasási hiba",
                                  "Érvénytelen Telegram válasz", "Telegram API hiba",
                                  "Ismeretlen Telegram Bot API hiba"};
constexpr BotApiTexts kGetUpdatesTexts{
    "Telegram getUpdates hiba: ", "Telegram getUpdates olvasási hiba",
    "Érvénytelen Telegram getUpdates JSON", "Telegram getUpdates hiba",
    "Ismeretlen Telegram getUpdates hiba"};

// "{what} (HTTP {status}): {detail}".
base::Error reply_error(std::string_view what, unsigned status, std::string_view detail) {
  return base::Error::io(std::string(what) + " (HTTP " + std::to_string(status) +
                         "): " + std::string(detail));
}

// One GET of `base`/bot<token>/<method_and_query>; the reply object when its "ok" is true.
boost::asio::awaitable<base::Result<nlohmann::json>> bot_api_get(const std::string& base,
                                                                 const std::string& raw_token,
                                                                 const std::string& method,
                                                                 const BotApiTexts& texts) {
  const std::string token = trimmed(raw_token);
  if (token.empty()) co_return base::Error::invalid("Hiányzik a Telegram Bot Token.");
  const std::optional<std::string> masked(token);
  const auth::HttpClient client = co_await build_dispatch_client();
  // A named request: g++ 12 destroys a braced temporary of a co_await statement twice.
  auth::HttpRequest request{.method = "GET",
                            .url = base + "/bot" + url_path_segment(token) + "/" + method,
                            .service = std::string(kTelegramTag),
                            .max_body_bytes = kProviderAnswerLimit};
  auto answer = co_await client.send(std::move(request));
  if (!answer) {
    const auth::HttpError& failure = answer.error();
    if (failure.kind == auth::HttpErrorKind::egress_blocked) co_return egress_refusal_error(base);
    if (failure.kind == auth::HttpErrorKind::body) {
      co_return reply_error(texts.unreadable, failure.status.value_or(0),
                            redact_secret(failure.text(), masked));
    }
    co_return base::Error::io(std::string(texts.not_sent) + redact_secret(failure.text(), masked));
  }
  auto reply = parse_telegram_reply(answer->body);
  // The parser quotes the bytes it stopped at: masked too, whatever the server echoed.
  if (!reply)
    co_return reply_error(texts.not_json, answer->status, redact_secret(reply.error(), masked));
  if (!(reply->is_object() && reply->contains("ok") && (*reply)["ok"] == true)) {
    std::string description(texts.unknown);
    if (reply->is_object() && reply->contains("description") &&
        (*reply)["description"].is_string()) {
      description = (*reply)["description"].get<std::string>();
    }
    co_return reply_error(texts.refused, answer->status, redact_secret(description, masked));
  }
  co_return std::move(*reply);
}

std::string string_at(const nlohmann::json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_telegram_reply(std::string_view body) {
  if (base::json::json_nesting_exceeds(body)) {
    return std::unexpected(std::string(base::json::kTreeTooDeepText));
  }
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

base::Error telegram_invalid_response_error(unsigned status, std::string_view parse_error) {
  return reply_error("Érvénytelen Telegram válasz", status, parse_error);
}

std::optional<std::int64_t> json_int64(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

boost::asio::awaitable<base::Result<TelegramBotInfo>> telegram_get_me(std::string base,
                                                                      std::string token) {
  auto reply = co_await bot_api_get(base, token, "getMe", kGetMeTexts);
  if (!reply) co_return std::move(reply).error();
  if (!reply->contains("result")) {
    co_return base::Error::io("Hiányzó result mező a Telegram getMe válaszból");
  }
  const nlohmann::json& result = (*reply)["result"];
  TelegramBotInfo bot;
  if (result.is_object()) {
    bot.id = json_int64(result, "id").value_or(0);
    bot.first_name = string_at(result, "first_name");
    bot.username = string_at(result, "username");
  }
  co_return bot;
}

boost::asio::awaitable<base::Result<std::vector<nlohmann::json>>> telegram_get_updates(
    std::string base, std::string token, std::optional<std::int64_t> offset, std::uint32_t limit) {
  std::string method = "getUpdates?limit=" + std::to_string(limit) + "&timeout=0";
  if (offset) method += "&offset=" + std::to_string(*offset);
  auto reply = co_await bot_api_get(base, token, method, kGetUpdatesTexts);
  if (!reply) co_return std::move(reply).error();
  std::vector<nlohmann::json> items;
  auto result = reply->find("result");
  if (result != reply->end() && result->is_array()) {
    // A page holds at most the updates asked for, whatever the server sends: the rest come with
    // the next page, from the offset after the last one taken.
    for (const auto& item : *result) {
      if (items.size() >= limit) break;
      items.push_back(item);
    }
  }
  co_return items;
}

std::optional<TelegramDiscoveredChat> extract_chat_from_value(const nlohmann::json& chat,
                                                              std::uint64_t now_ms) {
  if (!chat.is_object()) return std::nullopt;
  TelegramDiscoveredChat found{.last_seen_ms = now_ms};
  if (auto id = json_int64(chat, "id")) {
    found.chat_id = std::to_string(*id);
  } else if (chat.contains("id") && chat["id"].is_string()) {
    found.chat_id = chat["id"].get<std::string>();
  } else {
    return std::nullopt;
  }
  found.chat_type = chat.contains("type") && chat["type"].is_string()
                        ? chat["type"].get<std::string>()
                        : std::string("private");
  found.username = trimmed(string_at(chat, "username"));
  found.title = trimmed(string_at(chat, "title"));
  if (found.title.empty()) {
    found.title = trimmed(trimmed(string_at(chat, "first_name")) + " " +
                          trimmed(string_at(chat, "last_name")));
  }
  if (found.title.empty() && !found.username.empty()) found.title = "@" + found.username;
  if (found.title.empty()) found.title = "Chat " + found.chat_id;
  return found;
}

void merge_discovered_chat(std::vector<TelegramDiscoveredChat>& list, TelegramDiscoveredChat chat) {
  for (TelegramDiscoveredChat& known : list) {
    if (known.chat_id != chat.chat_id) continue;
    if (!chat.title.empty()) known.title = std::move(chat.title);
    if (!chat.chat_type.empty()) known.chat_type = std::move(chat.chat_type);
    if (!chat.username.empty()) known.username = std::move(chat.username);
    known.last_seen_ms = std::max(known.last_seen_ms, chat.last_seen_ms);
    return;
  }
  list.insert(list.begin(), std::move(chat));
  if (list.size() > kDiscoveredChatLimit) list.resize(kDiscoveredChatLimit);
}

}  // namespace varmello::connect
