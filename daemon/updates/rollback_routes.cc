// The rollback routes: back up the running version, list, run and delete stored versions. A
// stored package runs only when it lies inside its version folder and its digest matches, and
// only once the store holds a copy of the running version that it replaces.

#include "base/blocking.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/updates/update_status.h"
#include "daemon/updates/updates_handlers.h"
#include "updates/rollbacks.h"
#include "updates/update_prefs.h"
#include "updates/update_records.h"
#include "updates/version_store.h"

namespace varmello::daemon {

namespace {

struct RollbackReq {
  std::string version;
};
VARMELLO_RECORD(RollbackReq, JREQ(version));

struct DeleteAnswer {
  bool ok = false;
};
VARMELLO_RECORD(DeleteAnswer, JREQ(ok));

// The running version has a usable copy in the store: its record, inside its folder, with the
// digest that the copy still has.
bool running_version_stored(const std::filesystem::path& dir) {
  auto stored = updates::find_staged_update_package(dir, updates::kAppVersion);
  return stored &&
         updates::check_package_before_use(
             stored->path, updates::version_folder(dir, updates::kAppVersion), stored->sha256);
}

}  // namespace

http::HandlerResult updates_backup_current_handler(AppState& state, http::Request&) {
  auto task = [dir = updater_base_dir(state)]() -> base::Result<updates::LocalRollbackVersionDto> {
    auto record = TRY(updates::backup_current_version_locally(dir));
    // Without the preferences the copies stay: the count kept may be larger than the default.
    if (auto prefs = updates::read_update_prefs(dir))
      updates::prune_local_rollbacks(dir, prefs->value.keep_rollback_count);
    return record;
  };
  auto saved = co_await base::blocking(std::move(task));
  if (!saved) co_return http::api_err(500, saved.error());
  co_return http::json_response(*saved);
}

http::HandlerResult updates_rollbacks_list_handler(AppState& state, http::Request&) {
  auto task = [dir = updater_base_dir(state)] { return updates::list_local_rollbacks(dir); };
  co_return http::json_response(co_await base::blocking(std::move(task)));
}

http::HandlerResult updates_rollback_apply_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RollbackReq>(request);
  if (!body) co_return std::move(body).error();
  const std::filesystem::path dir = updater_base_dir(state);
  const std::string wanted = updates::sanitize_version_folder(body->version);
  // A name of dots or blanks names no version (the sanitiser would make it the running one).
  std::vector<updates::LocalRollbackVersionDto> stored;
  if (updates::names_a_version(body->version)) stored = updates::list_local_rollbacks(dir);
  std::optional<updates::LocalRollbackVersionDto> found;
  for (updates::LocalRollbackVersionDto& record : stored) {
    if (updates::sanitize_version_folder(record.version) == wanted ||
        record.version == body->version) {
      found = std::move(record);
      break;
    }
  }
  if (!found) {
    co_return http::api_err(404,
                            "Nincs helyi biztonsági mentés ehhez a verzióhoz: " + body->version);
  }
  auto task =
      [dir, path = std::filesystem::path(found->path),
       folder = updates::versions_root(dir) / updates::sanitize_version_folder(found->version),
       recorded =
           found->sha256]() -> std::expected<std::pair<std::string, std::string>, std::string> {
    auto checked = updates::check_package_before_use(path, folder, recorded);
    if (!checked) return std::unexpected(checked.error().to_string());
    // The older package replaces the running program: without a copy of the running version
    // kept first, the version that works would be gone. One that cannot be kept stops here.
    if (!running_version_stored(dir)) {
      auto saved = updates::backup_current_version_locally(dir);
      if (!saved) {
        return std::unexpected("A futó verzió nem menthető el, a visszaállítás elmaradt: " +
                               saved.error().to_string());
      }
    }
    return updates::apply_downloaded_or_cached_package(path, true);
  };
  auto applied = co_await base::blocking(std::move(task));
  if (!applied) co_return http::api_err(500, applied.error());
  co_return http::json_response(updates::InstallUpdateRes{.ok = true,
                                                          .path = found->path,
                                                          .launched = true,
                                                          .mode = applied->first,
                                                          .detail = applied->second});
}

http::HandlerResult updates_rollback_delete_handler(AppState& state, http::Request& request) {
  const std::string_view version = request.path_param("version");
  // A name of dots or blanks would be read as the running version, whose backup would go.
  if (!updates::names_a_version(version)) {
    co_return http::api_err(
        400, "Nem verziónév, egyik tárolt verzió sem törlődik: " + std::string(version) +
                 " (Not a version name; no stored version is deleted.)");
  }
  const std::filesystem::path root = updates::versions_root(updater_base_dir(state));
  const std::filesystem::path target = root / updates::sanitize_version_folder(version);
  if (!updates::path_inside(target, root)) co_return http::api_err(400, "Invalid version folder");
  std::error_code error;
  if (!std::filesystem::exists(target, error)) co_return http::json_response(DeleteAnswer{false});
  std::filesystem::remove_all(target, error);
  co_return http::json_response(DeleteAnswer{!error});
}

}  // namespace varmello::daemon
