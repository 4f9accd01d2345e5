/*
 * Answers the monitor and telemetry requests and binds each path to its handler. Process listing,
 * icon look-up, sensor detection and hardware profiling run through blocking_task, so the
 * coroutine waits for them without doing the work itself; rules and preferences are read and saved
 * directly in the handler. The put handlers parse, save, audit and then answer, so a body that
 * doesn't parse or a save that fails returns before an audit entry is written. Files are found
 * through monitor_config_dir.
 */
#include "daemon/monitor/monitor_routes.h"

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/monitor/monitor_handlers.h"
#include "daemon/monitor/monitor_snapshot.h"
#include "daemon/monitor/monitor_sources.h"
#include "monitor/alert_rules.h"
#include "monitor/hardware_profile.h"
#include "monitor/process_list.h"
#include "monitor/software_catalog.h"
#include "monitor/speed_test.h"
#include "monitor/telemetry_prefs.h"

namespace varmello::daemon {

namespace {

// The query of the icon route; the name is required, so a request without it is turned away before
// any file is looked at.
struct AppIconQuery {
  std::string name;
};
VARMELLO_RECORD(AppIconQuery, JREQ(name));

// An answer the route assembles itself: object keys in ascending order.
http::Response sorted_json(const nlohmann::json& value) {
  return http::json_text_response(value.dump());
}

}  // namespace

http::HandlerResult monitor_snapshot_handler(AppState& state, http::Request&) {
  auto snapshot = co_await build_monitor_snapshot(state);
  if (!snapshot) co_return http::api_err(500, "monitor sample failed");
  co_return http::json_response(*snapshot);
}

// If the task fails, the answer is still a success: a response holding just the current time, so
// the caller gets the usual shape instead of an error.
http::HandlerResult monitor_processes_handler(AppState& state, http::Request&) {
  auto icon_dir = monitor::icon_cache_dir_of(monitor_config_dir(state));
  // The directory is captured by value, so the task depends on nothing in the handler's frame.
  auto task1 = [icon_dir] {
    return monitor::collect_processes_and_network_cached(true, icon_dir).response;
  };
  auto outcome = co_await blocking_task(std::move(task1));
  if (!outcome) {
    co_return http::json_response(
        monitor::MonitorProcessesResponseDto{.collected_at_ms = base::unix_ms()});
  }
  co_return http::json_response(*outcome);
}

// Looks for the icon file under the key made from the name, and scans the catalogue only if that
// yields nothing. A blank name is answered with 400, an icon found nowhere with 404.
http::HandlerResult monitor_app_icon_handler(AppState& state, http::Request& request) {
  auto query = http::query<AppIconQuery>(request);
  if (!query) co_return std::move(query).error();
  std::string name(base::trim_white_space(query->name));
  if (name.empty()) co_return http::empty_response(400);
  auto icon_dir = monitor::icon_cache_dir_of(monitor_config_dir(state));
  auto task2 = [icon_dir, name]() -> std::optional<std::string> {
    auto key = monitor::sanitize_icon_key(name);
    // The limit is 8 << 20 = 8,388,608 bytes. A file that can't be read or is empty counts as a
    // miss and leads on to the catalogue.
    auto bytes = base::read_file_limited(icon_dir / (key + ".png"), 8 << 20);
    if (bytes && !bytes->empty()) return std::move(*bytes);
    // The catalogue scan writes the icons: a program scanned since the last one gets its file.
    for (const auto& entry : monitor::collect_software_catalog_raw(false, icon_dir)) {
      // Names are compared whole, ignoring ASCII case only: "visual studio code" finds "Visual
      // Studio Code", while accented letters must match exactly.
      if (base::ascii_lowercase(entry.item.name) != base::ascii_lowercase(name) ||
          !entry.icon_path) {
        continue;
      }
      auto stored = base::read_file_limited(*entry.icon_path, 8 << 20);
      if (stored && !stored->empty()) return std::move(*stored);
    }
    return std::nullopt;
  };
  auto outcome = co_await blocking_task(std::move(task2));
  // The outer value is missing if the task failed, the inner one if no icon was found; both give
  // 404, and only then is the double dereference below valid.
  if (!outcome || !*outcome) co_return http::empty_response(404);
  auto response = http::bytes_response("image/png", std::move(**outcome));
  response.set_header("Cache-Control", "public, max-age=86400");
  co_return response;
}

http::HandlerResult monitor_rules_get_handler(AppState& state, http::Request&) {
  auto read = monitor::read_monitor_rules(monitor_config_dir(state));
  if (!read) co_return http::api_err(500, read.error());
  co_return json_response_with_notice(read->value, read->notice);
}

http::HandlerResult monitor_rules_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<monitor::MonitorAlertRuleConfig>(request);
  if (!body) co_return std::move(body).error();
  auto saved = monitor::save_monitor_rules(monitor_config_dir(state), *body);
  if (!saved) co_return http::api_err(500, saved.error());
  // Comes after the successful save, so sensor results cached before it are not served under the
  // new rules.
  invalidate_security_sensor_cache();
  // The audit entry and the answer share this one tree. It is passed to the audit as a copy and
  // moved only into the answer, so the two steps must keep this order.
  auto rules = nlohmann::json::parse(base::json::to_json(*body));
  co_await record_audit_event(state.vault, "monitor_rules_updated", "monitor_rules.json", rules);
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["rules"] = std::move(rules);
  co_return sorted_json(answer);
}

http::HandlerResult monitor_security_handler(AppState& state, http::Request&) {
  // The task works on its own copy of the state; the lambda is mutable because that copy is passed
  // on as a modifiable object.
  auto task3 = [copy = state]() mutable { return detect_security_sensors_cached(copy, true); };
  auto outcome = co_await blocking_task(std::move(task3));
  // A failed detection is answered as an empty list with a success status.
  if (!outcome) co_return http::json_text_response("[]");
  co_return http::json_response(*outcome);
}

http::HandlerResult telemetry_prefs_get_handler(AppState& state, http::Request&) {
  auto read = monitor::read_telemetry_prefs(monitor_config_dir(state));
  if (!read) co_return http::api_err(500, read.error());
  co_return json_response_with_notice(read->value, read->notice);
}

http::HandlerResult telemetry_prefs_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<monitor::TelemetryPrefsDto>(request);
  if (!body) co_return std::move(body).error();
  // Overwrites whatever time the client sent. It must precede the save, so that the stored
  // preferences and the answer carry the same stamp.
  body->updated_at_ms = base::unix_ms();
  auto saved = monitor::save_telemetry_prefs(monitor_config_dir(state), *body);
  if (!saved) co_return http::api_err(500, saved.error());
  // The entry lists the four switches by hand, so a preference added later has to be added here
  // too; the time stamp is left out.
  nlohmann::json details = nlohmann::json::object();
  details["include_crash_error_counts"] = body->include_crash_error_counts;
  details["include_hardware_profile"] = body->include_hardware_profile;
  details["include_network_speed_metrics"] = body->include_network_speed_metrics;
  details["telemetry_opt_in"] = body->telemetry_opt_in;
  co_await record_audit_event(state.vault, "telemetry_prefs_updated", "telemetry_prefs.json",
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["prefs"] = nlohmann::json::parse(base::json::to_json(*body));
  co_return sorted_json(answer);
}

http::HandlerResult telemetry_preview_handler(AppState& state, http::Request&) {
  auto prefs = monitor::load_telemetry_prefs(monitor_config_dir(state));
  auto task4 = [] { return monitor::collect_host_hardware_profile(); };
  auto profile = co_await blocking_task(std::move(task4));
  // Stays empty if the profile could not be collected; the preview is then built without hardware
  // instead of failing.
  std::optional<monitor::HostHardwareProfileDto> available;
  if (profile) available = std::move(*profile);
  co_return sorted_json(monitor::telemetry_preview(prefs, available, monitor::last_speed_result()));
}

// Each registration returns the table, which allows the chain. Rules and preferences share one
// path between reading and writing, told apart by method and by route name.
VARMELLO_START_UP_CODE void mount_monitor_routes(RouteTable& table) {
  table.get("monitor_snapshot", "/api/monitor/snapshot", monitor_snapshot_handler)
      .get("monitor_processes", "/api/monitor/processes", monitor_processes_handler)
      .post("monitor_terminate_process", "/api/monitor/processes/terminate",
            monitor_terminate_process_handler)
      .get("monitor_app_icon", "/api/monitor/app-icon", monitor_app_icon_handler)
      .get("monitor_rules_get", "/api/monitor/rules", monitor_rules_get_handler)
      .put("monitor_rules_put", "/api/monitor/rules", monitor_rules_put_handler)
      .post("monitor_speed_test", "/api/monitor/speed-test", monitor_speed_test_handler)
      .get("monitor_security", "/api/monitor/security", monitor_security_handler)
      .get("telemetry_prefs_get", "/api/telemetry/prefs", telemetry_prefs_get_handler)
      .put("telemetry_prefs_put", "/api/telemetry/prefs", telemetry_prefs_put_handler)
      .get("telemetry_preview", "/api/telemetry/preview", telemetry_preview_handler);
}

}  // namespace varmello::daemon
