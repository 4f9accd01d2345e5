// Steering one job by its id: pause, resume, continue, retry of failed items, restart, cancel
// and delete. Every change is announced on the manager's event broadcast ("/ws" and the cloud
// backup watcher follow it); journal failures after a change do not change the answers.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "core/transfer_audit.h"
#include "core/transfer_job.h"
#include "core/transfer_request.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

namespace {

struct DeletedAnswer {
  core::TransferAuditEntry audit_entry;
  bool ok = true;
};
VARMELLO_RECORD(DeletedAnswer, JREQ(audit_entry), JREQ(ok));

std::string job_id_of(const http::Request& request) {
  return std::string(request.path_param("id"));
}

// A failure after the change was made: the journal could not record it. The change stands in
// memory, so the request succeeded (an unknown job or a stopping service fail before it).
bool is_journal_failure(const base::Error& error) {
  return error.kind() != base::ErrorKind::not_found && error.kind() != base::ErrorKind::conflict;
}

http::HandlerResult continue_with(AppState& state, std::string job_id,
                                  core::ContinueTransferRequest continue_request) {
  auto continued =
      co_await state.transfers.continue_job(std::move(job_id), std::move(continue_request));
  if (!continued) co_return http::api_err(400, continued.error());
  co_return http::json_response(core::compact_job_for_wire(*continued));
}

boost::asio::awaitable<void> audit_deleted(AppState& state, std::string job_id) {
  return record_audit_event(state.vault, "transfer_deleted", std::move(job_id),
                            nlohmann::json::object());
}

}  // namespace

http::HandlerResult pause_transfer_handler(AppState& state, http::Request& request) {
  // An unknown id or a settled job changes nothing and is still answered ok.
  auto paused = co_await state.transfers.pause(job_id_of(request));
  (void)paused;
  co_return http::json_response(http::OkBody{});
}

http::HandlerResult resume_transfer_handler(AppState& state, http::Request& request) {
  auto resumed = co_await state.transfers.resume(job_id_of(request));
  if (!resumed && !is_journal_failure(resumed.error()))
    co_return http::api_err(400, resumed.error());
  co_return http::json_response(http::OkBody{});
}

http::HandlerResult continue_transfer_handler(AppState& state, http::Request& request) {
  // A body the layer cannot read (over its limit) is refused; any other body that is not the
  // record, an empty one included, continues with the defaults.
  auto body = co_await request.body();
  if (!body) co_return http::refusal_response(body.error());
  core::ContinueTransferRequest continue_request = core::read_continue_request_leniently(*body);
  co_return co_await continue_with(state, job_id_of(request), std::move(continue_request));
}

http::HandlerResult retry_failed_handler(AppState& state, http::Request& request) {
  co_return co_await continue_with(state, job_id_of(request), core::ContinueTransferRequest{});
}

http::HandlerResult restart_transfer_handler(AppState& state, http::Request& request) {
  auto restarted = co_await state.transfers.restart_job(job_id_of(request));
  if (!restarted) co_return http::api_err(400, restarted.error());
  co_return http::json_response(core::compact_job_for_wire(*restarted));
}

http::HandlerResult cancel_transfer_handler(AppState& state, http::Request& request) {
  auto cancelled = co_await state.transfers.cancel(job_id_of(request));
  (void)cancelled;
  co_return http::json_response(http::OkBody{});
}

http::HandlerResult delete_transfer_handler(AppState& state, http::Request& request) {
  std::string job_id = job_id_of(request);
  auto deleted = co_await state.transfers.delete_job(job_id);
  if (!deleted) co_return http::api_err(400, deleted.error());
  co_await audit_deleted(state, job_id);
  co_return http::json_response(DeletedAnswer{.audit_entry = std::move(*deleted)});
}

}  // namespace varmello::daemon
