// The history of the active profile: list, snapshot on demand, delete, restore.

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/profile_handlers.h"
#include "daemon/profiles/profile_tasks.h"
#include "daemon/profiles/set_aside_answer.h"
#include "daemon/profiles/superapp_snapshot.h"
#include "profile/history.h"
#include "profile/import_apply.h"

namespace varmello::daemon::profiles {

namespace {

struct ProfileHistorySnapshotReq {
  std::optional<std::string> label;
};
VARMELLO_RECORD(ProfileHistorySnapshotReq, JDEF(label));

std::string snapshot_label(std::string_view body) {
  auto request = base::json::read_json<ProfileHistorySnapshotReq>(body);
  if (request && request->label) {
    auto trimmed = base::trim_white_space(*request->label);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Kézi biztonsági mentés";
}

}  // namespace

http::HandlerResult profile_history_list_handler(AppState& state, http::Request&) {
  auto active = co_await active_profile_path(state);
  auto list = list_history_task(active.path);
  auto outcome = co_await blocking_task(std::move(list));
  if (!outcome) co_return http::api_err(500, outcome.error());
  co_return json_answer_noting_set_aside(*outcome, config_dir(state));
}

http::HandlerResult profile_history_create_handler(AppState& state, http::Request& request) {
  auto body = co_await request.body();
  auto label = snapshot_label(body ? *body : std::string_view());
  auto document = co_await export_full_profile_with_superapp(state);
  if (!document) co_return http::api_err(500, document.error());
  auto active = co_await active_profile_path(state);
  auto record = snapshot_task(active.path, "manual-snapshot", label, std::move(*document),
                              profile::SkipIfUnchanged::no);
  auto outcome = co_await blocking_value(std::move(record), 500);
  if (!outcome) co_return std::move(outcome).error();
  co_return http::json_response(**outcome);
}

http::HandlerResult profile_history_delete_handler(AppState& state, http::Request& request) {
  auto active = co_await active_profile_path(state);
  auto remove = delete_history_task(active.path, std::string(request.path_param("id")));
  auto outcome = co_await blocking_value(std::move(remove), 400);
  if (!outcome) co_return std::move(outcome).error();
  co_return http::json_response(http::OkBody{.ok = *outcome});
}

http::HandlerResult profile_history_restore_handler(AppState& state, http::Request& request) {
  auto active = co_await active_profile_path(state);
  auto load = load_history_task(active.path, std::string(request.path_param("id")));
  auto loaded = co_await blocking_value(std::move(load), 404);
  if (!loaded) co_return std::move(loaded).error();
  // The state as it was goes into the history when it can: a copy that cannot be made (a full
  // disk, a file where the history folder belongs) does not hold back the change the user asked
  // for, which would otherwise fail for as long as the history folder does.
  auto current = co_await export_full_profile_with_superapp(state);
  if (current) {
    auto record = snapshot_task(active.path, "pre-restore", "Visszaállítás előtti mentés",
                                std::move(*current), profile::SkipIfUnchanged::no);
    (void)co_await blocking_task(std::move(record));
  }
  auto document = std::move(loaded->profile);
  auto merged =
      co_await merge_superapp_snapshot(state, std::move(document.sections.superapp_snapshot));
  document.sections.superapp_snapshot.reset();
  // Every section of the snapshot is taken back, while the profile keeps its current sync mask:
  // a restore never puts tables or sections the user has since kept on this machine (contacts,
  // remote hosts with their PINs) back into the cloud copy, nor switches cloud sync on.
  profile::ProfileSyncMask every_section;
  auto apply = apply_task(import_paths(state, active.path), std::move(document), every_section,
                          profile::KeptSyncMask::stored_mask);
  auto outcome = co_await blocking_task(std::move(apply));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  co_return profile_answer_with_import(**outcome, merged);
}

}  // namespace varmello::daemon::profiles
