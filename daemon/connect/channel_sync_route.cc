// POST /api/connect/channels/{id}/sync: a Telegram channel runs one inbound sync (the inbound
// hook included); a Slack bot channel and a Graph Teams channel import the newest 25 messages,
// each once (the provider's message id is unique per channel in the store); anything else
// answers with nothing imported.

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "base/json.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "base/url.h"
#include "connect/channel_settings.h"
#include "connect/oauth2_token.h"
#include "connect/sender_support.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/connect/telegram_sync.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/response.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"

namespace varmello::daemon {
namespace {

nlohmann::json record_json(const vault::ConnectChannelDto& channel) {
  return nlohmann::json::parse(base::json::to_json(channel));
}

http::Response sync_answer(std::size_t imported, std::size_t seen, nlohmann::json chats,
                           nlohmann::json channel) {
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["imported_count"] = imported;
  answer["total_updates_seen"] = seen;
  answer["discovered_chats"] = std::move(chats);
  answer["channel"] = std::move(channel);
  return http::json_text_response(answer.dump());
}

std::string string_at(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

struct PulledMessage {
  std::string key;    // the provider's id: unique per channel
  std::string token;  // the metadata member that marks an earlier import
  vault::CreateConnectMessageReq request;
};

std::size_t import_pulled(vault::VaultManager& vault, const std::string& channel_id,
                          const std::vector<PulledMessage>& messages) {
  std::size_t stored = 0;
  for (const PulledMessage& pulled : messages) {
    auto seen = vault::has_connect_message_metadata_token(vault, channel_id, pulled.token);
    if (!seen || *seen) continue;
    auto imported =
        vault::import_connect_message_once(vault, channel_id, pulled.key, pulled.request);
    if (imported && *imported) ++stored;
  }
  return stored;
}

boost::asio::awaitable<std::size_t> import_in_background(AppState& state, std::string channel_id,
                                                         std::vector<PulledMessage> messages) {
  auto work = [vault = state.vault.clone(), channel_id = std::move(channel_id),
               messages = std::move(messages)]() mutable {
    return import_pulled(vault, channel_id, messages);
  };
  auto done = co_await blocking_task(std::move(work));
  co_return done ? *done : 0;
}

PulledMessage pulled(std::string key_name, std::string id, std::string sender, std::string subject,
                     std::string body) {
  const nlohmann::json metadata = {{key_name, id}};
  const std::string text = metadata.dump();
  return PulledMessage{.key = key_name + ":" + id,
                       .token = text.substr(1, text.size() - 2),
                       .request = {.direction = "inbound",
                                   .sender_kind = "external",
                                   .sender_label = std::move(sender),
                                   .subject = std::move(subject),
                                   .body = std::move(body),
                                   .status = "received",
                                   .metadata_json = text}};
}

// The page a Slack or Teams pull asks for, and the most entries of an answer it reads, however
// many the server sends.
constexpr std::size_t kPulledPage = 25;

// The first `kPulledPage` entries of the answer's array at `key`; none when it holds no array.
std::vector<nlohmann::json> first_page(const nlohmann::json& reply, std::string_view key) {
  std::vector<nlohmann::json> page;
  if (!reply.is_object()) return page;
  auto found = reply.find(key);
  if (found == reply.end() || !found->is_array()) return page;
  for (const nlohmann::json& item : *found) {
    if (page.size() >= kPulledPage) break;
    page.push_back(item);
  }
  return page;
}

std::string trimmed_sync_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

http::HandlerResult slack_pull(AppState& state, const vault::ConnectChannelDto& channel) {
  const connect::ConfigMap config = connect::parse_config_map(channel.config_json);
  const std::string conversation = connect::cfg_str(config, "slack_channel");
  if (conversation.empty())
    co_return http::api_err(400, "Hiányzik a Slack csatorna ID (pl. C012345).");
  auto secret = co_await connect::resolve_channel_secret_opt(state.vault, channel);
  if (!secret || !*secret || trimmed_sync_text(**secret).empty()) {
    co_return http::api_err(400, "Hiányzik a Slack Bot Token.");
  }
  const std::string url =
      connect_dispatch_context(state).addresses.slack_api_base +
      "/api/conversations.history?channel=" + base::form_urlencode(conversation) +
      "&limit=" + std::to_string(kPulledPage);
  const auth::HttpClient client = co_await connect::build_dispatch_client();
  auth::HttpRequest request{.method = "GET", .url = url, .service = "draevolinth_slack_sync"};
  request.headers.push_back({"Authorization", "Bearer " + trimmed_sync_text(**secret), true});
  request.max_body_bytes = connect::kProviderAnswerLimit;
  auto answer = co_await client.send(std::move(request));
  if (!answer) {
    if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return http::api_err(400, connect::egress_refusal_error(url));
    }
    co_return http::api_err(400, "Slack API elérése sikertelen.");
  }
  const nlohmann::json reply = base::json::parse_bounded_tree(answer->body);
  if (!(reply.is_object() && reply.value("ok", nlohmann::json()) == true)) {
    std::string error = connect::provider_words(string_at(reply, "error"), *secret);
    co_return http::api_err(400, "Slack hiba: " + (error.empty() ? "Slack szinkron hiba" : error));
  }
  std::vector<PulledMessage> messages;
  for (const nlohmann::json& item : first_page(reply, "messages")) {
    if (!item.is_object() || item.contains("bot_id")) continue;
    const std::string ts = string_at(item, "ts");
    const std::string body = trimmed_sync_text(string_at(item, "text"));
    if (ts.empty() || body.empty()) continue;
    std::string user = item.contains("user") && item["user"].is_string()
                           ? item["user"].get<std::string>()
                           : std::string("Slack felhasználó");
    messages.push_back(pulled("slack_ts", ts, std::move(user), conversation, body));
  }
  const std::size_t stored = co_await import_in_background(state, channel.id, std::move(messages));
  co_return sync_answer(stored, stored, nlohmann::json::array(), record_json(channel));
}

http::HandlerResult teams_pull(AppState& state, const vault::ConnectChannelDto& channel) {
  const connect::ConfigMap config = connect::parse_config_map(channel.config_json);
  auto secret = co_await connect::resolve_channel_secret_opt(state.vault, channel);
  if (!secret || !*secret) co_return http::api_err(400, "Hiányzik az Entra ID Client Secret.");
  const connect::DispatchContext context = connect_dispatch_context(state);
  const auth::HttpClient client = co_await connect::build_dispatch_client();
  auto token = co_await connect::fetch_oauth2_client_token(
      client,
      context.addresses.entra_login_base + "/" +
          connect::url_path_segment(connect::cfg_str(config, "tenant_id")) + "/oauth2/v2.0/token",
      connect::cfg_str(config, "client_id"), **secret, context.addresses.graph_default_scope);
  if (!token) co_return http::api_err(400, token.error());
  const std::string url = context.addresses.graph_base + "/v1.0/teams/" +
                          connect::url_path_segment(connect::cfg_str(config, "team_id")) +
                          "/channels/" +
                          connect::url_path_segment(connect::cfg_str(config, "channel_id")) +
                          "/messages?$top=" + std::to_string(kPulledPage);
  auth::HttpRequest request{.method = "GET", .url = url, .service = "draevolinth_teams_sync"};
  request.headers.push_back({"Authorization", "Bearer " + *token, true});
  request.max_body_bytes = connect::kProviderAnswerLimit;
  auto answer = co_await client.send(std::move(request));
  if (!answer) {
    if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return http::api_err(400, connect::egress_refusal_error(url));
    }
    co_return http::api_err(400, "Microsoft Graph üzenetlekérés sikertelen.");
  }
  const nlohmann::json reply = base::json::parse_bounded_tree(answer->body);
  if (!answer->success()) {
    std::string reason =
        reply.is_object()
            ? connect::provider_words(string_at(reply.value("error", nlohmann::json()), "message"),
                                      *secret)
            : std::string();
    co_return http::api_err(400, "Teams Graph HTTP " + std::to_string(answer->status) + ": " +
                                     (reason.empty() ? "Microsoft Graph hiba" : reason));
  }
  std::vector<PulledMessage> messages;
  for (const nlohmann::json& item : first_page(reply, "value")) {
    const std::string id = string_at(item, "id");
    const std::string body = trimmed_sync_text(
        string_at(item.is_object() ? item.value("body", nlohmann::json()) : item, "content"));
    if (id.empty() || body.empty()) continue;
    nlohmann::json user = item.value("from", nlohmann::json());
    user = user.is_object() ? user.value("user", nlohmann::json()) : nlohmann::json();
    std::string sender =
        user.is_object() && user.contains("displayName") && user["displayName"].is_string()
            ? user["displayName"].get<std::string>()
            : std::string("Teams felhasználó");
    messages.push_back(pulled("teams_message_id", id, std::move(sender), "Microsoft Teams", body));
  }
  const std::size_t stored = co_await import_in_background(state, channel.id, std::move(messages));
  co_return sync_answer(stored, stored, nlohmann::json::array(), record_json(channel));
}

}  // namespace

boost::asio::awaitable<std::optional<vault::ConnectChannelDto>> read_connect_channel(
    AppState& state, std::string id) {
  auto read = [vault = state.vault.clone(), id = std::move(id)]() mutable {
    auto found = vault::get_connect_channel(vault, id);
    return found ? std::move(*found) : std::optional<vault::ConnectChannelDto>();
  };
  auto found = co_await blocking_task(std::move(read));
  co_return found ? std::move(*found) : std::optional<vault::ConnectChannelDto>();
}

nlohmann::json telegram_sync_answer(const TelegramSyncSummary& summary) {
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["imported_count"] = summary.imported_count;
  answer["total_updates_seen"] = summary.total_updates_seen;
  answer["discovered_chats"] = nlohmann::json::parse(base::json::to_json(summary.discovered_chats));
  answer["channel"] = summary.channel ? record_json(*summary.channel) : nlohmann::json();
  answer["bot"] = nlohmann::json::parse(base::json::to_json(summary.bot));
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& imported : summary.new_messages) {
    messages.push_back(nlohmann::json::parse(base::json::to_json(imported.message)));
  }
  answer["new_messages"] = std::move(messages);
  return answer;
}

http::HandlerResult connect_channel_sync_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto channel = co_await read_connect_channel(state, id);
  if (!channel) co_return http::api_err(404, "Csatorna nem található.");
  if (channel->provider == "telegram") {
    auto summary = co_await sync_telegram_channel_internal(state, *channel, true);
    if (!summary) {
      auto mark = [vault = state.vault.clone(), id]() mutable {
        return vault::set_connect_channel_status(vault, id, "error").has_value();
      };
      co_await blocking_task(std::move(mark));
      co_return http::api_err(400, summary.error());
    }
    co_return http::json_text_response(telegram_sync_answer(*summary).dump());
  }
  if (channel->provider == "slack" && channel->auth_mode == "bot_token") {
    co_return co_await slack_pull(state, *channel);
  }
  if (channel->provider == "teams" && channel->auth_mode == "graph_oauth") {
    co_return co_await teams_pull(state, *channel);
  }
  co_return sync_answer(0, 0, nlohmann::json::array(), record_json(*channel));
}

}  // namespace varmello::daemon
