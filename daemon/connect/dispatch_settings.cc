/*
 * Starts from a context holding the service's vault clone and own folders, then walks a table of
 * environment variable names and the context fields they may replace.
 */
#include "daemon/connect/dispatch_settings.h"

#include <utility>

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/service_folders.h"
#include "sync/config/environment.h"

namespace varmello::daemon {

connect::DispatchContext connect_dispatch_context(AppState& state) {
  connect::DispatchContext context{.vault = state.vault.clone(),
                                   .service_folders = service_own_folders(state)};
  connect::ProviderAddresses& at = context.addresses;
  // The slots point into the local context, so the table must be used up before the context is
  // returned.
  const std::pair<const char*, std::string*> overrides[] = {
      {"VARMELLO_TELEGRAM_API_BASE", &context.telegram_api_base},
      {"VARMELLO_SLACK_API_BASE", &at.slack_api_base},
      {"VARMELLO_GRAPH_BASE", &at.graph_base},
      {"VARMELLO_ENTRA_LOGIN_BASE", &at.entra_login_base},
      {"VARMELLO_GRAPH_SCOPE", &at.graph_default_scope},
      {"VARMELLO_EMAIL_API_ENDPOINT", &at.email_api_endpoint},
      {"VARMELLO_MAILGUN_US_BASE", &at.mailgun_us_base},
      {"VARMELLO_MAILGUN_EU_BASE", &at.mailgun_eu_base},
      {"VARMELLO_MAIL_RELAY_US_BASE", &at.relay_us_base},
      {"VARMELLO_MAIL_RELAY_EU_BASE", &at.relay_eu_base},
      {"VARMELLO_TWILIO_BASE", &at.twilio_base},
      {"VARMELLO_META_GRAPH_BASE", &at.meta_graph_base},
  };
  const sync::Environment& env = sync::Environment::process();
  for (const auto& [name, slot] : overrides) {
    // An unset or blank variable leaves the field's default in place.
    if (auto value = env.non_blank(name)) {
      std::string base(base::trim_white_space(*value));
      while (base.ends_with('/')) base.pop_back();
      *slot = std::move(base);
    }
  }
  return context;
}

}  // namespace varmello::daemon
