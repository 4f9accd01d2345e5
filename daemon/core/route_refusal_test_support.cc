/*
 * Starts the service as a child process for tests and decides whether an HTTP reply is a refusal
 * worded by the service itself. Control runs through refusal_text(): it checks the status, picks a
 * body format by content type, takes the message out and searches it for the entries of
 * foreign_texts(). Its one string result carries either the message or a text starting with
 * "problem: ", and is_problem() tells the two apart. The flag it takes matches what
 * answers_in_json_rpc() yields for a route name. The lookup tables are function-local statics,
 * built on first use and constant afterwards.
 */
#include "daemon/core/route_refusal_test_support.h"

#include <nlohmann/json.hpp>

#include <set>

namespace varmello::daemon::testing {

std::unique_ptr<ServiceProcess> start_isolated_service(const std::filesystem::path& dir,
                                                       const std::filesystem::path& working) {
  namespace fs = std::filesystem;
  // The child takes the working folder it is started in.
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process, so it is switched only around the
  // construction of the ServiceProcess and put back before returning; another thread that resolves
  // a relative path in between would see `working`. Pass an absolute `dir` together with
  // `working`, because the paths below are handed over unresolved while the switch is in force.
  if (!working.empty()) fs::current_path(working);
  // Port 0 lets the system choose a free port, so services started side by side do not compete for
  // a fixed one.
  auto service = std::make_unique<ServiceProcess>(
      std::vector<std::string>{"--config-dir", (dir / "config").string(), "--bind", "127.0.0.1:0",
                               "--isolated"},
      dir / "stderr-service.txt",
      std::map<std::string, std::string>{{"HOME", (dir / "home").string()},
                                         {"VARMELLO_CONFIG_DIR", (dir / "crash-root").string()},
                                         {"QUENDRIAL_CONFIG_DIR", ""}});
  if (!working.empty()) fs::current_path(previous);
  return service;
}

// The routes that read no body at all (they act on their path or on nothing), and those that
// read one leniently by design (a body that is not the record means the defaults). Sending them
// anything would only make them act.
const std::map<std::string, std::string>& routes_without_a_body() {
  // The lambda runs once, on the first call, and callers share the resulting map by reference.
  // Keys are bare route names, so renaming a route in the table means renaming it here too, or a
  // lookup by the new name finds nothing.
  static const std::map<std::string, std::string> kSkipped = [] {
    std::map<std::string, std::string> skipped;
    for (const char* name : {"agent_workflows_run",
                             "anonim_item_rehydrate",
                             "automations_run",
                             "brain_watchers_run",
                             "cancel_transfer",
                             "cloud_connections_mount",
                             "cloud_connections_test",
                             "cloud_connections_unmount",
                             "connect_channel_sync",
                             "connect_channel_test",
                             "drive_cloud_sync",
                             "export_workspace_marketplace",
                             "models_catalog_pull",
                             "ops_rename_undo",
                             "partners_revoke",
                             "pause_transfer",
                             "pellinor_copy",
                             "profile_history_restore",
                             "queue_enclaves_verify",
                             "queue_jobs_dispatch",
                             "queue_jobs_execute",
                             "queue_jobs_pause",
                             "queue_jobs_resume",
                             "queue_jobs_retry",
                             "remote_hosts_rotate_pin",
                             "remote_share_code_end",
                             "restart_transfer",
                             "resume_transfer",
                             "retry_failed",
                             "tessorin_install_cert_os",
                             "tessorin_sync_events",
                             "tessorin_test_provider",
                             "tessorin_void_or_remind",
                             "transfer_cloud_backup",
                             "transfer_cloud_backup_restore"}) {
      skipped[name] = "acts on its path parameters and reads no body";
    }
    for (const char* name : {"auth_quendrial_login_cancel",
                             "auth_quendrial_userinfo",
                             "brindlet_os_integration_install",
                             "monitor_speed_test",
                             "network_mesh_gossip",
                             "pellinor_capture_os",
                             "profile_cloud_pull",
                             "profile_export",
                             "queue_jobs_clear_completed",
                             "sync_now",
                             "sync_now_legacy",
                             "sync_reload",
                             "sync_toggle_pause",
                             "sync_toggle_pause_legacy",
                             "talk_sync_now",
                             "transfers_audit_cloud_sync",
                             "updates_apply_staged",
                             "updates_backup_current",
                             "updates_check",
                             "vault_lock",
                             "vurad_remote_commands_poll"}) {
      skipped[name] = "a command without a request: reads no body";
    }
    // Unlike the names above, these routes do look at the body, but a malformed one is taken as
    // the defaults, so sending one would bring no refusal to judge.
    for (const char* name : {"continue_transfer", "profile_cloud_push", "profile_history_create"}) {
      skipped[name] = "reads its body leniently: anything but the record means the defaults";
    }
    return skipped;
  }();
  return kSkipped;
}

// Texts of a library or of the language that must never reach the caller: the refusal is the
// service's own text.
const std::vector<std::string>& foreign_texts() {
  // Entries are matched as case-sensitive substrings anywhere in the message, so a short one
  // reaches further than the function it names: "stol" also matches "stolen". The first match in
  // this order is the one reported: "[json.exception.parse_error.101]" is reported as
  // "json.exception", not as "parse_error".
  static const std::vector<std::string> kTexts = {"json.exception",
                                                  "basic_string",
                                                  "stoi",
                                                  "stol",
                                                  "stoul",
                                                  "stod",
                                                  "std::",
                                                  "nlohmann",
                                                  "[json",
                                                  "parse error at",
                                                  "parse_error",
                                                  "type_error",
                                                  "out_of_range",
                                                  "what()",
                                                  "syntax error while parsing",
                                                  "unexpected token",
                                                  "terminate called"};
  return kTexts;
}

// The routes that speak a protocol of their own answer in its error form: the MCP endpoint
// refuses with a JSON-RPC error object ({"jsonrpc":"2.0","error":{"code","message"},"id"}).
bool answers_in_json_rpc(const std::string& name) { return name == "mcp_http"; }

// The error text of a reply, when it is a refusal in the service's words: the JSON error form
// {"ok":false,"error":"..."} of the handlers, the plain text of the HTTP layer's body
// extractors (415, 413, 400 and 422 texts of the JSON body rules), or a JSON-RPC error; else
// what is wrong with it, after "problem: ".
std::string refusal_text(const HttpReply& reply, bool json_rpc) {
  // Statuses outside this set count as problems, including successes, 401 and 500: a sweep whose
  // token is not accepted therefore shows up as a problem instead of passing for a refusal.
  static const std::set<unsigned> kAccepted = {400, 404, 409, 413, 415, 422};
  // Status 0 stands for a connection that gave no reply; testing it before the set gives it a
  // message of its own instead of "status 0".
  if (reply.status == 0) return "problem: no answer, the connection ended";
  if (!kAccepted.contains(reply.status)) {
    return "problem: status " + std::to_string(reply.status);
  }
  std::string text;
  // A reply without this header gets an empty type, matches neither branch below and ends as a
  // content type problem. Only the start of the value is compared, so "application/json;
  // charset=utf-8" is accepted.
  const std::string type =
      reply.headers.contains("content-type") ? reply.headers.at("content-type") : std::string();
  if (type.starts_with("application/json")) {
    // With exceptions switched off, a malformed body gives a discarded value, which is not an
    // object and so fails the first test of either branch.
    auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (json_rpc) {
      // The order of the tests matters: value() throws on anything but an object, and at() throws
      // on an absent key, so each access comes after the test that permits it.
      if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0" ||
          !parsed.contains("error") || !parsed.at("error").is_object() ||
          !parsed.at("error").contains("code") || !parsed.at("error").at("code").is_number() ||
          !parsed.at("error").contains("message") ||
          !parsed.at("error").at("message").is_string()) {
        return "problem: not a JSON-RPC error";
      }
      text = parsed.at("error").at("message").get<std::string>();
    } else {
      // The default of true makes an absent "ok" count as success: {"error":"x"} is a problem,
      // while {"ok":false,"error":"x"} gives "x".
      if (!parsed.is_object() || parsed.value("ok", true) || !parsed.contains("error") ||
          !parsed.at("error").is_string()) {
        return "problem: not the JSON error form";
      }
      text = parsed.at("error").get<std::string>();
    }
  } else if (type.starts_with("text/plain")) {
    text = reply.body;
  } else {
    return "problem: content type " + type;
  }
  if (text.empty()) return "problem: an empty error text";
  // Messages and verdicts share one return string, so a service message with this prefix would be
  // indistinguishable from a verdict; it is turned into a verdict here.
  if (text.starts_with("problem: ")) return "problem: the error text looks like this test's";
  for (const std::string& foreign : foreign_texts()) {
    if (text.find(foreign) != std::string::npos) {
      return "problem: a library's text (" + foreign + ")";
    }
  }
  return text;
}

// Meaningful only for results of refusal_text(), which keeps the prefix for its own verdicts.
bool is_problem(const std::string& text) { return text.starts_with("problem: "); }

}  // namespace varmello::daemon::testing
