// Listing every job, starting a copy or move job between local folders, and the preflight that
// sets a planned transfer against the destination's free space.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer_enums.h"
#include "core/transfer_job.h"
#include "core/transfer_preflight.h"
#include "core/transfer_request.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/transfers/transfers_handlers.h"
#include "sync/config/settings.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {

namespace {

// Who starts a job and where: the linked account's subject (none without one) and this
// machine's name. The name may come from running `hostname`, so this runs on the pool.
struct StartContext {
  std::optional<std::string> actor;
  std::string device_name;
};

StartContext read_start_context(vault::VaultManager vault) {
  StartContext context;
  std::string subject = vault::get_quendrial_auth(vault).subject_id;
  if (!subject.empty()) context.actor = std::move(subject);
  context.device_name = sync::default_device_name();
  return context;
}

std::function<StartContext()> start_context_task(vault::VaultManager vault) {
  return [vault = std::move(vault)] { return read_start_context(vault); };
}

boost::asio::awaitable<void> audit_started(AppState& state, std::string target,
                                           nlohmann::json details) {
  return record_audit_event(state.vault, "transfer_started", std::move(target), std::move(details));
}

}  // namespace

http::HandlerResult list_transfers_handler(AppState& state, http::Request&) {
  std::vector<core::TransferJob> jobs = co_await state.transfers.list_jobs_compact();
  co_return http::json_response(jobs);
}

http::HandlerResult create_transfer_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::CreateTransferRequest>(request);
  if (!body) co_return std::move(body).error();

  auto read_context = start_context_task(state.vault);
  auto context = co_await blocking_task(std::move(read_context));
  if (!context) co_return http::api_err(500, context.error());

  nlohmann::json details = {
      {"first_source", body->sources.empty() ? std::string() : body->sources.front()},
      {"mode", std::string(core::transfer_mode_display_name(body->mode))},
      {"sources", body->sources.size()},
  };
  std::string target = body->dest_dir;

  auto start = state.transfers.start_job_with_context(
      std::move(*body), std::nullopt, std::move(context->actor), std::move(context->device_name));
  auto started = co_await std::move(start);
  if (!started) co_return http::api_err(400, started.error());

  details["job_id"] = started->id;
  co_await audit_started(state, std::move(target), std::move(details));
  co_return http::json_response(core::compact_job_for_wire(*started));
}

http::HandlerResult preflight_transfer_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::TransferPreflightRequest>(request);
  if (!body) co_return std::move(body).error();
  auto paths = core::resolve_preflight_paths(*body);
  if (!paths) co_return http::api_err(400, paths.error());
  auto estimate =
      state.transfers.preflight(std::move(paths->sources), std::move(paths->dest_dir),
                                std::move(body->exclude_patterns), body->skip_hidden_system);
  auto answer = co_await std::move(estimate);
  if (!answer) co_return http::api_err(400, answer.error());
  co_return http::json_response(*answer);
}

}  // namespace varmello::daemon
