// POST "/api/cloud/connections/{id}/test": probes the connection's endpoint, stores the outcome
// as its status and answers it with the time the probe took. A probe the egress guard refuses
// (local-only mode, a public destination) is answered with the guard's 451 refusal, as every
// other outside call of the service is, and the refusal is stored as the connection's error.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "auth/egress_guard.h"
#include "base/json.h"
#include "daemon/cloud/cloud_handlers.h"
#include "daemon/cloud/connection_probe.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

// Keys in ascending order, as the answer is assembled.
struct CloudTestAnswer {
  // Empty when the outcome could not be stored; the probe's own result is answered all the same.
  std::optional<vault::CloudConnectionDto> connection;
  std::string detail;
  std::uint64_t latency_ms = 0;
  std::string status;
};
VARMELLO_RECORD(CloudTestAnswer, JREQ(connection), JREQ(detail), JREQ(latency_ms), JREQ(status));

// The service's own guard wins, and the process-wide one stands in when the state holds none. The
// shared pointer returned keeps the guard alive while a probe runs on another thread.
std::shared_ptr<const auth::EgressGuard> service_guard(const AppState& state) {
  return state.egress_guard ? state.egress_guard : auth::process_egress_guard();
}

// Both ways storing can fail, the task itself or the store's call inside it, end as an empty
// optional, so a probe's answer never turns into an error here. The texts are taken by value
// because the work outlives the caller's expressions.
boost::asio::awaitable<std::optional<vault::CloudConnectionDto>> store_outcome(
    AppState& state, std::string id, std::string status, std::string last_error) {
  auto work = [vault = state.vault.clone(), id = std::move(id), status = std::move(status),
               last_error = std::move(last_error)]() mutable {
    return vault::update_cloud_connection_status(vault, id, status, last_error);
  };
  auto stored = co_await blocking_task(std::move(work));
  if (!stored || !*stored) co_return std::nullopt;
  co_return std::move(**stored);
}

}  // namespace

http::HandlerResult cloud_connections_test_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  // The id is copied, not moved: it is needed again to store the outcome.
  auto load = [vault = state.vault.clone(), id]() mutable {
    return vault::get_cloud_connection(vault, id);
  };
  auto loaded = co_await blocking_task(std::move(load));
  // Three layers are unwrapped in order: the task ran, the store could read, and the connection
  // exists. Only the last one missing is a 404.
  if (!loaded) co_return http::api_err(500, loaded.error());
  if (!*loaded) co_return http::api_err(500, loaded->error());
  if (!**loaded) co_return http::api_err(404, "Cloud connection not found");
  const vault::CloudConnectionDto connection = std::move(***loaded);

  const auto started = std::chrono::steady_clock::now();
  const CloudProbeTarget target = choose_probe_target(connection);
  std::shared_ptr<const auth::EgressGuard> guard = service_guard(state);
  CloudProbeResult outcome;
  if (target.kind == CloudProbeTarget::Kind::tcp) {
    auto probe = [guard, host = target.host, port = target.port] {
      return tcp_probe(*guard, host, port);
    };
    auto probed = co_await blocking_task(std::move(probe));
    // A task that could not run counts as a failed probe, so it is stored and answered as "error"
    // rather than as a 500.
    outcome = probed ? std::move(*probed) : CloudProbeOutcome{"error", probed.error()};
  } else {
    auto probe = http_probe(guard, target.url);
    outcome = co_await std::move(probe);
  }
  // Taken before the outcome is stored, so that write is not counted; part milliseconds are
  // dropped (1.9 ms gives 1).
  const auto latency_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());

  // Only a guard refusal arrives as the unexpected value; a time-out or refused connection is an
  // ordinary outcome with status "error" and goes on below.
  if (!outcome) {
    auto store = store_outcome(state, id, "error", outcome.error().message());
    co_await std::move(store);
    co_return egress_refusal_response(outcome.error());
  }
  // Copied, since the detail itself is moved into the answer later. A "connected" outcome passes
  // an empty error text.
  std::string last_error = outcome->status == "error" ? outcome->detail : std::string();
  auto store = store_outcome(state, id, outcome->status, std::move(last_error));
  std::optional<vault::CloudConnectionDto> stored = co_await std::move(store);
  co_return http::json_response(CloudTestAnswer{.connection = std::move(stored),
                                                .detail = std::move(outcome->detail),
                                                .latency_ms = latency_ms,
                                                .status = std::move(outcome->status)});
}

}  // namespace varmello::daemon
