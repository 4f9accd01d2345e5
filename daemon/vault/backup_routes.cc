// "Back up now" and its folder: the chosen folder and the state of the backups (GET), the folder
// set or cleared (PUT), and one backup made at once (POST), audited with the folder it made.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_audit_internal.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/catalog_backup.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

struct VaultBackupFolderReq {
  std::optional<std::string> folder;  // none or empty: no folder
};
VARMELLO_RECORD(VaultBackupFolderReq, JDEF(folder));

// A backup's failures are the user's to mend (a folder to choose, to make, to open up), except a
// full disk (507, api_err) and what goes wrong in the copy itself.
unsigned backup_failure_status(const base::Error& error) {
  switch (error.kind()) {
    case base::ErrorKind::invalid_input:
      return 400;
    case base::ErrorKind::permission:
      return 403;
    case base::ErrorKind::not_found:
      return 404;
    case base::ErrorKind::conflict:
      return 409;
    default:
      return 500;
  }
}

// The work's value, or the answer that refuses the request.
template <class F>
boost::asio::awaitable<std::expected<typename std::invoke_result_t<F&>::value_type, http::Response>>
run_backup_work(F work) {
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return std::unexpected(http::api_err(500, outcome.error()));
  if (!*outcome) {
    const base::Error& error = outcome->error();
    co_return std::unexpected(http::api_err(backup_failure_status(error), error));
  }
  co_return std::move(**outcome);
}

}  // namespace

http::HandlerResult vault_backup_get_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::catalog_backup_status(vault);
  };
  auto status = co_await run_backup_work(std::move(work));
  if (!status) co_return std::move(status).error();
  co_return http::json_response(*status);
}

http::HandlerResult vault_backup_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultBackupFolderReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), folder = std::move(body->folder)]() mutable {
    return vault::set_catalog_backup_folder(vault, std::move(folder));
  };
  auto status = co_await run_backup_work(std::move(work));
  if (!status) co_return std::move(status).error();
  nlohmann::json details = {
      {"folder", status->folder ? nlohmann::json(*status->folder) : nlohmann::json(nullptr)}};
  auto append =
      vault_audit(state, "vault_backup_folder_set", "catalog-backup.json", std::move(details));
  co_await std::move(append);
  co_return http::json_response(*status);
}

http::HandlerResult vault_backup_now_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable { return vault::back_up_catalog_now(vault); };
  auto backup = co_await run_backup_work(std::move(work));
  if (!backup) co_return std::move(backup).error();
  nlohmann::json details = {{"size_bytes", backup->size_bytes}};
  auto append = vault_audit(state, "vault_backup_created", backup->path, std::move(details));
  co_await std::move(append);
  co_return http::json_response(*backup);
}

}  // namespace varmello::daemon
