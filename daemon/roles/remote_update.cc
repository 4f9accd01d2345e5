// POST "/api/monitor/peers/{id}/remote-update": an administrator's edit of another machine. The
// change always goes into this machine's device directory; for a LAN peer it is then pushed to
// that machine (best effort), which checks the caller's control right itself.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/roles/roles_handlers.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/devices/device_directory.h"
#include "vault/roles/role_access.h"

namespace varmello::daemon {
namespace {

// Body of the edit request. The path's id, not a field here, names the machine. device_id only
// picks the directory entry's id, and is_lan decides whether a push to that machine is tried at
// all.
struct RemoteMachineUpdatePayload {
  std::string actor_subject_id;
  std::optional<std::string> role_id;
  bool is_lan = false;
  std::optional<std::string> device_id;
  std::string device_name;
  std::string custom_name;
  std::string group_name;
  std::string physical_location;
  std::string color;
  std::string owner_name;
  std::string owner_contact_id;
  std::string owner_company_id;
  std::vector<std::string> allowed_contact_ids;
  std::string notes;
};
// A request may leave keys out, and a missing one keeps its member's initial value: without is_lan
// the edit stays in the local directory.
VARMELLO_RECORD(RemoteMachineUpdatePayload, JDEF(actor_subject_id), JDEF(role_id), JDEF(is_lan),
                JDEF(device_id), JDEF(device_name), JDEF(custom_name), JDEF(group_name),
                JDEF(physical_location), JDEF(color), JDEF(owner_name), JDEF(owner_contact_id),
                JDEF(owner_company_id), JDEF(allowed_contact_ids), JDEF(notes));

constexpr std::string_view kSaveFailed = "Nem sikerült menteni a gép adatait.";
constexpr std::string_view kPendingNote = "Helyi könyvtár frissítve; P2P szinkron függőben: ";
constexpr std::string_view kDeliveredHow = "LAN P2P (Corvastine)";

// Builds the whole entry from the request, so a text field left out goes in as an empty string,
// not as "unchanged". With no device_id and no device_name, peer "n1" gets "n1" as id, device_name
// and peer_id alike.
vault::DeviceDirectoryDto entry_of(const RemoteMachineUpdatePayload& body, const std::string& peer,
                                   std::uint64_t now) {
  return vault::DeviceDirectoryDto{
      .id = body.device_id.value_or(peer),
      .device_name = body.device_name.empty() ? peer : body.device_name,
      .custom_name = body.custom_name,
      .color = body.color,
      .peer_id = peer,
      .owner_name = body.owner_name,
      .notes = body.notes,
      .physical_location = body.physical_location,
      .group_name = body.group_name,
      .owner_contact_id = body.owner_contact_id,
      .owner_company_id = body.owner_company_id,
      .allowed_contact_ids = body.allowed_contact_ids,
      .updated_at_ms = now,
  };
}

// The role check; nothing when no role and no subject is named (the check is advisory).
boost::asio::awaitable<std::optional<http::Response>> refuse_by_role(
    AppState& state, const RemoteMachineUpdatePayload& body, const std::string& peer) {
  // A subject of spaces alone counts as not named, but a role_id that is present is evaluated even
  // when the subject is empty.
  if (!body.role_id && base::trim_white_space(body.actor_subject_id).empty()) {
    co_return std::nullopt;
  }
  vault::RoleAccessEvalReq question{.role_id = body.role_id,
                                    .subject_id = body.actor_subject_id,
                                    .machine_id = peer,
                                    .is_lan = body.is_lan,
                                    .action = "remote_admin_write"};
  // The task owns its vault clone and the question, so it borrows nothing from this coroutine's
  // frame while it runs elsewhere.
  auto task = [vault = state.vault.clone(), question = std::move(question)]() mutable {
    return vault::evaluate_role_access(vault, question);
  };
  auto outcome = co_await blocking_task(std::move(task));
  // Two layers can fail: the outer result is the blocking task itself, the inner one the
  // evaluation. Both answer 500, and only a completed evaluation that says no becomes a 403 with
  // its reason.
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  if (!(*outcome)->allowed) co_return http::api_err(403, (*outcome)->reason);
  co_return std::nullopt;
}

}  // namespace

http::HandlerResult monitor_peer_remote_update_handler(AppState& state, http::Request& request) {
  const std::string peer(request.path_param("id"));
  auto body = co_await http::json_body<RemoteMachineUpdatePayload>(request);
  if (!body) co_return std::move(body).error();
  // This must come before the write: a refused caller leaves no directory entry, no push and no
  // audit event.
  if (auto refused = co_await refuse_by_role(state, *body, peer)) co_return std::move(*refused);

  auto write = [vault = state.vault.clone(),
                entry = entry_of(*body, peer, state.vault.now_ms())]() mutable {
    return vault::upsert_device(vault, entry);
  };
  auto written = co_await blocking_task(std::move(write));
  if (!written) co_return http::api_err(500, kSaveFailed);
  if (!*written) co_return http::api_err(500, std::string(kSaveFailed), written->error());
  // The push, the audit event and the reply all take their values from the entry the upsert
  // returned, not from the request body.
  const vault::DeviceDirectoryDto stored = std::move(**written);

  bool delivered = false;
  std::string note;
  const auto& node = state.remote_p2p;
  // The last test keeps this machine from calling itself. When any condition fails, the note stays
  // empty, so delivered_p2p false with an empty note means no push was tried, and with a text that
  // it failed.
  if (body->is_lan && node && node->enabled() && !node->node_id().empty() &&
      peer != node->node_id()) {
    // Only the three names travel. Notes, colour, location and contact ids stay in this directory,
    // and the empty rules_json marks the request as carrying no rules.
    sync::MonitorAdminUpdateReq push{.custom_name = stored.custom_name,
                                     .group_name = stored.group_name,
                                     .owner_name = stored.owner_name,
                                     .rules_json = std::nullopt};
    // The reply waits for this call, but a failure only fills the note: the local write stands and
    // the answer is still 200 with ok true.
    auto answer = co_await node->send_monitor_admin_update(peer, std::move(push));
    if (answer) {
      delivered = true;
    } else {
      note = std::string(kPendingNote) + answer.error().to_string();
    }
  }
  nlohmann::json details = {
      {"peer_id", peer},
      {"delivered_p2p", delivered},
      {"custom_name", stored.custom_name},
      {"group_name", stored.group_name},
      {"how", delivered ? std::string(kDeliveredHow) : std::string("Device Directory")}};
  // Recorded after the push so that the details can tell its outcome, failed pushes included.
  co_await record_audit_event(state.vault, "remote_machine_admin_update", stored.device_name,
                              std::move(details));
  // The stored entry is serialised by its record definition and parsed again so that it nests as a
  // JSON object, not as a quoted string.
  co_return http::json_text_response(nlohmann::json{
      {"ok", true},
      {"delivered_p2p", delivered},
      {"note", note},
      {"device", nlohmann::json::parse(base::json::to_json(
                     stored))}}.dump());
}

}  // namespace varmello::daemon
