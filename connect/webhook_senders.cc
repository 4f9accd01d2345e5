#include "connect/webhook_senders.h"

#include "base/text.h"
#include "connect/http_auth.h"
#include "connect/sender_support.h"
#include "connect/teams_sender.h"

namespace varmello::connect {
namespace {

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

boost::asio::awaitable<base::Result<void>> authorize(const SenderInput& input,
                                                     auth::HttpRequest& request,
                                                     std::string_view mode, std::string_view body) {
  co_return co_await authorize_request(request, mode, input.config, body, input.secret,
                                       input.context.addresses, input.client);
}

std::string webhook_payload(const SenderInput& input) {
  const std::string format = cfg_str(input.config, "payload_format");
  const std::string subject = trimmed(input.subject);
  const std::string body = trimmed(input.body);
  nlohmann::json payload;
  if (format == "teams_card") {
    payload = build_teams_adaptive_card(input.subject, input.body,
                                        input.context.addresses.adaptive_card_schema);
  } else if (format == "discord_compat") {
    payload = {{"content", subject.empty() ? body : "**" + subject + "**\n" + body}};
  } else if (format == "slack_compat") {
    payload = {{"text", "*" + subject + "*\n" + body}};
  } else {
    payload = {{"body", body},
               {"channel", input.channel.name},
               {"source", "Quendrial-Draevolinth"},
               {"subject", subject}};
  }
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_http_webhook(
    SenderInput input, nlohmann::json& metadata) {
  const std::string url = trimmed(input.channel.endpoint_url);
  if (!is_http_url(url)) co_return base::Error::invalid("Add meg a HTTP/HTTPS végpont URL-t.");
  const std::string payload = webhook_payload(input);
  const std::string method = ascii_upper(cfg_str(input.config, "http_method"));
  auth::HttpRequest request{.url = url, .service = "draevolinth_http"};
  if (method == "GET") {
    request.method = "GET";
  } else {
    request.method = method == "PUT" || method == "PATCH" ? method : "POST";
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = payload;
  }
  auto authorised = co_await authorize(input, request, input.channel.auth_mode, payload);
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once_judged_by_status(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    // The status leads the reason: a redirect usually comes without a body, and it is not
    // followed, since the next address would get a GET without the message.
    std::string reason = provider_words(answer->text(), input.secret, 180);
    if (reason.empty() && !answer->redirect_url.empty()) {
      reason = "átirányítás ide: " + auth::mask_url_secrets(answer->redirect_url);
    }
    co_return base::Error::io("Végpont hiba (HTTP " + std::to_string(answer->status) +
                              "): " + reason);
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = url, .delivered = true};
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_mobile_push(
    SenderInput input, nlohmann::json& metadata) {
  if (input.channel.auth_mode == "quendrial_mobile") {
    // Nothing leaves from here: the mobile app fetches the message over its peer route, so the
    // message is waiting, not delivered.
    metadata["delivery_state"] = "waiting_for_mobile_app";
    co_return OutboundDispatchResult{.target_label = std::string(kMobilePeerLabel),
                                     .delivered = false};
  }
  std::string url = trimmed(input.channel.endpoint_url);
  while (url.ends_with('/')) url.pop_back();
  if (!is_http_url(url)) {
    co_return base::Error::invalid(
        "Add meg a Push Gateway URL-t (pl. https://ntfy.sh/quendrial-alerts).");
  }
  // The topic is one path segment of the gateway's address: a slash, question mark or dots in it
  // cannot take the message and its credential to another path of the gateway.
  const std::string topic = url_path_segment(cfg_str(input.config, "push_topic"));
  if (!topic.empty() && !url.ends_with(topic)) url += "/" + topic;
  const std::string body = trimmed(input.body);
  // A header is one line: the subject's line breaks become blanks in the title.
  std::string subject = trimmed(input.subject);
  for (char& c : subject) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  const std::string priority = cfg_str(input.config, "push_priority");
  auth::HttpRequest request{
      .method = "POST", .url = url, .body = body, .service = "draevolinth_push"};
  // The gateway takes the body as the message text: no Content-Type (an empty value stops the
  // HTTP library from adding its form type).
  request.headers.push_back({"Content-Type", ""});
  if (!subject.empty()) request.headers.push_back({"Title", subject});
  if (!priority.empty()) request.headers.push_back({"Priority", priority});
  auto authorised = co_await authorize(input, request, input.channel.auth_mode, body);
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once_judged_by_status(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io("Mobil Push HTTP " + std::to_string(answer->status) + " hiba.");
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = url, .delivered = true};
}

}  // namespace varmello::connect
