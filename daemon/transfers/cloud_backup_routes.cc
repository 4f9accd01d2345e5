// Backups of transfer state in the profile and the cloud: one job's snapshot backed up, the
// stored snapshots listed, forgotten and restored as paused jobs; the transfer audit log joined
// with the profile's copy, and the sync of the newest rows and every completed job.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer_audit.h"
#include "core/transfer_job.h"
#include "core/transfer_snapshot.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/transfers/cloud_push.h"
#include "daemon/transfers/transfer_profile.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

namespace {

using profiles::resolve_active_profile_sub;
using transfer_profile::ActiveProfile;
using transfer_profile::load_active_profile;
using transfer_profile::ProfileChange;
using transfer_profile::resolve_active_profile;
using transfer_profile::update_profile;

// The handlers join two sources: the transfer manager, with its live jobs and audit log, and the
// active profile's document. Backup and sync collect snapshots and rows from the manager and pass
// them to one push, which saves them in the local profile before it tries the cloud. Only a failed
// local save comes back as an error, answered with 500; a cloud step that is skipped or fails
// still gives a normal answer with a note. Delete changes the profile alone, and restore carries a
// snapshot from the profile back to the manager.
constexpr std::size_t kBackupAuditRows = 30;
constexpr std::size_t kSyncAuditRows = 500;
constexpr std::string_view kBackupNotFound =
    "A k\u00e9rt \u00e1tviteli \u00e1llapot ment\u00e9s nem tal\u00e1lhat\u00f3.";

// The JSON objects these routes build, keys in alphabetical order.
struct BackupAnswer {
  std::string note;
  bool ok = true;
  core::TransferJobCloudSnapshot snapshot;
  // False is not a failure: the snapshot is already in the local profile, and the note tells why
  // the cloud was not updated.
  bool synced_to_cloud = false;
};
VARMELLO_RECORD(BackupAnswer, JREQ(note), JREQ(ok), JREQ(snapshot), JREQ(synced_to_cloud));

struct AuditCloudQuery {
  std::uint64_t limit = 100;
  std::optional<std::string> format;  // accepted and ignored
};
VARMELLO_RECORD(AuditCloudQuery, JDEF(limit), JDEF(format));

struct AuditCloudAnswer {
  // Rows found in the local profile's copy; nothing is fetched from the cloud for it. Both counts
  // are taken before the merge and the limit, so with 40 stored rows, 30 local ones and a limit of
  // 10 they stay 40 and 30 beside at most 10 entries.
  std::uint64_t cloud_count = 0;
  std::vector<core::TransferAuditEntry> entries;
  std::uint64_t local_count = 0;
};
VARMELLO_RECORD(AuditCloudAnswer, JREQ(cloud_count), JREQ(entries), JREQ(local_count));

struct AuditSyncAnswer {
  std::uint64_t count = 0;
  std::string note;
  bool ok = true;
  // Snapshots handed to the push, counted before it runs, so it can be above zero while
  // synced_to_cloud is false.
  std::uint64_t snapshots_synced = 0;
  bool synced_to_cloud = false;
};
VARMELLO_RECORD(AuditSyncAnswer, JREQ(count), JREQ(note), JREQ(ok), JREQ(snapshots_synced),
                JREQ(synced_to_cloud));

std::string job_id_of(const http::Request& request) {
  return std::string(request.path_param("id"));
}

// Made in a plain function: g++ 12 mishandles lambdas that capture by move inside a coroutine.
ProfileChange forget_snapshot(std::string id, std::shared_ptr<bool> removed) {
  // The change is moved into update_profile, so the handler learns the outcome through the shared
  // flag.
  return [id = std::move(id), removed](profile::VuradProfileConfig& document) {
    auto& states = document.sections.transfer_states;
    // With three snapshots of which one matches, the size goes from 3 to 2 and the flag becomes
    // true; with no match it stays 3 and the flag is false.
    std::size_t before = states.size();
    std::erase_if(states, [&](const core::TransferJobCloudSnapshot& s) { return s.id == id; });
    *removed = states.size() < before;
    // An unknown id is still a success here; the handler reports it as ok=false.
    return base::Result<void>();
  };
}

}  // namespace

http::HandlerResult transfer_cloud_backups_list_handler(AppState& state, http::Request&) {
  auto document = co_await load_active_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  co_return http::json_response(document->sections.transfer_states);
}

http::HandlerResult transfer_cloud_backup_handler(AppState& state, http::Request& request) {
  auto snapshot = co_await state.transfers.export_cloud_snapshot(job_id_of(request));
  // Any failed export is answered with 404, before anything is saved or pushed.
  if (!snapshot) co_return http::api_err(404, snapshot.error());
  std::vector<core::TransferAuditEntry> rows =
      co_await state.transfers.list_audit_log(kBackupAuditRows);
  // A copy, because the push consumes its list and the answer still needs the snapshot afterwards.
  std::vector<core::TransferJobCloudSnapshot> states = {*snapshot};
  auto pushed =
      co_await push_transfer_profile_updates_to_cloud(state, std::move(states), std::move(rows));
  if (!pushed) co_return http::api_err(500, pushed.error());
  co_return http::json_response(BackupAnswer{.note = std::move(pushed->note),
                                             .snapshot = std::move(*snapshot),
                                             .synced_to_cloud = pushed->synced_to_cloud});
}

http::HandlerResult transfer_cloud_backup_delete_handler(AppState& state, http::Request& request) {
  ActiveProfile active = co_await resolve_active_profile(state);
  auto removed = std::make_shared<bool>(false);
  ProfileChange change = forget_snapshot(job_id_of(request), removed);
  // The cloud keeps its copy: only the local profile forgets the snapshot.
  // A removal the file could not keep is no removal: the snapshot is still there.
  auto written = co_await update_profile(active.path, std::move(change));
  // Must come before the flag is read: the flag may already be true although the write failed.
  if (!written) co_return http::api_err(500, written.error());
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult transfer_cloud_backup_restore_handler(AppState& state, http::Request& request) {
  auto document = co_await load_active_profile(state);
  if (!document) co_return http::api_err(500, document.error());
  const std::string id = job_id_of(request);
  // Refers into the document, which lives in this coroutine, so the iterator found below stays
  // valid while the restore is awaited.
  const auto& states = document->sections.transfer_states;
  auto found = std::find_if(states.begin(), states.end(),
                            [&](const core::TransferJobCloudSnapshot& s) { return s.id == id; });
  if (found == states.end()) {
    co_return http::json_response(http::ErrorBody{.error = std::string(kBackupNotFound)}, 404);
  }
  auto restored = co_await state.transfers.restore_cloud_snapshot(*found);
  // 400 means the snapshot was found but could not be restored; an unknown id got 404 above.
  if (!restored) co_return http::api_err(400, restored.error());
  co_return http::json_response(core::compact_job_for_wire(*restored));
}

http::HandlerResult transfers_audit_cloud_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<AuditCloudQuery>(request);
  if (!query) co_return std::move(query).error();
  // Reads up to 500 rows whatever limit was asked for, so that the merge sees them before the cut.
  std::vector<core::TransferAuditEntry> local = co_await state.transfers.list_audit_log(500);
  auto document = co_await load_active_profile(state);
  std::vector<core::TransferAuditEntry> stored;
  // An unreadable profile is no error here, unlike in the backup list: the answer then holds the
  // local rows alone, with a cloud_count of 0.
  if (document) stored = std::move(document->sections.transfer_audit);
  // Has to stay ahead of the merge, which moves the stored rows away.
  AuditCloudAnswer answer{.cloud_count = stored.size(), .local_count = local.size()};
  answer.entries = core::merge_transfer_audit(std::move(stored), local);
  // A limit of 0 becomes 1 and one of 9000 becomes 500; the resize below only ever shortens the
  // list, keeping its front.
  const std::uint64_t limit = std::clamp<std::uint64_t>(query->limit, 1, 500);
  if (answer.entries.size() > limit) answer.entries.resize(limit);
  co_return http::json_response(answer);
}

http::HandlerResult transfers_audit_cloud_sync_handler(AppState& state, http::Request&) {
  std::vector<core::TransferAuditEntry> rows =
      co_await state.transfers.list_audit_log(kSyncAuditRows);
  std::vector<core::TransferJobCloudSnapshot> snapshots;
  std::vector<core::TransferJob> jobs = co_await state.transfers.list_jobs();
  for (const core::TransferJob& job : jobs) {
    if (job.status != core::TransferJobStatus::completed) continue;
    auto snapshot = co_await state.transfers.export_cloud_snapshot(job.id);
    // A job whose export fails is left out, so it does not stop the sync of the others.
    if (snapshot) snapshots.push_back(std::move(*snapshot));
  }
  // The sizes are read now because both lists are moved into the push next.
  AuditSyncAnswer answer{.count = rows.size(), .snapshots_synced = snapshots.size()};
  auto pushed =
      co_await push_transfer_profile_updates_to_cloud(state, std::move(snapshots), std::move(rows));
  if (!pushed) co_return http::api_err(500, pushed.error());
  answer.note = std::move(pushed->note);
  answer.synced_to_cloud = pushed->synced_to_cloud;
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
