// Every route of the table that takes a body, sent bodies that are not a valid request: the
// service stays up and refuses each one with a 4xx in its own words.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The routes that read no body at all (they act on their path or on nothing), and those that
// read one leniently by design (a body that is not the record means the defaults). Sending them
// anything would only make them act.
const std::map<std::string, std::string>& routes_without_a_body() {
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

// Not a valid request: not JSON at all, and JSON of the wrong top-level kind. The array holds
// more elements than any record has fields, so that no record reads it in its array form.
std::vector<std::pair<std::string, std::string>> bad_bodies() {
  std::string long_array = "[null";
  for (int i = 0; i < 255; ++i) long_array += ",null";
  long_array += "]";
  return {{"unclosed object", "{"},
          {"cut literal", "nul"},
          {"invalid UTF-8", "\xff\xfe"},
          {"number", "42"},
          {"string", "\"text\""},
          {"null", "null"},
          {"array longer than a record", long_array}};
}

// The routes that speak a protocol of their own answer in its error form: the MCP endpoint
// refuses with a JSON-RPC error object ({"jsonrpc":"2.0","error":{"code","message"},"id"}).
bool answers_in_json_rpc(const std::string& name) { return name == "mcp_http"; }

// The error text of a reply, when it is a refusal in the service's words: the JSON error form
// {"ok":false,"error":"..."} of the handlers, the plain text of the HTTP layer's body
// extractors (415, 413, 400 and 422 texts of the JSON body rules), or a JSON-RPC error; else
// what is wrong with it, after "problem: ".
std::string refusal_text(const HttpReply& reply, bool json_rpc) {
  static const std::set<unsigned> kAccepted = {400, 404, 409, 413, 415, 422};
  if (reply.status == 0) return "problem: no answer, the connection ended";
  if (!kAccepted.contains(reply.status)) {
    return "problem: status " + std::to_string(reply.status);
  }
  std::string text;
  const std::string type =
      reply.headers.contains("content-type") ? reply.headers.at("content-type") : std::string();
  if (type.starts_with("application/json")) {
    auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (json_rpc) {
      if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0" ||
          !parsed.contains("error") || !parsed.at("error").is_object() ||
          !parsed.at("error").contains("code") || !parsed.at("error").at("code").is_number() ||
          !parsed.at("error").contains("message") ||
          !parsed.at("error").at("message").is_string()) {
        return "problem: not a JSON-RPC error";
      }
      text = parsed.at("error").at("message").get<std::string>();
    } else {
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
  if (text.starts_with("problem: ")) return "problem: the error text looks like this test's";
  for (const std::string& foreign : foreign_texts()) {
    if (text.find(foreign) != std::string::npos) {
      return "problem: a library's text (" + foreign + ")";
    }
  }
  return text;
}

bool is_problem(const std::string& text) { return text.starts_with("problem: "); }

// Values for a field of another JSON kind: an object where a string, number, list or flag is
// expected, else a number, else a string.
const std::vector<std::string>& wrong_values() {
  static const std::vector<std::string> kValues = {"{}", "42", "\"text\""};
  return kValues;
}

TEST(RouteBadBodies, EveryRouteWithABodyRefusesWhatIsNotARequestInItsOwnWords) {
  TempDir dir;
  ServiceProcess routes_process({"--print-routes"}, dir.path() / "stderr-routes.txt");
  ASSERT_EQ(routes_process.wait_exit(), 0);
  const auto routes = nlohmann::json::parse(routes_process.stdout_text());

  std::set<std::string> names;
  for (const auto& route : routes) names.insert(route.at("name").get<std::string>());
  for (const auto& [name, reason] : routes_without_a_body()) {
    EXPECT_TRUE(names.contains(name)) << "skipped route is not in the table: " << name;
  }

  // Isolated: no peers, no discovery, and the terms not accepted, so that nothing leaves the
  // machine whatever a route would do.
  const fs::path config_dir = dir.path() / "config";
  ServiceProcess service(
      {"--config-dir", config_dir.string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr-service.txt",
      {{"HOME", (dir.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir.path() / "crash-root").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const std::map<std::string, std::string> headers{{"x-varmello-token", service.token()},
                                                   {"content-type", "application/json"}};
  const auto healthy = [&] {
    return http_request(service.port(), "GET", "/api/health", headers).status == 200;
  };

  static const std::regex kParameter(R"(\{[a-z_]+\})");
  static const std::regex kMissingField("missing field `([A-Za-z0-9_]+)`");
  std::size_t covered = 0;
  std::size_t with_a_wrong_field = 0;
  bool alive = true;
  for (const auto& route : routes) {
    const std::string method = route.at("method");
    const std::string name = route.at("name");
    if (method != "POST" && method != "PUT" && method != "PATCH") continue;
    if (routes_without_a_body().contains(name)) continue;
    const std::string target =
        std::regex_replace(route.at("path").get<std::string>(), kParameter, "nonexistent");
    ++covered;
    // Sends `body`, checks the refusal and that the service still answers; the refusal's text.
    const auto refused = [&](const std::string& label, const std::string& body) {
      SCOPED_TRACE(name + ": " + method + " " + target + " with " + label);
      HttpReply reply = http_request(service.port(), method, target, headers, body);
      const std::string text = refusal_text(reply, answers_in_json_rpc(name));
      EXPECT_FALSE(is_problem(text)) << text << "\n" << reply.body;
      alive = healthy();
      EXPECT_TRUE(alive) << "the service no longer answers\n" << service.stderr_text();
      return text;
    };
    for (const auto& [label, body] : bad_bodies()) {
      refused(label, body);
      if (!alive) break;
    }
    if (!alive) break;

    // A record's first field of the wrong kind. The request records are not in the table, so
    // the reader names the field: an empty object followed by a stray character is refused
    // either way (a record without a required field reads, then the character is refused), and
    // the refusal of a record with one names it. A record without one is sent its array form,
    // which holds the fields in declaration order. Each wrong value is tried with a stray
    // character first, and sent clean only when the reader refused the field itself, so that
    // no body sent can be accepted.
    std::smatch missing;
    const std::string empty = refused("an empty object and a stray character", "{}x");
    if (!alive) break;
    const bool named = std::regex_search(empty, missing, kMissingField);
    const std::string field = named ? std::string(missing[1]) : "[0]";
    for (const std::string& wrong : wrong_values()) {
      const std::string body = named ? "{\"" + field + "\":" + wrong + "}" : "[" + wrong + "]";
      const std::string tried = refused(body + " and a stray character", body + "x");
      if (!alive || tried.find(field + ": ") == std::string::npos) continue;
      const std::string text = refused(body, body);
      EXPECT_NE(text.find(field + ": "), std::string::npos) << name << ": " << text;
      ++with_a_wrong_field;
      break;
    }
    if (!alive) break;
  }
  EXPECT_GE(covered, 150u);
  EXPECT_GE(with_a_wrong_field, 150u);
  EXPECT_FALSE(service.wait_exit(std::chrono::milliseconds(0))) << service.stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
