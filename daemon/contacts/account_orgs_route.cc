// GET "/api/companies/quendrial-orgs": the organisations of the identity-service login settings,
// of the signed-in account, and those stored companies are linked to; no id twice.

#include "auth/service.h"
#include "base/text.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/deployment.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {
namespace {

struct QuendrialOrgRefDto {
  std::string org_id;
  std::string org_name;
  std::string source;
  std::string manage_url;
};
VARMELLO_RECORD(QuendrialOrgRefDto, JREQ(org_id), JREQ(org_name), JREQ(source), JREQ(manage_url));

// The part of the address after its first at sign, up to the next one.
std::string mail_domain(const std::optional<std::string>& email) {
  if (!email) return std::string(vault::kIdentityPersonalDomain);
  const std::size_t at = email->find('@');
  if (at == std::string::npos) return std::string(vault::kIdentityPersonalDomain);
  const std::size_t end = email->find('@', at + 1);
  return email->substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

bool listed(const std::vector<QuendrialOrgRefDto>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& entry) { return entry.org_id == id; });
}

}  // namespace

http::HandlerResult companies_quendrial_orgs_handler(AppState& state, http::Request&) {
  const std::string manage_url = std::string(vault::kIdentityPublicSite) + "/hu/account/dashboard";
  auto config_task =
      [vault = state.vault.clone()]() mutable -> base::Result<vault::QuendrialAuthConfig> {
    return vault::get_quendrial_auth(vault);
  };
  auto config = co_await blocking_value(std::move(config_task), 500);
  const std::string configured = config ? vault::trimmed_text(config->org_id) : std::string();
  std::optional<auth::QuendrialSessionStatusDto> status;
  if (state.auth) status = co_await state.auth->status();
  std::vector<QuendrialOrgRefDto> orgs;
  std::string settings_id = configured;
  if (settings_id.empty() && status) settings_id = vault::trimmed_text(status->org_id);
  if (!settings_id.empty()) {
    orgs.push_back(
        {settings_id, "Quendrial ID Szervezet (" + settings_id + ")", "quendrial-id", manage_url});
  }
  if (status && status->user && !listed(orgs, status->user->sub)) {
    const auto& user = *status->user;
    const std::string name = user.name                 ? *user.name
                             : user.preferred_username ? *user.preferred_username
                                                       : std::string("Saját Szervezet");
    orgs.push_back({"qvorg_" + vault::first_characters(user.sub, 12),
                    name + " (" + mail_domain(user.email) + ")", "quendrial-id_account",
                    manage_url});
  }
  auto list_task = [vault = state.vault.clone()]() mutable { return vault::list_companies(vault); };
  if (auto companies = co_await blocking_value(std::move(list_task), 500)) {
    for (const auto& company : *companies) {
      if (vault::blank_text(company.quendrial_org_id) || listed(orgs, company.quendrial_org_id)) {
        continue;
      }
      orgs.push_back(
          {company.quendrial_org_id,
           company.quendrial_org_name.empty() ? company.name : company.quendrial_org_name,
           "linked_company", manage_url});
    }
  }
  co_return http::json_response(orgs);
}

}  // namespace varmello::daemon
