// PII redaction for AI use and its reverse; sessions keep the tokens of one conversation while
// the vault is unlocked.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/privacy/pii_tokens.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

// A missing policy leaves the default one, but an explicit null is refused with 422.
struct VaultPiiRedactReq {
  std::string text;
  std::optional<std::string> session_id;
  vault::PiiRedactionPolicy policy;
};
VARMELLO_RECORD(VaultPiiRedactReq, JREQ(text), JDEF(session_id), JDEF(policy));

// Tokens can come from token_map, from the session, or from both. A null map counts as none.
struct VaultPiiRehydrateReq {
  std::string text;
  std::optional<std::string> session_id;
  std::optional<std::vector<vault::PiiRedactionEntry>> token_map;
};
VARMELLO_RECORD(VaultPiiRehydrateReq, JREQ(text), JDEF(session_id), JDEF(token_map));

struct RehydrateAnswer {
  std::string text;
};
VARMELLO_RECORD(RehydrateAnswer, JREQ(text));

}  // namespace

// Needs no unlocked vault; an error of the redaction is answered with 400.
http::HandlerResult vault_pii_redact_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultPiiRedactReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), redact = std::move(*body)]() mutable {
    // The view is taken inside the work, from the string the closure owns. One taken before the
    // move could point into the emptied request.
    std::optional<std::string_view> session;
    if (redact.session_id) session = *redact.session_id;
    return vault::redact_for_ai(vault, redact.text, redact.policy, session);
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

// rehydrate_from_ai gives back plain text and no error, so blocking_task is enough: 500 is left
// for work that did not run. A token that neither the map nor the session knows stays in the text
// as it is.
http::HandlerResult vault_pii_rehydrate_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultPiiRehydrateReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), rehydrate = std::move(*body)]() mutable {
    std::optional<std::string_view> session;
    if (rehydrate.session_id) session = *rehydrate.session_id;
    // Without a map the list is empty, and just the session can supply tokens.
    const std::vector<vault::PiiRedactionEntry> entries =
        rehydrate.token_map.value_or(std::vector<vault::PiiRedactionEntry>{});
    return RehydrateAnswer{.text =
                               vault::rehydrate_from_ai(vault, rehydrate.text, entries, session)};
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  co_return http::json_response(*outcome);
}

}  // namespace varmello::daemon
