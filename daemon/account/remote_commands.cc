#include "daemon/account/remote_commands.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <variant>

#include "auth/login_helpers.h"
#include "base/blocking.h"
#include "base/text.h"
#include "daemon/account/cloud_calls.h"
#include "daemon/account/remote_command_ledger.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drive_cloud_backup.h"
#include "daemon/drives/drive_edits.h"
#include "daemon/drives/drive_scan.h"
#include "daemon/network/egress.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kRunEgressService = "quendrial_vurad_remote_poll";

struct Succeeded {
  std::string note;
};
struct Failed {
  std::string note;
};
// An error that ends the run.
using CommandOutcome = std::variant<Succeeded, Failed, base::Error>;

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

boost::asio::awaitable<CommandOutcome> drive_backup(AppState& state, const auth::HttpClient& client,
                                                    const std::string& token,
                                                    const VuradRemoteCommandDto& command,
                                                    bool whole_drive_upload) {
  auto result = co_await backup_drive_files_to_vurad_cloud(state, client, token, command.drive_id);
  if (!result) co_return std::move(result).error();
  if (whole_drive_upload) {
    co_return Succeeded{"Meghajtó feltöltve: " + std::to_string(result->uploaded_files) + " fájl"};
  }
  if (result->ok)
    co_return Succeeded{"Feltöltve: " + std::to_string(result->uploaded_files) + " fájl"};
  co_return Failed{join(result->errors, "; ")};
}

boost::asio::awaitable<CommandOutcome> request_upload(AppState& state,
                                                      const auth::HttpClient& client,
                                                      const std::string& token,
                                                      const VuradRemoteCommandDto& command) {
  const UploadTier tier = upload_tier_for(command.target_tier);
  if (!command.rel_path || base::trim_white_space(*command.rel_path).empty()) {
    co_return co_await drive_backup(state, client, token, command, true);
  }
  // The rule is recorded first; its outcome does not change the upload.
  auto rule = set_drive_file_rule_task(state.vault, command.drive_id, *command.rel_path, tier.tier);
  (void)co_await base::blocking(std::move(rule));
  auto uploaded = co_await upload_single_drive_file_to_vurad_cloud(
      state, client, token, command.drive_id, *command.rel_path, tier.tier);
  if (!uploaded) co_return std::move(uploaded).error();
  co_return Succeeded{"Feltöltve (" + tier.label + ", " + std::to_string(*uploaded) + " B)"};
}

boost::asio::awaitable<CommandOutcome> rescan_drive(AppState& state,
                                                    const VuradRemoteCommandDto& command) {
  vault::DriveScanRequest request;
  request.drive_id = command.drive_id;
  if (!base::trim_white_space(command.drive_name).empty()) request.label = command.drive_name;
  auto scanned = co_await execute_drive_scan(state, std::move(request));
  if (!scanned) co_return Failed{"Meghajtó szkennelés sikertelen"};
  co_return Succeeded{"Újraszkennelve (" + std::to_string(scanned->summary.file_count) + " fájl)"};
}

boost::asio::awaitable<CommandOutcome> execute(AppState& state, const auth::HttpClient& client,
                                               const std::string& token,
                                               const VuradRemoteCommandDto& command) {
  if (command.kind == "trigger_backup") {
    co_return co_await drive_backup(state, client, token, command, false);
  }
  if (command.kind == "request_upload") {
    co_return co_await request_upload(state, client, token, command);
  }
  if (command.kind == "rescan_drive") co_return co_await rescan_drive(state, command);
  co_return Failed{"Ismeretlen parancs: " + command.kind};
}

boost::asio::awaitable<void> audit_run(AppState& state, const VuradRemoteCommandDto& command,
                                       std::string_view status, const std::string& note) {
  nlohmann::json details = nlohmann::json::object();
  details["kind"] = command.kind;
  details["drive_id"] = command.drive_id;
  details["status"] = std::string(status);
  details["note"] = note;
  co_await record_audit_event(state.vault, "cloud_remote_command", command.id, std::move(details));
}

}  // namespace

UploadTier upload_tier_for(const std::optional<std::string>& target_tier) {
  if (target_tier && base::trim_white_space(*target_tier) == "hetzner_3x") {
    return {.tier = "backup_3x", .label = "hetzner_3x"};
  }
  return {.tier = "backup", .label = "cloud_2x"};
}

boost::asio::awaitable<void> patch_remote_command_status(
    AppState& state, const auth::HttpClient& client, const std::string& access_token,
    const std::string& id, std::string_view status, std::optional<std::string> note) {
  nlohmann::json body = nlohmann::json::object();
  body["id"] = id;
  body["status"] = std::string(status);
  if (note) body["note"] = *note;
  auth::HttpRequest request =
      bearer_request("PATCH", state.cloud_base_url + std::string(kRemoteCommandsPath), access_token,
                     kRunEgressService);
  request.headers.push_back({.name = "Content-Type", .value = "application/json"});
  request.body = body.dump();
  (void)co_await client.send(std::move(request));
}

boost::asio::awaitable<base::Result<RemoteCommandRunResult>> poll_and_execute_remote_commands(
    AppState& state, const auth::HttpClient& client, std::string access_token) {
  auto answer = co_await client.send(bearer_request(
      "GET", state.cloud_base_url + std::string(kRemoteCommandsPath) + "?status=pending",
      access_token, kRunEgressService));
  if (!answer) co_return answer.error().to_error();
  if (!answer->success()) {
    co_return base::Error::io("HTTP " + auth::status_with_reason(answer->status) +
                              " from remote-commands");
  }
  auto envelope = base::json::read_json<VuradRemoteCommandsEnvelope>(answer->body);
  if (!envelope) co_return base::Error::invalid(envelope.error().message());

  RemoteCommandRunResult result;
  result.processed = envelope->commands.size();
  auto ledger = RemoteCommandLedger::for_folder(network_config_dir(state));
  for (const VuradRemoteCommandDto& command : envelope->commands) {
    // The tasks are named before they are awaited: g++ 12 frees a lambda's captured strings
    // twice when the lambda is a temporary inside the co_await expression.
    auto claim_task = [ledger, id = command.id, kind = command.kind] {
      return ledger->claim(id, kind, auth::now_unix_ms());
    };
    auto claim = co_await base::blocking(std::move(claim_task));
    if (claim.outcome == ClaimOutcome::running) continue;
    if (claim.outcome == ClaimOutcome::settled) {
      // Ran here before: the cloud hears the outcome again, nothing runs twice.
      (claim.previous.status == "completed" ? result.completed : result.failed) += 1;
      co_await patch_remote_command_status(state, client, access_token, command.id,
                                           claim.previous.status, claim.previous.note);
      continue;
    }
    co_await patch_remote_command_status(state, client, access_token, command.id, "acked",
                                         std::nullopt);
    CommandOutcome outcome = co_await execute(state, client, access_token, command);
    if (auto* error = std::get_if<base::Error>(&outcome)) {
      const std::string text = error->to_string();
      auto finish_task = [ledger, id = command.id, text] {
        ledger->finish(id, "failed", text, auth::now_unix_ms());
      };
      co_await base::blocking(std::move(finish_task));
      co_await audit_run(state, command, "failed", text);
      co_return std::move(*error);
    }
    const bool succeeded = std::holds_alternative<Succeeded>(outcome);
    std::string note =
        succeeded ? std::get<Succeeded>(outcome).note : std::get<Failed>(outcome).note;
    const std::string_view status = succeeded ? "completed" : "failed";
    (succeeded ? result.completed : result.failed) += 1;
    auto finish_task = [ledger, id = command.id, status = std::string(status), note] {
      ledger->finish(id, status, note, auth::now_unix_ms());
    };
    co_await base::blocking(std::move(finish_task));
    co_await audit_run(state, command, status, note);
    co_await patch_remote_command_status(state, client, access_token, command.id, status, note);
  }
  result.commands = std::move(envelope->commands);
  co_return result;
}

}  // namespace varmello::daemon
