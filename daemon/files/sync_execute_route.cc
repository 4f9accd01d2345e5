// Carrying out a reviewed folder synchronisation: deletions at once, copies handed to the
// transfer manager as at most one job per direction. Only deletions that succeeded are counted;
// the ones that failed are reported with their reasons. Every entry path is checked before the
// first deletion, and none may lead out of its folder, neither by ".." nor through a link.

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/json.h"
#include "base/path_within.h"
#include "base/remove_tree.h"
#include "base/syscall.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "core/transfer_enums.h"
#include "core/transfer_job.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/service_folders.h"
#include "daemon/files/files_handlers.h"
#include "daemon/files/safe_rel_path.h"
#include "daemon/files/walled_entries_internal.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "sync/config/settings.h"
#include "vault/quendrial_auth.h"
#include "vfs/file_system.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

enum class SyncActionDirection { left_to_right, right_to_left, delete_left, delete_right };
VARMELLO_ENUM(SyncActionDirection, (left_to_right, "left_to_right"),
              (right_to_left, "right_to_left"), (delete_left, "delete_left"),
              (delete_right, "delete_right"));

struct SyncActionItem {
  std::string rel_path;
  SyncActionDirection direction = SyncActionDirection::left_to_right;
};
VARMELLO_RECORD(SyncActionItem, JREQ(rel_path), JREQ(direction));

struct SyncExecuteReq {
  std::string left_uri;
  std::string right_uri;
  bool verify_after_copy = true;
  std::vector<SyncActionItem> actions;
};
VARMELLO_RECORD(SyncExecuteReq, JREQ(left_uri), JREQ(right_uri), JDEF(verify_after_copy),
                JREQ(actions));

struct FailedDelete {
  std::string rel_path;
  std::string error;
};
VARMELLO_RECORD(FailedDelete, JREQ(rel_path), JREQ(error));

struct SyncExecuteAnswer {
  bool ok = true;
  std::uint64_t deleted_count = 0;
  std::vector<FailedDelete> failed_deletes;
  std::vector<core::TransferJob> jobs;
};
VARMELLO_RECORD(SyncExecuteAnswer, JREQ(ok), JREQ(deleted_count), JREQ(failed_deletes), JREQ(jobs));

// What the blocking part leaves for the job starts.
struct SyncPlan {
  std::uint64_t deleted = 0;
  std::vector<FailedDelete> failed;
  std::vector<transfer::TransferPair> left_to_right;
  std::vector<transfer::TransferPair> right_to_left;
  std::optional<std::string> actor;
  std::string device;
};

constexpr std::string_view kLeadsOutside =
    "The path leads outside the folder through a symbolic link";

std::optional<fs::path> existing_local_folder(std::string_view location) {
  auto uri = core::VfsUri::parse(location);
  if (!uri) return std::nullopt;
  auto path = uri->as_local_path();
  std::error_code error;
  if (!path || !fs::is_directory(*path, error)) return std::nullopt;
  return path;
}

// Removes `target` (a folder with everything in it, else the entry itself; a link is removed,
// never its target). Nothing when nothing stands there; otherwise whether the removal
// succeeded. A link whose target is missing is an entry the comparison listed, so it is removed
// too: skipping it answered the delete as done while the link stayed.
std::optional<std::error_code> remove_target(const fs::path& target) {
  std::error_code error;
  const auto status = fs::status(target, error);
  if (error || !fs::exists(status)) {
    std::error_code own_error;
    if (!fs::is_symlink(fs::symlink_status(target, own_error))) return std::nullopt;
    error.clear();
    fs::remove(target, error);
    return error;
  }
  if (fs::is_directory(status) && !fs::is_symlink(fs::symlink_status(target, error))) {
    // Through folder descriptors: a subfolder swapped for a link meanwhile is never followed.
    if (auto gone = base::remove_tree(target); !gone) {
      error =
          std::error_code(base::os_error_code(gone.error()).value_or(EIO), std::system_category());
    }
  } else {
    fs::remove(target, error);
  }
  return error;
}

// Whether `target`, inside `folder` by its name, stays inside it on disk: no folder on its way
// may be a link that leads elsewhere. The entry itself may be a link (a delete removes the link,
// a copy reads what it stands for or replaces it). `folder` is canonical.
bool stays_inside(const fs::path& folder, const fs::path& target) {
  return base::path_is_within(base::canonical_or_normal(target.parent_path()), folder);
}

// One action with its two targets, checked before anything is done.
struct ResolvedAction {
  const SyncActionItem* action;
  fs::path a;
  fs::path b;
};

// The deletions and the copy lists, in the order of the actions; the error answer of a refused
// relative path. Every path is checked first, so that a refused one leaves everything as it was.
std::expected<SyncPlan, std::string> carry_out_deletions(const SyncExecuteReq& request,
                                                         const fs::path& left,
                                                         const fs::path& right,
                                                         vault::VaultManager vault,
                                                         const base::WalledFolders& walls) {
  const fs::path left_real = base::canonical_or_normal(left);
  const fs::path right_real = base::canonical_or_normal(right);
  std::vector<ResolvedAction> resolved;
  resolved.reserve(request.actions.size());
  for (const SyncActionItem& action : request.actions) {
    auto a = resolve_safe_rel_path(left, action.rel_path);
    auto b = resolve_safe_rel_path(right, action.rel_path);
    if (!a || !b) return std::unexpected("Invalid path: " + action.rel_path);
    bool copy = action.direction == SyncActionDirection::left_to_right ||
                action.direction == SyncActionDirection::right_to_left;
    // A copy that would read or write beyond its folders is refused like a path with "..";
    // such a delete is reported among the failed ones below.
    if (copy && (!stays_inside(left_real, *a) || !stays_inside(right_real, *b))) {
      return std::unexpected("Invalid path: " + action.rel_path);
    }
    resolved.push_back({&action, std::move(*a), std::move(*b)});
  }
  SyncPlan plan;
  for (const ResolvedAction& entry : resolved) {
    const SyncActionItem& action = *entry.action;
    switch (action.direction) {
      case SyncActionDirection::left_to_right:
        plan.left_to_right.emplace_back(base::path_to_text(entry.a), base::path_to_text(entry.b));
        break;
      case SyncActionDirection::right_to_left:
        plan.right_to_left.emplace_back(base::path_to_text(entry.b), base::path_to_text(entry.a));
        break;
      case SyncActionDirection::delete_left:
      case SyncActionDirection::delete_right: {
        bool on_left = action.direction == SyncActionDirection::delete_left;
        const fs::path& target = on_left ? entry.a : entry.b;
        if (!stays_inside(on_left ? left_real : right_real, target)) {
          plan.failed.push_back({.rel_path = action.rel_path, .error = std::string(kLeadsOutside)});
          break;
        }
        // The service's own files and folders, and a folder that holds them, are never deleted.
        if (entry_touches_service_folders(walls, target)) {
          plan.failed.push_back(
              {.rel_path = action.rel_path,
               .error = change_in_service_folders_text(vfs::named_entry(target))});
          break;
        }
        // "link/" names the link: removing it must not empty the folder it leads to.
        auto removed = remove_target(vfs::named_entry(target));
        if (!removed) break;
        if (*removed) {
          plan.failed.push_back(
              {.rel_path = action.rel_path, .error = http::os_error_text(*removed)});
        } else {
          ++plan.deleted;
        }
        break;
      }
    }
  }
  const std::string subject = vault::get_quendrial_auth(vault).subject_id;
  if (!subject.empty()) plan.actor = subject;
  plan.device = sync::default_device_name();
  return plan;
}

}  // namespace

http::HandlerResult ops_sync_execute_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncExecuteReq>(request);
  if (!body) co_return std::move(body).error();
  auto left = existing_local_folder(body->left_uri);
  if (!left) co_return http::api_err(400, "Left directory must be local://");
  auto right = existing_local_folder(body->right_uri);
  if (!right) co_return http::api_err(400, "Right directory must be local://");
  auto work = [&state, request = *body, left = *left, right = *right, vault = state.vault.clone()] {
    return carry_out_deletions(request, left, right, vault, service_folder_wall(state));
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  SyncPlan plan = std::move(*outcome);

  SyncExecuteAnswer answer{.deleted_count = plan.deleted, .failed_deletes = std::move(plan.failed)};
  struct Direction {
    std::vector<transfer::TransferPair>* pairs;
    const fs::path* from;
    const fs::path* to;
    std::string_view label;
  };
  const Direction directions[] = {
      {&plan.left_to_right, &*left, &*right, "Mappa szinkron (A \u2192 B)"},
      {&plan.right_to_left, &*right, &*left, "Mappa szinkron (B \u2192 A)"},
  };
  for (const Direction& direction : directions) {
    if (direction.pairs->empty()) continue;
    auto start = state.transfers.start_pair_job(
        std::move(*direction.pairs), core::TransferMode::copy, body->verify_after_copy,
        core::ConflictPolicy::overwrite, std::string(direction.label),
        base::path_to_text(*direction.from), base::path_to_text(*direction.to), plan.actor,
        plan.device);
    auto job = co_await std::move(start);
    if (!job) co_return http::api_err(400, job.error());
    answer.jobs.push_back(std::move(*job));
  }
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
