// Set-up, unlock by password or recovery phrase, lock, the auto-lock time, the status and the
// device's post-quantum identity. Every change of state is audited before the answer.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_audit_internal.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/privacy/device_keys.h"
#include "vault/privacy/vault_status.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

// Goes into the audit details of a set-up as pq_alg; the identity route answers from the vault and
// does not read it.
constexpr std::string_view kPqAlgorithm = "mlkem768_x25519_blake3_chacha20";

struct VaultInitReq {
  std::string password;
};
VARMELLO_RECORD(VaultInitReq, JREQ(password));

// Both fields may be missing, so {} is a readable body; the unlock handler then tries an empty
// password and answers 401.
struct VaultUnlockReq {
  std::optional<std::string> password;
  std::optional<std::string> recovery_phrase;
};
VARMELLO_RECORD(VaultUnlockReq, JDEF(password), JDEF(recovery_phrase));

// Unsigned and required: a body with -1, 2.5 or no minutes is refused by the body reader, before
// the vault is asked.
struct VaultAutoLockReq {
  std::uint32_t minutes = 0;
};
VARMELLO_RECORD(VaultAutoLockReq, JREQ(minutes));

struct InitAnswer {
  bool ok = true;
  std::string recovery_phrase;
};
VARMELLO_RECORD(InitAnswer, JREQ(ok), JREQ(recovery_phrase));

// Carries the number the vault stored, not the one asked for: 5000 comes back as 1440.
struct AutoLockAnswer {
  bool ok = true;
  std::uint32_t auto_lock_minutes = 0;
};
VARMELLO_RECORD(AutoLockAnswer, JREQ(ok), JREQ(auto_lock_minutes));

// A phrase of blanks counts as none, so a form that sends "   " beside a password unlocks by
// password. A phrase with any text wins, even when a password is sent too.
bool uses_recovery_phrase(const VaultUnlockReq& request) {
  return request.recovery_phrase && !base::trim_white_space(*request.recovery_phrase).empty();
}

}  // namespace

http::HandlerResult vault_status_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable { return vault::status(vault); };
  co_return co_await blocking_answer(std::move(work), 500);
}

// An error of the work is answered with 423: without an unlocked vault there is no key to show.
http::HandlerResult vault_pq_identity_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::device_hybrid_pq_public_key(vault);
  };
  co_return co_await blocking_answer(std::move(work), 423);
}

// A refused set-up (password too short, vault already initialized) returns with 400 before the
// audit step, so the chain gains an entry only for a vault that was really set up. The phrase
// travels in the answer alone; the audit details hold just its word count.
http::HandlerResult vault_init_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultInitReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), password = std::move(body->password)]() mutable {
    return vault.init(password);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  nlohmann::json details = {{"recovery_words", 24}, {"pq_alg", kPqAlgorithm}};
  auto append = vault_audit(state, "vault_initialized", "vault-meta.json", std::move(details));
  co_await std::move(append);
  co_return http::json_response(InitAnswer{.recovery_phrase = std::move(*outcome)});
}

// Uses blocking_task, not blocking_value, because both results of an unlock are audited: the outer
// result says whether the work ran at all (500 if not), the inner one whether the vault opened
// (401 if not).
http::HandlerResult vault_unlock_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultUnlockReq>(request);
  if (!body) co_return std::move(body).error();
  // Must be read before *body is moved into the work; afterwards its strings are moved-from. The
  // same value picks the audited method and the call, so the two cannot disagree.
  const bool by_phrase = uses_recovery_phrase(*body);
  const std::string method = by_phrase ? "bip39_recovery" : "master_password";
  auto work = [vault = state.vault.clone(), request = std::move(*body),
               by_phrase]() mutable -> base::Result<void> {
    if (by_phrase) return vault.unlock_with_recovery(*request.recovery_phrase);
    return vault.unlock_with_password(request.password.value_or(""));
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  nlohmann::json details = {{"method", method}};
  // The second level: the work ran and the vault refused. The failure is appended to the chain
  // before the 401 goes out.
  if (!*outcome) {
    auto append = vault_audit(state, "vault_unlock_failed", "vault", std::move(details));
    co_await std::move(append);
    co_return http::api_err(401, outcome->error());
  }
  auto append = vault_audit(state, "vault_unlocked", "vault", std::move(details));
  co_await std::move(append);
  co_return http::json_response(http::OkBody{});
}

// Reads no body and does not ask for the former state: locking a locked vault answers ok again and
// appends another vault_locked entry.
http::HandlerResult vault_lock_handler(AppState& state, http::Request&) {
  // Only the key slot's lock is taken: short enough to run here.
  state.vault.lock();
  auto append = vault_audit(state, "vault_locked", "vault", nlohmann::json::object());
  co_await std::move(append);
  co_return http::json_response(http::OkBody{});
}

// Works on a locked vault too. What is audited and answered is the value set_auto_lock_minutes
// returns, after its upper limit was applied.
http::HandlerResult vault_auto_lock_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VaultAutoLockReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), minutes = body->minutes]() mutable {
    return vault.set_auto_lock_minutes(minutes);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  const std::uint32_t stored = *outcome;
  nlohmann::json details = {{"auto_lock_minutes", stored}};
  auto append =
      vault_audit(state, "vault_auto_lock_updated", "vault-prefs.json", std::move(details));
  co_await std::move(append);
  co_return http::json_response(AutoLockAnswer{.auto_lock_minutes = stored});
}

}  // namespace varmello::daemon
