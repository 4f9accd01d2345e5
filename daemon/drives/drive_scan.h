#pragma once
// The drive scan as the service runs it: the acting identity fills the request's blanks, the
// scan reports its progress into the state's scan map, and a successful scan republishes this
// machine's drive list to the sync folder. The scan route and the cloud remote commands share
// it.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <map>
#include <memory>
#include <string>

#include "base/json_value.h"
#include "base/locked.h"
#include "daemon/http/response.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/drive_scan.h"

namespace varmello::daemon {

struct AppState;

using DriveScanMap = base::Locked<std::map<std::string, base::json::Value>>;

// The map keeps at most this many entries beyond the running ones once it has grown past
// kDriveScanMapLimit.
inline constexpr std::size_t kDriveScanMapLimit = 16;
inline constexpr std::size_t kDriveScanMapKeep = 12;

// Stores each progress report under its scan id and prunes finished scans, oldest first, when
// the map has grown past its limit. Running scans are never pruned.
vault::DriveScanProgress drive_scan_progress_callback(std::shared_ptr<DriveScanMap> scans);

boost::asio::awaitable<std::expected<vault::DriveScanResultDto, http::Response>> execute_drive_scan(
    AppState& state, vault::DriveScanRequest request);

}  // namespace varmello::daemon
