#pragma once
// GET "/api/diagnostics": one JSON picture of the running service (version, platform, folders,
// transfer jobs and their latest failures, volumes, sign-in, sync and network mode, vault
// schema level), with every credential-named entry redacted before it leaves.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <vector>

#include "core/transfer_job.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

inline constexpr std::size_t kRecentErrorLimit = 30;
inline constexpr std::size_t kVolumeLabelLimit = 12;

// The failed items of `jobs` (in list order, then item order), at most 30, as
// {"error", "job_id", "source_path"} objects.
nlohmann::json recent_transfer_errors(const std::vector<core::TransferJob>& jobs);

// The report before redaction (keys sorted at every level).
boost::asio::awaitable<nlohmann::json> build_diagnostics_report(AppState& state);

http::HandlerResult diagnostics_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
