// POST "/api/profile/cloud/push": the active profile, filtered by its mask and sealed, written
// over the cloud copy with If-Match, after keeping the cloud copy as a history snapshot and
// passing the overwrite guard; then the drives in a backup mode are backed up.

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/cloud_calls.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/history.h"
#include "profile/overwrite_guard.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon::profiles {

namespace {

struct CloudPushReq {
  bool force = false;
  std::optional<std::string> reason;
};
VARMELLO_RECORD(CloudPushReq, JDEF(force), JDEF(reason));

struct CloudPushConflictDto {
  std::string code;
  std::string reason;
  profile::ProfileContentSummaryDto local_summary;
  profile::ProfileContentSummaryDto remote_summary;
  std::uint64_t remote_updated_at_ms = 0;
  std::optional<std::string> remote_etag;
  std::optional<std::string> saved_cloud_backup_id;
};
VARMELLO_RECORD(CloudPushConflictDto, JREQ(code), JREQ(reason), JREQ(local_summary),
                JREQ(remote_summary), JREQ(remote_updated_at_ms), JREQ(remote_etag),
                JREQ(saved_cloud_backup_id));

constexpr std::string_view kOptInRefusal =
    "A Quendrial Cloud felhőszinkron alapértelmezés szerint ki van kapcsolva (Opt-In). Kapcsold "
    "be a Beállítások → Quendrial Cloud Szinkron fülön!";

// The 409 answer: keys in alphabetical order at every level.
http::Response conflict_answer(const CloudPushConflictDto& conflict) {
  nlohmann::json body = {{"code", conflict.code},
                         {"conflict", nlohmann::json::parse(base::json::to_json(conflict))},
                         {"error", conflict.reason}};
  return http::json_text_response(body.dump(), 409);
}

struct CloudCopy {
  profile::VuradProfileConfig document;
  std::optional<std::string> etag;
};

// The cloud copy as read with one GET, or none when it cannot be had.
boost::asio::awaitable<std::optional<CloudCopy>> read_cloud_copy(const auth::HttpClient& client,
                                                                 const std::string& endpoint,
                                                                 const auth::SecretText& token) {
  auto request = profile::cloud_profile_get_request(endpoint, token.view());
  request.service = std::string(kPullEgressService);
  auto answer = co_await client.send(std::move(request));
  if (!answer || !answer->success()) co_return std::nullopt;
  auto document = profile::parse_profile_document(answer->body);
  if (!document) co_return std::nullopt;
  co_return CloudCopy{std::move(*document), profile::response_etag(*answer)};
}

// The stored profile after an upload: the new etag and time, no module snapshot.
std::function<base::Result<void>(profile::VuradProfileConfig&)> push_stamp(
    std::optional<std::string> etag, std::uint64_t pushed_at) {
  return [etag, pushed_at](profile::VuradProfileConfig& stored) {
    stored.sections.superapp_snapshot.reset();
    stored.etag = etag;
    stored.updated_at_ms = pushed_at;
    return base::Result<void>();
  };
}

}  // namespace

http::HandlerResult profile_cloud_push_handler(AppState& state, http::Request& request) {
  // A body that does not read as the options pushes without force; one the HTTP layer cannot
  // take (over its size limit) is refused as on every route.
  auto body = co_await request.body();
  if (!body) co_return http::refusal_response(body.error());
  CloudPushReq options;
  if (auto read = base::json::read_json<CloudPushReq>(*body)) options = std::move(*read);
  auto loaded = co_await load_enriched_profile(state);
  if (!loaded) co_return http::api_err(500, loaded.error());
  auto local = std::move(*loaded);
  std::string first_target(base::trim_white_space(local.cloud_endpoint_url));
  if (first_target.empty()) first_target = profile::cloud_base_url();
  if (auto refusal = enforce_outbound_egress(state, kPushEgressService, first_target)) {
    co_return std::move(*refusal);
  }
  if (!local.sync_mask.cloud_sync_enabled) co_return http::api_err(400, kOptInRefusal);
  auto endpoint = profile::validate_cloud_endpoint(local.cloud_endpoint_url);
  if (!endpoint) co_return http::api_err(400, endpoint.error());
  if (auto refusal = enforce_outbound_egress(state, kPullEgressService, *endpoint)) {
    co_return std::move(*refusal);
  }
  auto token = co_await cloud_access_token(state);
  if (!token) co_return token_failure_answer(token.error(), "Quendrial Cloud felhőszinkronhoz");

  // A failed export leaves the carried snapshot, cut to the mask's tables, in the copy.
  auto outgoing = profile::local_document_for_cloud(local);
  co_await attach_superapp_snapshot(state, outgoing, snapshot_scope_from_mask(local.sync_mask));
  auto client = co_await cloud_client();
  auto active = co_await active_profile_path(state);
  const std::string account = active.sub.value_or("");
  std::optional<std::string> upload_etag;
  if (local.etag && !base::trim_white_space(*local.etag).empty()) {
    upload_etag = std::string(base::trim_white_space(*local.etag));
  }

  auto cloud = co_await read_cloud_copy(client, *endpoint, *token);
  if (cloud) {
    // Only a copy whose sections are sealed with the account's key was written by a machine of
    // the account: one carrying them in the clear is kept as no restore point, which would
    // apply what its writer chose (the pull refuses it for the same reason).
    const bool sealed_copy = cloud->document.zk_sections_envelope.has_value();
    auto open = open_task(state.vault.clone(), account, std::move(cloud->document));
    auto opening = co_await blocking_task(std::move(open));
    if (!opening) co_return http::api_err(500, opening.error());
    auto opened = std::move(*opening);
    if (!opened) {
      co_return http::api_err(
          423,
          "Zero-Knowledge védelem: nem sikerült visszafejteni a felhőben tárolt pillanatképet — "
          "ellenőrizd a Szinkron jelmondatod vagy oldd fel a Vaultot (" +
              opened.error().to_string() + ")");
    }
    auto remote = std::move(*opened);
    if (cloud->etag) remote.etag = cloud->etag;
    auto cloud_etag = remote.etag;
    if (options.force) upload_etag = cloud_etag;
    std::optional<std::string> backup_id;
    if (sealed_copy) {
      auto backup =
          snapshot_task(active.path, "pre-push-cloud-backup", "Felhő mentés felülírás előtt",
                        remote, profile::SkipIfUnchanged::no);
      auto backed_up = co_await blocking_task(std::move(backup));
      if (backed_up && *backed_up && **backed_up) backup_id = (**backed_up)->id;
    }
    if (!options.force) {
      auto verdict =
          profile::evaluate_cloud_push_overwrite_guard(outgoing, remote, local.etag, cloud_etag);
      if (verdict) {
        co_return conflict_answer({verdict->first, verdict->second,
                                   profile::summarize_profile_content(outgoing),
                                   profile::summarize_profile_content(remote), remote.updated_at_ms,
                                   cloud_etag, backup_id});
      }
    }
  }

  auto seal = seal_task(state.vault.clone(), account, outgoing);
  auto sealing = co_await blocking_task(std::move(seal));
  if (!sealing) co_return http::api_err(500, sealing.error());
  auto sealed = std::move(*sealing);
  if (!sealed) {
    co_return http::api_err(423,
                            "Zero-Knowledge titkosítás nem érhető el — lépj be Quendrial "
                            "ID-vel vagy oldd fel a Vaultot! (" +
                                sealed.error().to_string() + ")");
  }
  auto upload = profile::cloud_profile_put_request(*endpoint, token->view(), *sealed, upload_etag);
  upload.service = std::string(kPushEgressService);
  auto answer = co_await send_with_one_retry(client, std::move(upload));
  if (!answer) co_return send_failure(answer.error());
  if (answer->status == 404) {
    auto host = base::parse_url(profile::cloud_base_url());
    co_return http::api_err(404, "A Quendrial Cloud felhőszinkron végpont (" +
                                     (host ? host->host() : profile::cloud_base_url()) +
                                     "/api/v1/vurad-sync) nem érhető el (404).");
  }
  if (!answer->success()) {
    co_return cloud_status_failure(*answer);
  }
  auto new_etag = profile::response_etag(*answer);
  const auto pushed_at = base::unix_ms();

  // The drives the user put in a backup mode follow the profile; their failures are logged
  // there and never change this answer.
  if (local.sync_mask.drives && state.drive_backups_after_push) {
    // The client lives here: the backups hold a reference to it while they run.
    const auth::HttpClient backup_client =
        client.with_egress_service(std::string(kPushEgressService));
    auto backups = state.drive_backups_after_push(state, backup_client, std::string(token->view()));
    co_await std::move(backups);
  }

  // The new etag and time are changed in the stored file under its lock, so a save that ran
  // meanwhile keeps its content.
  local.sections.superapp_snapshot.reset();
  if (new_etag) local.etag = new_etag;
  local.updated_at_ms = pushed_at;
  auto pushed = outgoing;
  pushed.etag = local.etag;
  pushed.updated_at_ms = pushed_at;
  auto stamp = update_profile_task(active.path, push_stamp(local.etag, pushed_at));
  (void)co_await blocking_task(std::move(stamp));
  auto record = snapshot_task(active.path, "cloud-push", "Quendrial Cloud feltöltés",
                              std::move(pushed), profile::SkipIfUnchanged::no);
  (void)co_await blocking_task(std::move(record));
  co_return http::json_response(local);
}

}  // namespace varmello::daemon::profiles
