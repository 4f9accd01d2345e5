#pragma once
// The login service's in-memory sign-in state and the hand-over objects of a browser sign-in.
// Nothing of it is written to disk.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "auth/oneshot_internal.h"
#include "auth/records.h"
#include "auth/secret_text.h"

namespace varmello::auth {

// What the waiting sign-in answers the loopback page: success with a display name, or failure.
struct CallbackReply {
  bool ok = false;
  std::optional<std::string> display_name;
  std::string failure;
};

// What reaches the waiting sign-in: the redirect's query, or the reason the handler already
// refused it; with the channel for the page's answer when it came through the loopback page.
struct CallbackSubmission {
  std::optional<detail::OneShotSender<CallbackReply>> responder;
  std::variant<CallbackQuery, std::string> outcome;
};

// Shared by the pending sign-in, the loopback handler and a pasted callback: whoever delivers
// first takes the sender out; the slot is empty for everyone after that.
struct CallbackSlot {
  std::mutex mutex;
  std::optional<detail::OneShotSender<CallbackSubmission>> sender;

  std::optional<detail::OneShotSender<CallbackSubmission>> take() {
    std::lock_guard lock(mutex);
    auto taken = std::move(sender);
    sender.reset();
    return taken;
  }
};

struct AuthRuntimeState {
  std::optional<std::uint64_t> access_token_expires_at_ms;
  std::optional<std::uint64_t> login_started_at_ms;
  std::optional<detail::OneShotSender<std::monostate>> login_cancel;
  std::optional<SecretText> access_token;
  std::optional<SecretText> id_token;
  std::optional<QuendrialUserProfile> profile;
  std::optional<std::string> pending_auth_url;
  std::optional<std::string> pending_redirect_uri;
  // The browser the last sign-in was opened in ("default" when none was named): the provider's
  // session lives in that browser's cookies, so its sign-out page opens there too.
  std::optional<std::string> sign_in_browser;
  std::optional<std::string> last_error;
  std::shared_ptr<CallbackSlot> callback_slot;
  bool login_in_progress = false;
  bool needs_reauth = false;

  // Ends a pending sign-in: its wait is woken and its URL, redirect and callback slot dropped,
  // so the next start makes a new attempt. Called with the runtime lock held.
  void end_pending_login() {
    if (login_cancel) {
      login_cancel->send(std::monostate{});
      login_cancel.reset();
    }
    login_in_progress = false;
    pending_auth_url.reset();
    pending_redirect_uri.reset();
    login_started_at_ms.reset();
    callback_slot.reset();
  }
};

}  // namespace varmello::auth
