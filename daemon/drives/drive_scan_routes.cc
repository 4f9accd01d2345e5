// POST "/api/drives/scan" and GET "/api/drives/scans": a drive scan that answers when it has
// finished, with its live progress in the state's scan map for the interface to poll.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drive_scan.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/drives/mesh_drives.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

namespace {

std::optional<vault::DriveScanProgressDto> progress_of(const base::json::Value& value) {
  auto record = base::json::read_json<vault::DriveScanProgressDto>(value.text());
  if (!record) return std::nullopt;
  return std::move(*record);
}

void prune_finished_scans(std::map<std::string, base::json::Value>& scans) {
  if (scans.size() <= kDriveScanMapLimit) return;
  struct Entry {
    std::string scan_id;
    std::uint64_t started_at_ms = 0;
    bool running = false;
  };
  std::vector<Entry> entries;
  for (const auto& [scan_id, value] : scans) {
    auto progress = progress_of(value);
    entries.push_back({scan_id, progress ? progress->started_at_ms : 0,
                       progress && progress->status == "running"});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.started_at_ms < b.started_at_ms;
  });
  for (const auto& entry : entries) {
    if (scans.size() <= kDriveScanMapKeep) break;
    if (!entry.running) scans.erase(entry.scan_id);
  }
}

std::string blank_or(const std::string& value, const std::string& fallback) {
  return base::trim_white_space(value).empty() ? fallback : value;
}

// The blocking tasks are built in plain functions: g++ 12 mishandles move-capturing lambdas
// made inside a coroutine body.
auto scan_task(const vault::VaultManager& vault, vault::DriveScanRequest request,
               vault::DriveScanProgress progress, std::vector<std::filesystem::path> refused) {
  return [vault = vault.clone(), request = std::move(request), progress = std::move(progress),
          refused = std::move(refused)]() mutable {
    vault::DriveScanOptions options;
    options.refused_folders = std::move(refused);
    return vault::scan_drive_with_progress(vault, request, progress, options);
  };
}

auto publish_task(std::string sync_dir, const vault::DriveSummaryDto& scanned,
                  std::vector<vault::DriveSummaryDto> drives) {
  return
      [sync_dir = std::move(sync_dir), device = scanned.last_device_name,
       sub = scanned.last_user_sub, label = scanned.last_user_label,
       drives = std::move(drives)] { publish_mesh_drives(sync_dir, device, sub, label, drives); };
}

}  // namespace

vault::DriveScanProgress drive_scan_progress_callback(std::shared_ptr<DriveScanMap> scans) {
  return [scans = std::move(scans)](const vault::DriveScanProgressDto& progress) {
    base::json::Value value;
    if (!base::json::Value::parse(base::json::to_json(progress), value)) return;
    std::lock_guard lock(scans->mutex);
    scans->value[progress.scan_id] = std::move(value);
    prune_finished_scans(scans->value);
  };
}

boost::asio::awaitable<std::expected<vault::DriveScanResultDto, http::Response>> execute_drive_scan(
    AppState& state, vault::DriveScanRequest request) {
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  request.device_name = blank_or(request.device_name, identity.device_name);
  request.user_sub = blank_or(request.user_sub, identity.user_sub);
  request.user_label = blank_or(request.user_label, identity.user_label);

  // The service's own folders are never scanned: a root inside them is refused, a root that
  // holds them (the home folder, "/") walks past them.
  auto scan =
      scan_task(state.vault, std::move(request), drive_scan_progress_callback(state.drive_scans),
                service_own_folders(state));
  auto outcome = co_await blocking_task(std::move(scan));
  if (!outcome) co_return std::unexpected(http::api_err(500, outcome.error()));
  if (!*outcome) co_return std::unexpected(http::api_err(400, outcome->error()));
  vault::DriveScanResultDto result = std::move(**outcome);

  // Republish this machine's list; a failure here never fails the scan.
  auto list_task = list_drives_task(state.vault, identity);
  auto listed = co_await blocking_task(std::move(list_task));
  if (listed && *listed) {
    auto publish = publish_task(identity.sync_dir, result.summary, std::move(**listed));
    (void)co_await blocking_task(std::move(publish));
  }
  co_return result;
}

http::HandlerResult drives_scan_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::DriveScanRequest>(request);
  if (!body) co_return std::move(body).error();
  const std::optional<std::string> mount_path = body->mount_path;
  auto scanned = co_await execute_drive_scan(state, std::move(*body));
  if (!scanned) co_return std::move(scanned).error();
  nlohmann::json details = {
      {"mount_path", mount_path ? nlohmann::json(*mount_path) : nlohmann::json(nullptr)},
      {"file_count", scanned->summary.file_count},
      {"bitrot_detected", scanned->snapshot.bitrot_count}};
  co_await record_audit_event(state.vault, "drive_scanned", scanned->summary.id,
                              std::move(details));
  co_return http::json_response(*scanned);
}

http::HandlerResult drives_scans_list_handler(AppState& state, http::Request&) {
  std::vector<vault::DriveScanProgressDto> entries;
  {
    std::lock_guard lock(state.drive_scans->mutex);
    for (const auto& [scan_id, value] : state.drive_scans->value) {
      if (auto progress = progress_of(value)) entries.push_back(std::move(*progress));
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.started_at_ms > b.started_at_ms; });
  co_return http::json_response(entries);
}

}  // namespace varmello::daemon
