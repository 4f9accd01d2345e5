// The file tools: inspection of one entry, bulk rename with its undo snapshots, and the folder,
// file and duplicate comparisons. Each route runs its one operation on the blocking pool.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/files/walled_entries_internal.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "ops/compare_dirs.h"
#include "ops/duplicates.h"
#include "ops/file_diff.h"
#include "ops/rename_apply.h"
#include "ops/rename_preview.h"

namespace varmello::daemon {

namespace {

struct InspectQuery {
  std::string uri;
  bool hash = false;
};
VARMELLO_RECORD(InspectQuery, JREQ(uri), JDEF(hash));

struct CompareFilesReq {
  std::string left_uri;
  std::string right_uri;
  bool force_hex = false;
};
VARMELLO_RECORD(CompareFilesReq, JREQ(left_uri), JREQ(right_uri), JDEF(force_hex));

struct DuplicatesReq {
  std::string root_uri;
  std::uint64_t min_size = 0;
  bool show_hidden = false;
};
VARMELLO_RECORD(DuplicatesReq, JREQ(root_uri), JDEF(min_size), JDEF(show_hidden));

struct UndoAnswer {
  bool ok = true;
  std::uint64_t reverted = 0;
};
VARMELLO_RECORD(UndoAnswer, JREQ(ok), JREQ(reverted));

// One operation on the blocking pool: its failure answers `failure_status`, a failed task 500.
template <class F>
http::HandlerResult answer_operation(F work, unsigned failure_status) {
  co_return co_await blocking_answer(std::move(work), failure_status);
}

}  // namespace

http::HandlerResult ops_inspect_handler(AppState&, http::Request& request) {
  auto query = http::query<InspectQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused) {
    co_return http::api_err(400, refused.error());
  }
  auto work = [query = std::move(*query)] {
    return ops::inspect_file(query.uri,
                             query.hash ? ops::InspectHash::always : ops::InspectHash::when_small);
  };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_rename_preview_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<ops::MultiRenameRequest>(request);
  if (!body) co_return std::move(body).error();
  auto work = [rename = std::move(*body)] { return ops::preview_multi_rename(rename); };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_rename_apply_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<ops::MultiRenameRequest>(request);
  if (!body) co_return std::move(body).error();
  // Renaming takes no file or folder of the service's own, as the single rename does not.
  auto refusal = co_await refuse_walled_entries(state, body->uris);
  if (refusal) co_return std::move(*refusal);
  auto work = [rename = std::move(*body), snapshots = state.snapshots_dir] {
    return ops::apply_multi_rename(rename, snapshots);
  };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_rename_snapshots_handler(AppState& state, http::Request&) {
  auto work = [snapshots = state.snapshots_dir] { return ops::list_rename_snapshots(snapshots); };
  auto answer = answer_operation(std::move(work), 500);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_rename_undo_handler(AppState& state, http::Request& request) {
  auto work = [id = std::string(request.path_param("id")),
               snapshots = state.snapshots_dir]() -> base::Result<UndoAnswer> {
    return UndoAnswer{.reverted = TRY(ops::undo_rename_snapshot(id, snapshots))};
  };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_compare_dirs_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<ops::DirCompareRequest>(request);
  if (!body) co_return std::move(body).error();
  auto work = [compare = std::move(*body)] { return ops::compare_directories(compare); };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_compare_files_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<CompareFilesReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [compare = std::move(*body)] {
    return ops::diff_files(compare.left_uri, compare.right_uri,
                           compare.force_hex ? ops::DiffView::force_hex : ops::DiffView::automatic);
  };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

http::HandlerResult ops_compare_duplicates_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<DuplicatesReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [scan = std::move(*body)] {
    return ops::find_duplicates(
        scan.root_uri, scan.min_size,
        scan.show_hidden ? ops::HiddenFiles::include : ops::HiddenFiles::skip);
  };
  auto answer = answer_operation(std::move(work), 400);
  co_return co_await std::move(answer);
}

}  // namespace varmello::daemon
