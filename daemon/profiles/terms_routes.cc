// The terms acceptance: its status, and recording an acceptance in the state file and in the
// active profile.

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/profiles_routes.h"
#include "profile/profile_store.h"
#include "profile/terms_store.h"
#include "sync/config/sovereignty.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::profiles {

namespace {

struct TermsAcceptReq {
  std::string terms_version;
  std::string locale;
  // The "Start offline" choice: the local-only network mode, saved before anything starts.
  bool offline = false;
};
VARMELLO_RECORD(TermsAcceptReq, JDEF(terms_version), JDEF(locale), JDEF(offline));

struct TermsStatusDto {
  std::string current_version{profile::kCurrentTermsVersion};
  bool accepted = false;
  std::optional<profile::TermsAcceptanceRecord> record;
};
VARMELLO_RECORD(TermsStatusDto, JREQ(current_version), JREQ(accepted), JREQ(record));

// The accept answer writes its keys, and the record's, in alphabetical order.
struct SortedTermsRecord {
  std::uint64_t accepted_at_ms = 0;
  std::string app_version;
  std::string locale;
  std::string terms_version;
};
VARMELLO_RECORD(SortedTermsRecord, JREQ(accepted_at_ms), JREQ(app_version), JREQ(locale),
                JREQ(terms_version));

struct TermsAcceptDto {
  bool accepted = false;
  bool ok = true;
  SortedTermsRecord record;
};
VARMELLO_RECORD(TermsAcceptDto, JREQ(accepted), JREQ(ok), JREQ(record));

std::function<std::optional<profile::TermsAcceptanceRecord>()> load_terms_task(
    std::filesystem::path dir) {
  return [dir] { return profile::load_terms_acceptance(dir); };
}

std::function<base::Result<void>()> save_terms_task(std::filesystem::path dir,
                                                    profile::TermsAcceptanceRecord record) {
  return [dir, record] { return profile::save_terms_acceptance(dir, record); };
}

std::function<base::Result<void>(profile::VuradProfileConfig&)> terms_change(
    profile::TermsAcceptanceRecord record) {
  return [record](profile::VuradProfileConfig& document) {
    document.terms_acceptance = record;
    document.updated_at_ms = base::unix_ms();
    return base::Result<void>();
  };
}

// Saves the local-only mode into the profile the sovereignty routes keep (its other settings
// stay) and audits the change as those routes do.
std::function<base::Result<void>()> save_offline_task(std::filesystem::path dir,
                                                      vault::VaultManager vault) {
  return [dir, vault = std::move(vault)]() mutable -> base::Result<void> {
    // Changed as stored at the write: a sovereignty save answered meanwhile keeps its settings.
    const sync::NetworkSovereigntyProfile profile = TRY(sync::update_network_sovereignty_profile(
        dir, [](sync::NetworkSovereigntyProfile& stored) {
          stored.mode = sync::NetworkSovereigntyMode::LocalOnly;
        }));
    base::json::Value details;
    (void)base::json::Value::parse(
        profile.mesh_hub_enabled ? R"({"mesh_hub_enabled":true})" : R"({"mesh_hub_enabled":false})",
        details);
    // The change stands whether or not the chain takes the entry.
    (void)vault::append_audit_chain_entry(vault, "user", "sovereignty_mode_changed", "local_only",
                                          details);
    return base::ok();
  };
}

}  // namespace

}  // namespace varmello::daemon::profiles

namespace varmello::daemon {

boost::asio::awaitable<bool> settle_terms_acceptance(AppState& state) {
  using namespace profiles;
  auto load = load_terms_task(config_dir(state));
  auto file = co_await blocking_task(std::move(load));
  std::optional<profile::TermsAcceptanceRecord> file_record;
  if (file) file_record = std::move(*file);
  if (profile::terms_accepted(file_record)) co_return true;
  std::optional<profile::TermsAcceptanceRecord> profile_record;
  if (auto document = co_await load_enriched_profile(state)) {
    profile_record = document->terms_acceptance;
  }
  auto chosen = profile::choose_terms_record(file_record, profile_record);
  if (!profile::terms_accepted(chosen)) co_return false;
  // A failed copy is not fatal here: the profile still holds the acceptance.
  auto save = save_terms_task(config_dir(state), *chosen);
  (void)co_await blocking_task(std::move(save));
  co_return true;
}

}  // namespace varmello::daemon

namespace varmello::daemon::profiles {

http::HandlerResult terms_status_handler(AppState& state, http::Request&) {
  auto load = [dir = config_dir(state)] { return profile::read_terms_acceptance(dir); };
  auto file = co_await blocking_task(std::move(load));
  if (!file) co_return http::api_err(500, file.error());
  if (!*file) co_return http::api_err(500, file->error());
  std::optional<profile::TermsAcceptanceRecord> file_record;
  if ((*file)->present) file_record = std::move((*file)->value);
  std::optional<profile::TermsAcceptanceRecord> profile_record;
  if (auto document = co_await load_enriched_profile(state)) {
    profile_record = document->terms_acceptance;
  }
  TermsStatusDto status;
  status.record = profile::choose_terms_record(file_record, profile_record);
  status.accepted = profile::terms_accepted(status.record);
  co_return json_response_with_notice(status, (*file)->notice);
}

http::HandlerResult terms_accept_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<TermsAcceptReq>(request);
  if (!body) co_return std::move(body).error();
  profile::TermsAcceptanceRecord record;
  record.terms_version = std::string(base::trim_white_space(body->terms_version));
  if (record.terms_version.empty()) record.terms_version = profile::kCurrentTermsVersion;
  record.accepted_at_ms = base::unix_ms();
  record.locale = std::string(base::trim_white_space(body->locale));
  if (record.locale.empty()) record.locale = "hu";
  record.app_version = std::string(kProgramVersion);
  auto was = load_terms_task(config_dir(state));
  auto before = co_await blocking_task(std::move(was));
  const bool accepted_before = before && profile::terms_accepted(*before);
  if (body->offline) {
    // Before the acceptance is recorded: the endpoints it lets start must find local-only.
    auto offline = save_offline_task(config_dir(state), state.vault.clone());
    auto chosen = co_await blocking_task(std::move(offline));
    if (!chosen) co_return http::api_err(500, chosen.error());
    if (!*chosen) co_return http::api_err(500, chosen->error());
  }
  auto save = save_terms_task(config_dir(state), record);
  auto saved = co_await blocking_task(std::move(save));
  if (!saved) co_return http::api_err(500, saved.error());
  // The profile's copy: changed under the profile file's lock, so a concurrent save keeps it.
  auto active = co_await active_profile_path(state);
  auto copy = update_profile_task(active.path, terms_change(record));
  auto copied = co_await blocking_task(std::move(copy));
  // One copy is enough for the acceptance to hold (the status reads either); with neither
  // written nothing records it, and the caller must not be told it was accepted.
  if (!*saved && (!copied || !*copied)) co_return http::api_err(500, saved->error());
  // What waited for the acceptance starts now, in the mode the user chose (a repeated
  // acceptance changes nothing unless it brought the offline choice).
  if (!accepted_before || body->offline) co_await apply_network_mode(state);
  co_return http::json_response(TermsAcceptDto{
      .accepted = profile::terms_accepted(record),
      .ok = true,
      .record = {record.accepted_at_ms, record.app_version, record.locale, record.terms_version}});
}

}  // namespace varmello::daemon::profiles
