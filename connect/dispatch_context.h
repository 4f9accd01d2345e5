#pragma once
// What one outbound send needs from the service: the vault (channel secrets) and the settings
// that name outside addresses, so tests can point them at loopback. Every address is a base
// without a trailing "/".

#include <filesystem>
#include <string>
#include <vector>

#include "vault/vault_manager.h"

namespace varmello::connect {

inline constexpr std::string_view kPublicTelegramApiBase = "https://api.telegram.org";

struct ProviderAddresses {
  std::string slack_api_base{"https://slack.com"};
  std::string graph_base{"https://graph.microsoft.com"};
  std::string entra_login_base{"https://login.microsoftonline.com"};
  std::string graph_default_scope{"https://graph.microsoft.com/.default"};
  std::string adaptive_card_schema{"http://adaptivecards.io/schemas/adaptive-card.json"};
  std::string email_api_endpoint{"https://api.resend.com/emails"};
  std::string mailgun_us_base{"https://api.mailgun.net"};
  std::string mailgun_eu_base{"https://api.eu.mailgun.net"};
  std::string relay_us_base{"https://mail-us.quendrial.net"};
  std::string relay_eu_base{"https://mail-eu.quendrial.net"};
  std::string twilio_base{"https://api.twilio.com"};
  std::string meta_graph_base{"https://graph.facebook.com"};
};

struct DispatchContext {
  vault::VaultManager vault;
  // The Bot API base used when a channel names no endpoint of its own.
  std::string telegram_api_base{kPublicTelegramApiBase};
  ProviderAddresses addresses{};
  // Set only by in-process callers that name a document of their own (the e-signature mails):
  // a message's "attachment_path" is then attached wherever it lies. Otherwise only a file
  // inside the channel's chosen "attachment_folder" may be attached.
  bool trusted_attachment_path = false;
  // The canonical folders of the service's own files (its configuration, vault and data
  // folders). A message's "attachment_path" inside one is never attached unless the caller
  // vouches for it, even when the channel's "attachment_folder" holds it: a chosen folder such
  // as the home folder would otherwise let a message mail out the device key or the vault.
  std::vector<std::filesystem::path> service_folders;
};

}  // namespace varmello::connect
