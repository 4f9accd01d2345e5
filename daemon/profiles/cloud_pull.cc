// POST "/api/profile/cloud/pull": the cloud copy fetched, its sealed sections opened, and
// applied to the active profile under the local mask after a history snapshot of the local
// state.

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/cloud_calls.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/history.h"
#include "profile/import_apply.h"
#include "profile/profile_paths.h"

namespace varmello::daemon::profiles {

http::HandlerResult profile_cloud_pull_handler(AppState& state, http::Request&) {
  auto loaded = co_await load_enriched_profile(state);
  if (!loaded) co_return http::api_err(500, loaded.error());
  auto local = std::move(*loaded);
  auto endpoint = profile::validate_cloud_endpoint(local.cloud_endpoint_url);
  if (!endpoint) co_return http::api_err(400, endpoint.error());
  if (auto refusal = enforce_outbound_egress(state, kPullEgressService, *endpoint)) {
    co_return std::move(*refusal);
  }
  auto token = co_await cloud_access_token(state);
  if (!token) co_return token_failure_answer(token.error(), "Quendrial Cloud letöltéshez");

  auto client = co_await cloud_client();
  auto fetch = profile::cloud_profile_get_request(*endpoint, token->view());
  fetch.service = std::string(kPullEgressService);
  auto answer = co_await send_with_one_retry(client, std::move(fetch));
  if (!answer) co_return send_failure(answer.error());
  if (answer->status == 404) {
    co_return http::api_err(404,
                            "Még nincs mentett Quendrial Cloud pillanatkép a fiókodban (404). "
                            "Töltsd fel először ezen a gépen!");
  }
  if (!answer->success()) {
    co_return cloud_status_failure(*answer);
  }
  auto etag = profile::response_etag(*answer);
  auto read = base::json::read_json<profile::VuradProfileConfig>(answer->body);
  if (!read) {
    co_return http::api_err(502, "Érvénytelen profil JSON: " + read.error().message_without_path());
  }
  // The push only ever writes the sections sealed with the account's key, so a copy that carries
  // them in the clear was not written by a machine of the account: whoever wrote it (the cloud
  // service included, which must only ever hold them sealed) would otherwise choose this
  // machine's settings and module records.
  if (!read->zk_sections_envelope) {
    co_return http::api_err(502,
                            "Zero-Knowledge védelem: a felhő-pillanatkép nem titkosított, ezért "
                            "nem alkalmazható.");
  }
  auto active = co_await active_profile_path(state);
  auto open = open_task(state.vault.clone(), active.sub.value_or(""), std::move(*read));
  auto opening = co_await blocking_task(std::move(open));
  if (!opening) co_return http::api_err(500, opening.error());
  auto opened = std::move(*opening);
  if (!opened) {
    co_return http::api_err(
        423,
        "Zero-Knowledge védelem: nem sikerült visszafejteni a felhő-pillanatképet — ha saját "
        "szinkron jelmondatot állítottál be egy másik gépen, add meg itt a Beállítások → "
        "Quendrial Cloud Szinkron fülön (" +
            opened.error().to_string() + ")");
  }
  auto cloud = std::move(*opened);
  if (etag) cloud.etag = etag;
  auto carried = std::move(cloud.sections.superapp_snapshot);
  cloud.sections.superapp_snapshot.reset();

  // The state as it was goes into the history when it can: a copy that cannot be made (a full
  // disk, a file where the history folder belongs) does not hold back the change the user asked
  // for, which would otherwise fail for as long as the history folder does.
  auto current = co_await export_full_profile_with_superapp(state);
  if (current) {
    auto record = snapshot_task(active.path, "pre-cloud-pull", "Felhő letöltés előtti helyi mentés",
                                std::move(*current), profile::SkipIfUnchanged::no);
    (void)co_await blocking_task(std::move(record));
  }
  // The carried module records belong in the vault's tables, merged after the local copy above
  // was recorded.
  auto merged = co_await merge_superapp_snapshot(state, std::move(carried));
  // The mask read before the request went out chooses the sections; the profile keeps the mask
  // it holds now, so a change the user made while the cloud answered is not undone.
  auto apply = apply_task(import_paths(state, active.path), std::move(cloud), local.sync_mask,
                          profile::KeptSyncMask::stored_mask);
  auto applied = co_await blocking_value(std::move(apply), 500);
  if (!applied) co_return std::move(applied).error();
  co_return profile_answer_with_import(*applied, merged);
}

}  // namespace varmello::daemon::profiles
