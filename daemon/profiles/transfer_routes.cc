// Export of the active profile in the clear, and import of such a document under an apply mask.

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/cloud_document.h"
#include "profile/history.h"
#include "profile/import_apply.h"

namespace varmello::daemon::profiles {

namespace {

struct ProfileImportReq {
  profile::VuradProfileConfig profile;
  std::optional<profile::ProfileSyncMask> apply_mask;
};
VARMELLO_RECORD(ProfileImportReq, JREQ(profile), JDEF(apply_mask));

}  // namespace

http::HandlerResult profile_export_handler(AppState& state, http::Request&) {
  auto document = co_await load_enriched_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  // A failed export leaves the carried snapshot, cut to the mask's tables, in the copy.
  auto exported = profile::local_document_for_cloud(*document);
  co_await attach_superapp_snapshot(state, exported, snapshot_scope_from_mask(document->sync_mask));
  co_return http::json_response(exported);
}

http::HandlerResult profile_import_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<ProfileImportReq>(request);
  if (!body) co_return std::move(body).error();
  auto mask = body->apply_mask.value_or(body->profile.sync_mask);
  auto active = co_await active_profile_path(state);
  // The state as it was goes into the history when it can: a copy that cannot be made (a full
  // disk, a file where the history folder belongs) does not hold back the change the user asked
  // for, which would otherwise fail for as long as the history folder does.
  auto current = co_await export_full_profile_with_superapp(state);
  if (current) {
    auto record = snapshot_task(active.path, "pre-import", "JSON importálás előtti mentés",
                                std::move(*current), profile::SkipIfUnchanged::no);
    (void)co_await blocking_task(std::move(record));
  }
  auto incoming = std::move(body->profile);
  // The carried module records go to the vault's tables, not into the profile file.
  auto merged =
      co_await merge_superapp_snapshot(state, std::move(incoming.sections.superapp_snapshot));
  incoming.sections.superapp_snapshot.reset();
  auto apply = apply_task(import_paths(state, active.path), std::move(incoming), mask);
  auto applied = co_await blocking_value(std::move(apply), 400);
  if (!applied) co_return std::move(applied).error();
  co_return profile_answer_with_import(*applied, merged);
}

}  // namespace varmello::daemon::profiles
