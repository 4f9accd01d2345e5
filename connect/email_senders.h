#pragma once
// E-mail through an HTTP e-mail API ("resend_api", JSON with a Bearer key) or Mailgun
// ("mailgun_api", a multipart form with Basic "api" credentials and an optional PDF attachment).

#include <optional>
#include <string>
#include <utility>

#include "connect/mail_recipients.h"
#include "connect/multipart_form.h"
#include "connect/webhook_senders.h"

namespace varmello::connect {

inline constexpr std::string_view kDefaultMailSubject = "Quendrial Draevolinth üzenet";
inline constexpr std::size_t kMailAttachmentLimit = 20 * 1024 * 1024;

struct MailAttachment {
  std::string file_name;
  std::string bytes;
};

// Metadata "to_email" when it is a non-blank string, else the setting "default_recipient". The
// senders send only to one address (`check_mail_recipient`).
std::string resolve_email_recipient(const nlohmann::json& metadata, const ConfigMap& config);
std::string resolve_mailgun_base_url(const ConfigMap& config, std::string_view endpoint_url,
                                     const ProviderAddresses& addresses);
// The form fields "from", "to", "subject", "text" and the optional "attachment", under a
// boundary of their own.
base::Result<MultipartForm> build_mailgun_multipart_body(
    std::string_view from, std::string_view to, std::string_view subject, std::string_view text,
    const std::optional<MailAttachment>& attachment);

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_email_api(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_mailgun(
    SenderInput input, nlohmann::json& metadata);

}  // namespace varmello::connect
