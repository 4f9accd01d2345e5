#include "connect/teams_sender.h"

#include "base/json_bounded_parse.h"
#include "connect/oauth2_token.h"
#include "connect/sender_support.h"

namespace varmello::connect {
namespace {

boost::asio::awaitable<base::Result<TeamsSendOutcome>> send_by_webhook(const SenderInput& input) {
  const std::string url = trimmed(input.channel.endpoint_url);
  if (!is_http_url(url)) {
    co_return base::Error::invalid("Add meg a Microsoft Teams Workflow / Webhook URL-t.");
  }
  const std::string body =
      build_teams_adaptive_card(input.subject, input.body,
                                input.context.addresses.adaptive_card_schema)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string mode = cfg_str(input.config, "sub_auth_mode");
  if (mode.empty()) mode = "none";
  auth::HttpRequest request{.method = "POST",
                            .url = url,
                            .headers = {{"Content-Type", "application/json"}},
                            .body = body,
                            .service = "draevolinth_teams_webhook"};
  auto authorised = co_await authorize(input, request, mode, body);
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io("Teams Webhook küldés sikertelen (HTTP " +
                              std::to_string(answer->status) +
                              "): " + provider_words(answer->text(), input.secret, 180));
  }
  co_return TeamsSendOutcome{.target_label = "Teams Webhook",
                             .entries = {{"delivered", true}, {"teams_mode", "webhook"}}};
}

boost::asio::awaitable<base::Result<TeamsSendOutcome>> send_by_graph(const SenderInput& input) {
  const std::string team = cfg_str(input.config, "team_id");
  const std::string channel = cfg_str(input.config, "channel_id");
  if (team.empty() || channel.empty()) {
    co_return base::Error::invalid(
        "Hiányzik a Teams Team ID vagy Channel ID a Microsoft Graph küldéshez.");
  }
  const std::string secret = input.secret ? trimmed(*input.secret) : std::string();
  if (secret.empty()) co_return base::Error::invalid("Hiányzik az Entra ID Client Secret.");
  const ProviderAddresses& at = input.context.addresses;
  const std::string token_url = at.entra_login_base + "/" +
                                url_path_segment(cfg_str(input.config, "tenant_id")) +
                                "/oauth2/v2.0/token";
  auto token = co_await fetch_oauth2_client_token(
      input.client, token_url, cfg_str(input.config, "client_id"), secret, at.graph_default_scope);
  if (!token) co_return std::move(token).error();
  const std::string url = at.graph_base + "/v1.0/teams/" + url_path_segment(team) + "/channels/" +
                          url_path_segment(channel) + "/messages";
  const std::string title = trimmed(input.subject);
  const std::string text = trimmed(input.body);
  const std::string content = title.empty() ? text : "<b>" + title + "</b><br/>" + text;
  const nlohmann::json message = {{"body", {{"content", content}, {"contentType", "html"}}}};
  auth::HttpRequest request = bearer_json_post(url, "draevolinth_teams_graph", *token, message);
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  const nlohmann::json reply = base::json::parse_bounded_tree(answer->body);
  if (!answer->success()) {
    std::string reason = "Microsoft Graph hiba";
    if (reply.is_object() && reply.contains("error") && reply["error"].is_object()) {
      const auto& error = reply["error"];
      if (error.contains("message") && error["message"].is_string()) {
        reason = provider_words(error["message"].get<std::string>(), input.secret);
      }
    }
    co_return base::Error::io("Teams Graph küldés sikertelen (HTTP " +
                              std::to_string(answer->status) + "): " + reason);
  }
  std::string id;
  if (reply.is_object() && reply.contains("id") && reply["id"].is_string()) {
    id = reply["id"].get<std::string>();
  }
  co_return TeamsSendOutcome{.message_id = id,
                             .target_label = channel,
                             .entries = {{"delivered", true}, {"teams_message_id", id}}};
}

}  // namespace

nlohmann::json build_teams_adaptive_card(std::string_view subject, std::string_view body,
                                         std::string_view schema_uri) {
  nlohmann::json blocks = nlohmann::json::array();
  if (std::string title = trimmed(subject); !title.empty()) {
    blocks.push_back({{"type", "TextBlock"},
                      {"text", title},
                      {"weight", "Bolder"},
                      {"size", "Medium"},
                      {"wrap", true}});
  }
  blocks.push_back({{"type", "TextBlock"}, {"text", trimmed(body)}, {"wrap", true}});
  const nlohmann::json card = {{"$schema", schema_uri},
                               {"type", "AdaptiveCard"},
                               {"version", "1.4"},
                               {"body", std::move(blocks)}};
  return {{"type", "message"},
          {"attachments", nlohmann::json::array({{{"contentType",
                                                   "application/vnd.microsoft.card.adaptive"},
                                                  {"contentUrl", nullptr},
                                                  {"content", card}}})}};
}

boost::asio::awaitable<base::Result<TeamsSendOutcome>> send_teams_message(SenderInput input) {
  if (input.channel.auth_mode == "graph_oauth") co_return co_await send_by_graph(input);
  co_return co_await send_by_webhook(input);
}

}  // namespace varmello::connect
