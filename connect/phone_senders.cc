#include "connect/phone_senders.h"

#include "base/url.h"
#include "connect/sender_support.h"

namespace varmello::connect {
namespace {

struct GatewayKind {
  std::string_view missing_url;
  std::string_view tag;
  std::string_view status_prefix;
  bool with_sender;
};

constexpr GatewayKind kSmsGateway{"Add meg az SMS Gateway URL-t.", "draevolinth_sms_gw",
                                  "SMS Gateway HTTP ", true};
constexpr GatewayKind kWhatsAppGateway{"Add meg a WhatsApp Gateway URL-t.",
                                       "draevolinth_whatsapp_gw", "WhatsApp Gateway HTTP ", false};

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_gateway(
    const SenderInput& input, nlohmann::json& metadata, const GatewayKind& kind) {
  const std::string url = trimmed(input.channel.endpoint_url);
  if (!is_http_url(url)) co_return base::Error::invalid(std::string(kind.missing_url));
  nlohmann::json payload = {{"text", trimmed(input.body)},
                            {"to", cfg_str(input.config, "default_recipient")}};
  if (kind.with_sender) payload["from"] = cfg_str(input.config, "sender_number");
  const std::string body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string mode = cfg_str(input.config, "sub_auth_mode");
  if (mode.empty()) mode = "none";
  auth::HttpRequest request{.method = "POST",
                            .url = url,
                            .headers = {{"Content-Type", "application/json"}},
                            .body = body,
                            .service = std::string(kind.tag)};
  auto authorised = co_await authorize(input, request, mode, body);
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io(std::string(kind.status_prefix) + std::to_string(answer->status) +
                              " hiba.");
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = url, .delivered = true};
}

}  // namespace

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_sms_gateway(
    SenderInput input, nlohmann::json& metadata) {
  co_return co_await send_gateway(input, metadata, kSmsGateway);
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_whatsapp_gateway(
    SenderInput input, nlohmann::json& metadata) {
  co_return co_await send_gateway(input, metadata, kWhatsAppGateway);
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_twilio_sms(
    SenderInput input, nlohmann::json& metadata) {
  const std::string account = cfg_str(input.config, "provider_account_id");
  const std::string from = cfg_str(input.config, "sender_number");
  const std::string to = cfg_str(input.config, "default_recipient");
  if (account.empty() || from.empty() || to.empty()) {
    co_return base::Error::invalid(
        "Twilio SMS küldéshez Account SID, feladó és címzett szám kell.");
  }
  const std::string url = input.context.addresses.twilio_base + "/2010-04-01/Accounts/" +
                          url_path_segment(account) + "/Messages.json";
  auth::HttpRequest request{
      .method = "POST",
      .url = url,
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
      .body = base::form_urlencode({{"From", from}, {"To", to}, {"Body", trimmed(input.body)}}),
      .service = "draevolinth_sms"};
  auto authorised = co_await authorize(input, request, "twilio", "");
  if (!authorised) co_return std::move(authorised).error();
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io("Twilio SMS hiba: " +
                              provider_words(answer->text(), input.secret, 180));
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = to, .delivered = true};
}

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_whatsapp_cloud(
    SenderInput input, nlohmann::json& metadata) {
  const std::string phone_id = cfg_str(input.config, "wa_phone_id");
  std::string to = cfg_str(metadata, "to");
  if (to.empty()) to = cfg_str(input.config, "default_recipient");
  if (phone_id.empty() || to.empty()) {
    co_return base::Error::invalid(
        "WhatsApp Cloud API küldéshez Phone Number ID és alapértelmezett címzett szám kell.");
  }
  std::string version = cfg_str(input.config, "wa_api_version");
  if (version.empty()) version = "v21.0";
  const std::string url = input.context.addresses.meta_graph_base + "/" +
                          url_path_segment(version) + "/" + url_path_segment(phone_id) +
                          "/messages";
  const std::string token = input.secret ? trimmed(*input.secret) : std::string();
  if (token.empty()) co_return base::Error::invalid("Hiányzik a WhatsApp Access Token.");
  const nlohmann::json payload = {{"messaging_product", "whatsapp"},
                                  {"text", {{"body", trimmed(input.body)}}},
                                  {"to", to},
                                  {"type", "text"}};
  auth::HttpRequest request = bearer_json_post(url, "draevolinth_whatsapp", token, payload);
  auto answer = co_await send_once(input.client, std::move(request));
  if (!answer) co_return transport_error(answer.error(), url);
  if (!answer->success()) {
    co_return base::Error::io("WhatsApp API hiba: " +
                              provider_words(answer->text(), input.secret, 180));
  }
  metadata["delivered"] = true;
  co_return OutboundDispatchResult{.target_label = to, .delivered = true};
}

}  // namespace varmello::connect
