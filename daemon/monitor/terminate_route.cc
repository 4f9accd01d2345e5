// POST /api/monitor/processes/terminate: the protection checks, then the signals, then one
// audit entry.

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/monitor/monitor_handlers.h"
#include "monitor/probe_environment.h"
#include "monitor/process_termination.h"
#include "vault/roles/role_store.h"

namespace varmello::daemon {

namespace {

// The most process ids one request may name, duplicates counted: far more than the processes of
// one application, and few enough that the checks below (one look-up in the process table each,
// and the removal of duplicates) stay quick on the thread that answers.
constexpr std::size_t kMaxTerminateTargets = 4096;

// The handler merges pid and pids into one target list, so a client may send either or both.
// app_name selects no process: it feeds the first protection check and names the target in the
// audit entry.
struct MonitorTerminateProcessReq {
  std::optional<std::uint32_t> pid;
  std::vector<std::uint32_t> pids;
  std::optional<std::string> app_name;
  std::string mode;
  std::optional<std::string> actor_role_id;
};
VARMELLO_RECORD(MonitorTerminateProcessReq, JDEF(pid), JDEF(pids), JDEF(app_name), JDEF(mode),
                JDEF(actor_role_id));

// ok turns true as soon as one process has ended, so failed_pids can be non-empty beside it: with
// three targets of which two end, ok is true and one id is listed as failed.
struct MonitorTerminateProcessRes {
  bool ok = false;
  std::string mode;
  std::vector<std::uint32_t> terminated_pids;
  std::vector<std::uint32_t> failed_pids;
  std::string message;
};
VARMELLO_RECORD(MonitorTerminateProcessRes, JREQ(ok), JREQ(mode), JREQ(terminated_pids),
                JREQ(failed_pids), JREQ(message));

// The look-up of the targets: the first protected or foreign one refuses the request; the
// others keep the identity they had, so that a reused id is not signalled later.
struct TargetCheck {
  // Holds one entry per target, in request order, when nothing was refused. After a refusal it
  // stops short of the refused target, and the handler does not use it.
  std::vector<monitor::ProcessIdentity> identities;
  std::optional<http::Response> refusal;
};

// Reads the process table, so the handler runs it through blocking_task. It sends no signal
// itself: the handler signals only after the whole list has passed, so one refused target leaves
// the others running too.
TargetCheck check_targets(const std::vector<std::uint32_t>& targets) {
  TargetCheck check;
  auto proc_root = monitor::probe_environment().proc_root;
  for (std::uint32_t pid : targets) {
    auto identity = monitor::look_up_process(proc_root, pid);
    if (!identity) {
      // An id with no process behind it is no reason to refuse. It goes on with only its number
      // filled in, and the other targets are still handled.
      check.identities.push_back({.pid = pid});
      continue;
    }
    // Tests the name found in the process table, not the one the client sent. It comes before the
    // owner check, so a protected process of another user is answered with 400 rather than 403.
    if (monitor::is_protected_system_process(pid, identity->name)) {
      check.refusal =
          http::api_err(400, "Védett rendszerfolyamat nem állítható le: " + identity->name +
                                 " (PID " + std::to_string(pid) + ").");
      return check;
    }
    // Compares with the service's real user id and makes no exception for root, so a service
    // running as root refuses other users' processes as well.
    if (identity->uid != static_cast<std::uint32_t>(::getuid())) {
      check.refusal =
          http::api_err(403, "Más felhasználó folyamata nem állítható le: " + identity->name +
                                 " (PID " + std::to_string(pid) + ").");
      return check;
    }
    check.identities.push_back(std::move(*identity));
  }
  return check;
}

}  // namespace

// An owner subject type is enough whatever the machine access level; another role needs one of the
// two full levels. A failed look-up and an unknown role both come back as false, so an error never
// grants the right.
bool role_may_terminate(vault::VaultManager& vault, const std::string& role_id) {
  auto role = vault::get_role(vault, role_id);
  if (!role || !*role) return false;
  const vault::RoleDefinitionDto& found = **role;
  return found.subject_type == "owner_user" || found.subject_type == "owner_company" ||
         found.machine_access_level == "full_lan_only" ||
         found.machine_access_level == "full_remote";
}

http::HandlerResult monitor_terminate_process_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<MonitorTerminateProcessReq>(request);
  if (!body) co_return std::move(body).error();
  std::string lowered = base::ascii_lowercase(body->mode);
  // Letter case does not matter: "KILL" and "Force" both give "force". Other text, an empty or
  // misspelt mode included, falls back to the graceful way.
  bool hard = lowered == "kill" || lowered == "force";
  std::string mode = hard ? "force" : "graceful";
  if (body->actor_role_id && !base::trim_white_space(*body->actor_role_id).empty()) {
    // Named and moved in: g++ 12 destroys a temporary lambda's captures twice across co_await.
    auto role_task = [&state, id = *body->actor_role_id] {
      return role_may_terminate(state.vault, id);
    };
    auto may = co_await blocking_task(std::move(role_task));
    // A task that failed counts like a role without the right: both end in 403.
    if (!may || !*may) {
      co_return http::api_err(
          403,
          "Csak Tulajdonosi (Gantrell owner/full control) jogosultsággal állítható le alkalmazás.");
    }
  }
  // Must stay ahead of the merging loop, whose search is quadratic: 4096 different ids cost 4095 *
  // 4096 / 2, about 8.4 million comparisons.
  if (body->pids.size() + (body->pid ? 1 : 0) > kMaxTerminateTargets) {
    co_return http::api_err(400, "Egyszerre legfeljebb " + std::to_string(kMaxTerminateTargets) +
                                     " folyamat állítható le.");
  }
  std::vector<std::uint32_t> targets;
  if (body->pid) targets.push_back(*body->pid);
  // Keeps the first occurrence and the order: pid 42 with pids [42, 7, 7] gives 42, 7.
  for (std::uint32_t pid : body->pids) {
    if (std::find(targets.begin(), targets.end(), pid) == targets.end()) targets.push_back(pid);
  }
  if (targets.empty()) co_return http::api_err(400, "Hiányzó cél PID.");
  std::string app_name = body->app_name.value_or("");
  for (std::uint32_t pid : targets) {
    // This first pass needs no process table, but the name is only what the client claims, and
    // empty when none was sent. check_targets therefore repeats the test with the real name.
    if (monitor::is_protected_system_process(pid, app_name)) {
      co_return http::api_err(400,
                              "Védett rendszerfolyamat vagy a Quendrial saját folyamata nem "
                              "állítható le (PID " +
                                  std::to_string(pid) + ").");
    }
  }
  // Captures a copy, because targets is needed again below if the signalling task fails.
  auto task1 = [targets] { return check_targets(targets); };
  auto checked = co_await blocking_task(std::move(task1));
  if (!checked) co_return http::api_err(500, checked.error());
  if (checked->refusal) co_return std::move(*checked->refusal);
  auto end_task = [identities = checked->identities, hard] {
    return monitor::terminate_processes_sync(identities, hard);
  };
  auto outcome = co_await blocking_task(std::move(end_task));
  monitor::TerminationOutcome ended;
  if (outcome) {
    ended = std::move(*outcome);
  } else {
    // If the task itself failed there is no result per process, so all targets are reported as
    // failed. The request still gets its audit entry and a normal answer with ok false.
    ended.failed = targets;
  }
  nlohmann::json details = nlohmann::json::object();
  details["actor_role_id"] =
      body->actor_role_id ? nlohmann::json(*body->actor_role_id) : nlohmann::json(nullptr);
  details["failed_pids"] = ended.failed;
  details["mode"] = mode;
  details["terminated_pids"] = ended.terminated;
  std::string target = app_name.empty() ? std::string("process") : app_name;
  // Written before the answer is built, and also when no process ended; the two id lists in the
  // details tell the cases apart.
  co_await record_audit_event(state.vault, "monitor_process_terminated", std::move(target),
                              std::move(details));
  MonitorTerminateProcessRes answer{.ok = !ended.terminated.empty(),
                                    .mode = mode,
                                    .terminated_pids = ended.terminated,
                                    .failed_pids = ended.failed};
  answer.message = answer.ok
                       ? std::to_string(ended.terminated.size()) + " folyamat leállítva (" +
                             (hard ? "HARD SIGKILL" : "Normál SIGTERM") + ")."
                       : "A kiválasztott folyamatok leállítása nem sikerült vagy már nem futnak.";
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
