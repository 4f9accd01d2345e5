// GET, PUT and DELETE "/api/network/relay-credentials": the relay's credential (a TURN username and
// password, or a token: the shared secret of a relay that hands out time-limited credentials), a
// secret of the sync settings directory like the device key. The answers say only whether one is
// stored and of which kind; the values travel in the request body alone, never in an answer, the
// audit chain or a log.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/blocking.h"
#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/settings_dir.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

namespace {

// A TURN username is at most 512 bytes of UTF-8 (its STUN attribute holds less than 513); the
// password and the token are held to the same bound.
constexpr std::size_t kRelayCredentialMaxBytes = 512;

struct RelayCredentialsReq {
  std::string username;
  std::string password;
  std::string token;
};
VARMELLO_RECORD(RelayCredentialsReq, JDEF(username), JDEF(password), JDEF(token));

struct RelayCredentialsAnswer {
  bool ok = true;
  bool set = false;
  std::optional<std::string> kind;  // "password" or "token" while one is set
  // The running endpoints that use the relay take the change at once (the peer node replaces
  // its allocation, the engine binds again), so no restart is needed.
  bool restart_recommended = false;
};
VARMELLO_RECORD(RelayCredentialsAnswer, JREQ(ok), JREQ(set), JREQ(kind), JREQ(restart_recommended));

std::optional<std::string> relay_credential_kind_text(sync::RelayCredentialKind kind) {
  switch (kind) {
    case sync::RelayCredentialKind::password:
      return "password";
    case sync::RelayCredentialKind::token:
      return "token";
    case sync::RelayCredentialKind::none:
      break;
  }
  return std::nullopt;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8).
bool holds_control_character(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && at + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[at + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

base::Result<void> check_relay_token(const RelayCredentialsReq& request) {
  if (!request.username.empty() || !request.password.empty()) {
    return base::Error::invalid(
        "Adj meg vagy felhasználónevet és jelszót, vagy tokent, a kettőt együtt nem.");
  }
  if (holds_control_character(request.token)) {
    return base::Error::invalid("A token nem tartalmazhat vezérlőkaraktert (például sortörést).");
  }
  if (request.token.size() > kRelayCredentialMaxBytes) {
    return base::Error::invalid("A token legfeljebb 512 bájt lehet.");
  }
  return base::ok();
}

base::Result<void> check_relay_credentials(const RelayCredentialsReq& request) {
  if (!request.token.empty()) return check_relay_token(request);
  if (request.username.empty()) {
    return base::Error::invalid("Add meg a közvetítő szerver (relay) felhasználónevét.");
  }
  if (request.password.empty()) {
    return base::Error::invalid("Add meg a közvetítő szerver (relay) jelszavát.");
  }
  if (holds_control_character(request.username)) {
    return base::Error::invalid(
        "A felhasználónév nem tartalmazhat vezérlőkaraktert (például sortörést).");
  }
  if (holds_control_character(request.password)) {
    return base::Error::invalid("A jelszó nem tartalmazhat vezérlőkaraktert (például sortörést).");
  }
  if (request.username.size() > kRelayCredentialMaxBytes) {
    return base::Error::invalid("A felhasználónév legfeljebb 512 bájt lehet.");
  }
  if (request.password.size() > kRelayCredentialMaxBytes) {
    return base::Error::invalid("A jelszó legfeljebb 512 bájt lehet.");
  }
  return base::ok();
}

// The sync settings directory, where the peer endpoints read the credential at each bind.
base::Result<std::filesystem::path> relay_credentials_dir() {
  return sync::config_dir(process_network_environment());
}

// Whether the endpoints run with a relay now, so that a changed credential concerns them.
bool endpoints_use_a_relay(const AppState& state) {
  auto plan = sync::plan_sovereign_endpoint(
      endpoint_network_profile(network_config_dir(state), process_network_environment()));
  return plan && plan->relay.mode == net::RelayMode::custom;
}

// The peer node replaces its allocation with what is stored now, and the engine binds again
// with it, when they run with a relay.
boost::asio::awaitable<void> rebind_relay_users(AppState& state) {
  auto uses = [&state] { return endpoints_use_a_relay(state); };
  if (!co_await base::blocking(std::move(uses))) co_return;
  co_await apply_network_mode(state, RelayCredentialChange::changed);
}

}  // namespace

http::HandlerResult network_relay_credentials_get_handler(AppState&, http::Request&) {
  auto read = [] {
    auto dir = relay_credentials_dir();
    return dir ? sync::stored_relay_credential_kind_in(*dir) : sync::RelayCredentialKind::none;
  };
  auto kind = co_await base::blocking(std::move(read));
  co_return http::json_response(RelayCredentialsAnswer{
      .set = kind != sync::RelayCredentialKind::none, .kind = relay_credential_kind_text(kind)});
}

http::HandlerResult network_relay_credentials_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RelayCredentialsReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto valid = check_relay_credentials(*body); !valid) {
    co_return http::api_err(400, valid.error());
  }
  std::string kind = body->token.empty() ? std::string("password") : std::string("token");
  auto store = [request = std::move(*body)]() -> base::Result<void> {
    auto dir = relay_credentials_dir();
    if (!dir) return std::unexpected(dir.error());
    std::error_code made;
    std::filesystem::create_directories(*dir, made);
    if (made) return base::Error::io("cannot create " + dir->native() + ": " + made.message());
    if (!request.token.empty()) return sync::save_relay_token_in(*dir, request.token);
    return sync::save_relay_credentials_in(*dir, {request.username, request.password});
  };
  auto saved = co_await base::blocking(std::move(store));
  if (!saved) co_return http::api_err(500, saved.error());
  // Named arguments: g++ 12 cannot pass a string literal to a coroutine parameter.
  std::string action = "relay_credentials_saved";
  std::string target = "relay";
  nlohmann::json details = nlohmann::json::object();
  details["kind"] = kind;
  co_await record_audit_event(state.vault, std::move(action), std::move(target),
                              std::move(details));
  co_await rebind_relay_users(state);
  co_return http::json_response(
      RelayCredentialsAnswer{.set = true, .kind = kind, .restart_recommended = false});
}

http::HandlerResult network_relay_credentials_delete_handler(AppState& state, http::Request&) {
  auto remove = []() -> base::Result<bool> {
    auto dir = relay_credentials_dir();
    if (!dir) return false;
    std::error_code ignored;
    bool had = std::filesystem::exists(*dir / sync::kRelayCredentialsFileName, ignored);
    TRY(sync::save_relay_credentials_in(*dir, net::RelayCredentials{}));
    return had;
  };
  auto removed = co_await base::blocking(std::move(remove));
  if (!removed) co_return http::api_err(500, removed.error());
  if (*removed) {
    std::string action = "relay_credentials_removed";
    std::string target = "relay";
    co_await record_audit_event(state.vault, std::move(action), std::move(target),
                                nlohmann::json::object());
    co_await rebind_relay_users(state);
  }
  co_return http::json_response(RelayCredentialsAnswer{.set = false, .restart_recommended = false});
}

}  // namespace varmello::daemon
