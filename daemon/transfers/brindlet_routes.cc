// The smart-copy module's plan, the two hand-over inboxes (the smart-copy slot and one intent
// per module id) and the desktop integration status. The inboxes live only in memory.

#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "core/smart_copy_plan.h"
#include "core/smart_copy_presets.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

namespace {

// Each handler turns a request into a call on the core or on the shared AppState and wraps the
// result as JSON. A body or query that cannot be extracted ends the request before the transfer
// manager or an inbox is used. A get reads one inbox, in the mode its query picks, while each push
// hands both inboxes to a single core function along with the daemon's time. The desktop
// integration handlers use neither the state nor the request.
struct InboxQuery {
  bool peek = false;
};
VARMELLO_RECORD(InboxQuery, JDEF(peek));

struct BrindletInboxAnswer {
  // Stays empty when the read yields nothing; that is a normal answer, not an error.
  std::optional<core::BrindletInboxPayload> payload;
};
VARMELLO_RECORD(BrindletInboxAnswer, JREQ(payload));
struct PassInboxAnswer {
  std::optional<core::PassIntentPayload> payload;
};
VARMELLO_RECORD(PassInboxAnswer, JREQ(payload));
struct BrindletPushAnswer {
  bool ok = true;
  // Holds what the core function returned, not an echo of the request body.
  core::BrindletInboxPayload payload;
};
VARMELLO_RECORD(BrindletPushAnswer, JREQ(ok), JREQ(payload));
struct PassPushAnswer {
  bool ok = true;
  core::PassIntentPayload payload;
};
VARMELLO_RECORD(PassPushAnswer, JREQ(ok), JREQ(payload));

// Linux has no file-manager entry to install: the hand-over is the desktop program's
// "--brindlet" command line, which any file manager can call.
struct OsIntegrationStatus {
  std::string platform = "linux";
  bool installed = false;
  // Goes with the install handler below, which answers 400 to every call; change the two together.
  bool can_install = false;
  std::string label = "Asztali parancssori ind\u00edt\u00e1s (--brindlet)";
  std::string detail =
      "Ind\u00edthat\u00f3 b\u00e1rmely f\u00e1jlkezel\u0151b\u0151l: quendrial --brindlet "
      "<\u00fatvonalak>";
};
VARMELLO_RECORD(OsIntegrationStatus, JREQ(platform), JREQ(installed), JREQ(can_install),
                JREQ(label), JREQ(detail));

constexpr std::string_view kNoAutomaticInstall =
    "Automatikus jobbklikk telep\u00edt\u00e9s csak macOS Finder \u00e9s Windows Int\u00e9z\u0151 "
    "alatt \u00e9rhet\u0151 el.";

// Shared by both gets so that the flag means the same for each: peek=true asks for a peek, and the
// default false asks for a take.
core::InboxRead read_mode(const InboxQuery& query) {
  return query.peek ? core::InboxRead::peek : core::InboxRead::take;
}

}  // namespace

http::HandlerResult brindlet_plan_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::BrindletPlanRequest>(request);
  if (!body) co_return std::move(body).error();
  // Needs the body whole, so it must run before the exclude patterns are moved out of it below.
  auto paths = core::resolve_plan_paths(*body);
  if (!paths) co_return http::api_err(400, paths.error());
  core::TransferOptions skip_rules;
  skip_rules.skip_hidden_system = body->skip_hidden_system;
  skip_rules.exclude_patterns = std::move(body->exclude_patterns);
  auto measure =
      state.transfers.plan_brindlet(std::move(paths->sources), std::move(paths->dest_dir),
                                    std::move(skip_rules), body->expand_single_dir);
  auto plan = co_await std::move(measure);
  // A plan that cannot be made is answered like paths that cannot be resolved, with 400 and the
  // error's text.
  if (!plan) co_return http::api_err(400, plan.error());
  co_return http::json_response(*plan);
}

http::HandlerResult brindlet_inbox_get_handler(AppState& state, http::Request& request) {
  auto query = http::query<InboxQuery>(request);
  // Checked before the inbox is read, so a request with a bad query never takes a payload.
  if (!query) co_return std::move(query).error();
  BrindletInboxAnswer answer;
  answer.payload = state.brindlet_inbox->read(read_mode(*query));
  co_return http::json_response(answer);
}

http::HandlerResult brindlet_inbox_push_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::BrindletInboxPayload>(request);
  if (!body) co_return std::move(body).error();
  BrindletPushAnswer answer;
  answer.payload = core::receive_brindlet_handover(*state.brindlet_inbox, *state.pass_inbox,
                                                   std::move(*body), base::unix_ms());
  co_return http::json_response(answer);
}

http::HandlerResult pass_inbox_get_handler(AppState& state, http::Request& request) {
  auto query = http::query<InboxQuery>(request);
  if (!query) co_return std::move(query).error();
  PassInboxAnswer answer;
  // The id from the path is normalized here for the lookup; the push below passes it on as it
  // came.
  answer.payload = state.pass_inbox->read(core::normalize_module_id(request.path_param("app_id")),
                                          read_mode(*query));
  co_return http::json_response(answer);
}

http::HandlerResult pass_inbox_push_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<core::PassIntentPayload>(request);
  if (!body) co_return std::move(body).error();
  PassPushAnswer answer;
  answer.payload =
      core::receive_pass_intent(*state.brindlet_inbox, *state.pass_inbox,
                                request.path_param("app_id"), std::move(*body), base::unix_ms());
  co_return http::json_response(answer);
}

http::HandlerResult brindlet_os_integration_status_handler(AppState&, http::Request&) {
  // Built from the member defaults alone, so every call gets the same answer.
  co_return http::json_response(OsIntegrationStatus{});
}

http::HandlerResult brindlet_os_integration_install_handler(AppState&, http::Request&) {
  co_return http::api_err(400, kNoAutomaticInstall);
}

}  // namespace varmello::daemon
