/*
 * Sends one text message to a Telegram chat and reports which chat received it. The checks come
 * first: text, token and chat id must each be non-empty before a client is built. The request is
 * then posted at most twice, the second time without formatting when the first reply says the
 * markup could not be parsed. Success is judged by the "ok" member of the reply, and texts coming
 * from the client, the parser or the server are masked before they enter an error.
 */
#include "connect/telegram_sender.h"

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/sender_support.h"
#include "connect/telegram_bot_api.h"
#include "connect/telegram_markup.h"

namespace varmello::connect {
namespace {

constexpr std::string_view kEgressTag = "draevolinth_telegram";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed_chat_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

// The chat asked for wins, then the configured default, then the first discovered chat. A chat
// asked for as "  " counts as not given. The front entry is the one added last, because
// merge_discovered_chat puts new chats first. An empty result means there is nowhere to send.
std::string choose_chat(const std::optional<std::string>& asked, const ConfigMap& config) {
  if (asked && !trimmed_chat_text(*asked).empty()) return trimmed_chat_text(*asked);
  if (std::string chat = cfg_str(config, "default_chat_id"); !chat.empty()) return chat;
  auto discovered = config.find("discovered_chats");
  if (discovered != config.end() && discovered->is_array() && !discovered->empty() &&
      discovered->front().is_object()) {
    return cfg_str(discovered->front(), "chat_id");
  }
  return {};
}

}  // namespace

std::string telegram_api_base(std::string_view endpoint_url, std::string_view fallback) {
  std::string_view base = base::trim_white_space(endpoint_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.starts_with("https://") || base.starts_with("http://")) return std::string(base);
  return std::string(fallback);
}

std::string sanitize_telegram_err(std::string_view text, std::string_view token) {
  return redact_secret(text, std::string(token));
}

boost::asio::awaitable<base::Result<TelegramSendResult>> send_telegram_text(
    const DispatchContext& context, const vault::ConnectChannelDto& channel, std::string text,
    std::optional<std::string> chat_id, std::optional<std::int64_t> reply_to) {
  text = trimmed_chat_text(text);
  if (text.empty()) co_return base::Error::invalid("Az elküldendő Telegram üzenet nem lehet üres.");
  auto secret = co_await resolve_channel_secret_opt(context.vault, channel);
  if (!secret) co_return std::move(secret).error();
  // A channel without a secret and one whose secret is only blanks both end in the missing-token
  // error below; a failed lookup has already returned its own error.
  const std::string token = *secret ? trimmed_chat_text(**secret) : std::string();
  if (token.empty()) {
    co_return base::Error::invalid(
        "Hiányzik a Telegram Bot Token (@BotFather). Add meg a csatorna szerkesztésénél!");
  }
  const ConfigMap config = parse_config_map(channel.config_json);
  const std::string chat = choose_chat(chat_id, config);
  if (chat.empty()) {
    co_return base::Error::invalid(
        "Nincs beállított Telegram Chat ID. Nyisd meg a botot Telegramon, küldj neki egy /start "
        "üzenetet (vagy add hozzá csoporthoz), majd kattints a 'Szinkronizálás' gombra!");
  }
  const std::string parse_mode = telegram_parse_mode(config);
  const std::string base = telegram_api_base(channel.endpoint_url, context.telegram_api_base);
  const std::string url = base + "/bot" + url_path_segment(token) + "/sendMessage";

  nlohmann::json body = {{"chat_id", chat}, {"text", text}};
  if (!parse_mode.empty()) body["parse_mode"] = parse_mode;
  // Zero and negative ids mean no reply, so the member is left out.
  if (reply_to && *reply_to > 0) body["reply_to_message_id"] = *reply_to;

  const auth::HttpClient client = co_await build_dispatch_client();
  nlohmann::json reply;
  unsigned status = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool retry = attempt == 1;
    // Built anew on each pass because send() takes the request by move and the body may have lost
    // its "parse_mode". Dumping with `replace` turns invalid UTF-8 into U+FFFD, where the default
    // handler would throw.
    auth::HttpRequest request{
        .method = "POST",
        .url = url,
        .headers = {{"Content-Type", "application/json"}},
        .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        .service = std::string(kEgressTag),
        // A redirected POST would arrive as a GET without the message.
        .follow_redirects = false,
        .max_body_bytes = kProviderAnswerLimit};
    auto answer = co_await client.send(std::move(request));
    if (!answer) {
      const auth::HttpError& failure = answer.error();
      // Reported with `base`, the address before the token is added to it.
      if (failure.kind == auth::HttpErrorKind::egress_blocked) co_return egress_refusal_error(base);
      const std::string text = sanitize_telegram_err(failure.text(), token);
      // The headers had arrived but the body could not be read, so the status is quoted; 0 stands
      // in when the client has none.
      if (failure.kind == auth::HttpErrorKind::body) {
        co_return base::Error::io(
            std::string(retry ? "Telegram válasz hiba" : "Telegram sendMessage válasz hiba") +
            " (HTTP " + std::to_string(failure.status.value_or(0)) + "): " + text);
      }
      co_return base::Error::io("Telegram sendMessage hiba: " + text);
    }
    status = answer->status;
    auto parsed = parse_telegram_reply(answer->body);
    if (!parsed) {
      // The parser quotes the bytes it stopped at: masked too, whatever the server echoed.
      const std::string detail = sanitize_telegram_err(parsed.error(), token);
      if (retry) co_return telegram_invalid_response_error(status, detail);
      co_return base::Error::io("Érvénytelen Telegram sendMessage válasz (HTTP " +
                                std::to_string(status) + "): " + detail);
    }
    reply = std::move(*parsed);
    // Only the boolean true counts: 1 or "true" does not. is_object() must come first, since
    // value() throws on any other JSON type.
    const bool ok = reply.is_object() && reply.value("ok", nlohmann::json()) == true;
    const std::string description =
        reply.is_object() && reply.contains("description") && reply["description"].is_string()
            ? reply["description"].get<std::string>()
            : std::string();
    // Goes round again only when the first reply is a failure that mentions "parse entities" and a
    // mode was sent. "Bad Request: can't parse entities" qualifies; "chat not found" leaves the
    // loop and is reported below.
    if (ok || retry || !body.contains("parse_mode") ||
        ascii_lower(description).find("parse entities") == std::string::npos) {
      break;
    }
    // The retry sends the same text as plain text, so its markup characters show as written.
    body.erase("parse_mode");
  }
  if (!(reply.is_object() && reply.value("ok", nlohmann::json()) == true)) {
    const std::string description =
        reply.is_object() && reply.contains("description") && reply["description"].is_string()
            ? reply["description"].get<std::string>()
            : std::string("Ismeretlen Telegram sendMessage hiba");
    co_return base::Error::io("Telegram küldési hiba (HTTP " + std::to_string(status) +
                              "): " + sanitize_telegram_err(description, token));
  }
  // The check above has proved that the reply is an object, which value() needs. Without a
  // "result" the send still succeeds, with the chat as asked for and message id 0.
  const nlohmann::json result = reply.value("result", nlohmann::json());
  TelegramSendResult sent{.chat_id = chat, .chat_title = chat};
  if (result.is_object()) {
    sent.message_id = json_int64(result, "message_id").value_or(0);
    if (auto found = result.find("chat"); found != result.end()) {
      // When the returned chat has no usable id, the values set from `chat` stand.
      if (auto seen = extract_chat_from_value(*found, context.vault.now_ms())) {
        sent.chat_id = std::move(seen->chat_id);
        sent.chat_title = std::move(seen->title);
      }
    }
  }
  co_return sent;
}

}  // namespace varmello::connect
