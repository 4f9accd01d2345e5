// Named secrets: listed without their values, stored encrypted, deleted, and revealed after an
// optional confirmation of the master password. Stores, deletes and reveals are audited without
// any value.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_audit_internal.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/secret_store.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

// All three keys must be present: a body without kind gets 422, while an empty kind is accepted.
struct VaultSecretReq {
  std::string name;
  std::string kind;
  std::string value;
};
VARMELLO_RECORD(VaultSecretReq, JREQ(name), JREQ(kind), JREQ(value));

struct VaultRevealSecretReq {
  std::optional<std::string> password;
};
VARMELLO_RECORD(VaultRevealSecretReq, JDEF(password));

struct RevealAnswer {
  std::string id;
  std::string plaintext;
};
VARMELLO_RECORD(RevealAnswer, JREQ(id), JREQ(plaintext));

}  // namespace

// Answers on a locked vault as well, since the list carries no values.
http::HandlerResult vault_list_secrets_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable { return vault::list_secrets(vault); };
  co_return co_await blocking_answer(std::move(work), 500);
}

// Needs an unlocked vault. Audit and answer both use the record the store returned: the request
// was moved into the work, and the store trims name and kind, so "  api key " is audited as "api
// key".
http::HandlerResult vault_put_secret_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultSecretReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), secret = std::move(*body)]() mutable {
    return vault::put_secret(vault, secret.name, secret.kind, secret.value);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  const vault::SecretMetaDto& stored = *outcome;
  nlohmann::json details = {{"name", stored.name}, {"kind", stored.kind}};
  auto append = vault_audit(state, "vault_secret_stored", stored.id, std::move(details));
  co_await std::move(append);
  co_return http::json_response(stored);
}

// Works on a locked vault. An id that is not there is no error: the answer is 200 with ok false,
// and nothing is audited, because nothing changed.
http::HandlerResult vault_delete_secret_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  // The id is copied into the work, since the audit entry needs it afterwards.
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_secret(vault, id);
  };
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  const bool deleted = *outcome;
  if (deleted) {
    auto append = vault_audit(state, "vault_secret_deleted", id, nlohmann::json::object());
    co_await std::move(append);
  }
  co_return http::json_response(http::OkBody{.ok = deleted});
}

// The confirmation and the read run in one piece of work, and an error of either is answered with
// 401: a locked vault, a wrong password or an unknown id. Only a reveal that succeeded is audited,
// and the entry is appended before the plaintext leaves.
http::HandlerResult vault_reveal_secret_handler(AppState& state, http::Request& request) {
  // The body is optional: read only when a content type announces one (a non-JSON type is
  // refused with 415 by the reader).
  std::optional<std::string> password;
  if (request.header("content-type")) {
    auto body = co_await http::json_body<VaultRevealSecretReq>(request);
    if (!body) co_return std::move(body).error();
    password = std::move(body->password);
  }
  std::string id(request.path_param("id"));
  auto work = [vault = state.vault.clone(), id, password]() mutable -> base::Result<std::string> {
    // Stands before the read, so a wrong password returns here and no plaintext is produced. An
    // absent or empty password asks for no confirmation.
    if (password && !password->empty()) TRY(vault.verify_master_password(*password));
    return vault::get_secret_plaintext(vault, id);
  };
  auto outcome = co_await blocking_value(std::move(work), 401);
  if (!outcome) co_return std::move(outcome).error();
  // The append must be made before the answer below moves the id away.
  auto append = vault_audit(state, "vault_secret_revealed", id, nlohmann::json::object());
  co_await std::move(append);
  co_return http::json_response(
      RevealAnswer{.id = std::move(id), .plaintext = std::move(*outcome)});
}

}  // namespace varmello::daemon
