// QuendrialAuthService: the browser sign-in with PKCE, its loopback "/callback" listener and
// waiting task, the pasted-callback completion, re-opening and cancelling.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <functional>

#include "auth/callback_page.h"
#include "auth/callback_page_texts.h"
#include "auth/login_helpers.h"
#include "auth/service.h"
#include "auth/timed_wait_internal.h"
#include "base/text.h"
#include "base/url.h"
#include "crypto/random.h"

namespace varmello::auth {

namespace {

// Carries a sign-in from its first request to its end. Starting one builds the authorization URL,
// binds a loopback listener and spawns a task, which waits for a callback, a cancel or the
// timeout, then exchanges the code, records the outcome and stops the listener. A callback from
// the browser and a pasted one both go through the single-use sender in the attempt's
// CallbackSlot, so the first to take it decides the attempt. `runtime_` describes the newest
// attempt and is guarded by `runtime_lock_`; `attempts_`, under `attempts_mutex_`, also holds
// superseded attempts whose task is still ending. Code that needs both locks takes `runtime_lock_`
// first.
constexpr std::uint64_t kReuseWindowMs = 179'999;
// Bounds the wait for a callback, and also how long close() waits for each attempt. The timeout
// message in run_login_attempt() spells out "600 seconds", so the two have to change together.
constexpr std::chrono::seconds kRedirectWait{600};
constexpr std::chrono::seconds kPageWait{25};
constexpr std::chrono::seconds kListenerGrace{2};
// Together with the poll count this gives a pasted callback 150 x 100 ms = 15 s to finish, plus
// the time the status calls take.
constexpr std::chrono::milliseconds kPastedPoll{100};
constexpr int kPastedPolls = 150;

// Returned word for word to whoever pasted a callback, and a test compares the whole text.
constexpr std::string_view kStateMismatch = "OAuth state mismatch (CSRF check rejected callback)";
namespace texts = callback_texts;

// A sign-in result page in the visitor's language; `value` fills the message's `{}`.
std::string page(PageOutcome outcome, const base::PageText& title, const base::PageText& message,
                 std::string_view language, std::string_view value = {}) {
  // Works on a copy, as the localized text is shared. Only the first `{}` is replaced: the value
  // "access_denied" turns a text like "Error: {}." into "Error: access_denied.". A text without
  // the marker stays as it is, and an empty value just removes the marker.
  std::string filled(message.in(language));
  if (const auto field = filled.find("{}"); field != std::string::npos)
    filled.replace(field, 2, value);
  return render_callback_html(outcome, title.in(language), filled, language);
}

std::string state_refused_page(std::string_view language) {
  return page(PageOutcome::failure, texts::kStateRefusedTitle, texts::kStateRefused, language);
}

// Needs `query.error` to be set, since it is dereferenced unchecked; both callers test it first.
// An error without a description gives, for example, "access_denied: Authentication cancelled or
// denied".
std::string cancelled_or_denied(const CallbackQuery& query) {
  return *query.error + ": " +
         query.error_description.value_or("Authentication cancelled or denied");
}

// The display name the loopback page greets the user with.
std::optional<std::string> display_name(const std::optional<QuendrialUserProfile>& user) {
  // The first field that is present wins, even if it holds only blanks. await_reply() tests for
  // that case and then shows the page without a name.
  if (!user) return std::nullopt;
  if (user->email) return user->email;
  if (user->name) return user->name;
  return user->preferred_username;
}

// Waits for the waiting sign-in's answer to the page, at most 25 s.
boost::asio::awaitable<std::string> await_reply(
    std::shared_ptr<detail::OneShotReceiver<CallbackReply>> receiver,
    std::shared_ptr<base::Notify> wake, std::string language) {
  // The result lives on the heap because the predicate below fills it in while this coroutine is
  // suspended; both hold a share of it.
  auto reply = std::make_shared<std::optional<CallbackReply>>();
  auto closed = std::make_shared<bool>(false);
  // True as soon as there is something to show: either an answer was stored in `reply`, or the
  // sending side went away without one. The closed state needs its own flag, as `reply` stays
  // empty then.
  auto ready = [receiver, reply, closed] {
    auto polled = receiver->poll(*reply);
    if (polled == detail::OneShotReceiver<CallbackReply>::Status::closed) *closed = true;
    return reply->has_value() || *closed;
  };
  bool answered = co_await detail::wait_until(wake, ready, kPageWait);
  // Running out of time is not a failure of the sign-in: the waiting task may still be exchanging
  // the code. The page therefore says that checking goes on and sends the user back to the app.
  if (!answered)
    co_return page(PageOutcome::success, texts::kCheckingTitle, texts::kAppReturn, language);
  // Woken without an answer means that the responder was dropped, for instance because the waiting
  // task ended in an exception.
  if (!reply->has_value())
    co_return page(PageOutcome::failure, texts::kCancelledTitle, texts::kCancelled, language);
  const CallbackReply& answer = **reply;
  if (!answer.ok) {
    co_return page(PageOutcome::failure, texts::kFailedTitle, texts::kExchangeFailed, language,
                   answer.failure);
  }
  if (answer.display_name && !base::trim_white_space(*answer.display_name).empty()) {
    co_return page(PageOutcome::success, texts::kDoneTitle, texts::kSignedInAs, language,
                   *answer.display_name);
  }
  co_return page(PageOutcome::success, texts::kDoneTitle, texts::kSignedIn, language);
}

// The page for a GET "/callback" of the loopback listener, in `language`.
boost::asio::awaitable<std::string> handle_callback(std::shared_ptr<CallbackSlot> slot,
                                                    std::string expected_state, CallbackQuery query,
                                                    std::string language) {
  // A redirect counts only with this attempt's state: anyone on this machine (or a page in the
  // browser) can reach the loopback port, and a forged "?error=..." or "?code=..." must neither
  // end the sign-in nor use up the one callback it waits for.
  if (query.state != expected_state) co_return state_refused_page(language);

  // Taking the sender is what makes the callback single-use. Reloading the page, or arriving after
  // a pasted callback, finds the slot empty and gets the "already processed" page without
  // disturbing the attempt.
  auto sender = slot->take();
  if (!sender)
    co_return page(PageOutcome::success, texts::kAlreadyDoneTitle, texts::kAppReturn, language);

  // The error is looked at before the code, so a redirect that carries both counts as refused. No
  // responder goes along, because this page is complete already and waits for nothing.
  if (query.error) {
    sender->send(CallbackSubmission{std::nullopt, cancelled_or_denied(query)});
    co_return page(PageOutcome::failure, texts::kFailedTitle, texts::kProviderError, language,
                   *query.error);
  }
  if (!query.code || query.code->empty()) {
    sender->send(
        CallbackSubmission{std::nullopt, std::string("Missing authorization code in callback")});
    co_return page(PageOutcome::failure, texts::kMissingCodeTitle, texts::kMissingCode, language);
  }
  // This notifier belongs to the one page request. It is separate from the attempt's `wake`, so
  // the answer wakes only the page that waits for it.
  auto wake = std::make_shared<base::Notify>();
  auto [reply_sender, reply_receiver] = detail::make_oneshot<CallbackReply>(wake);
  auto receiver =
      std::make_shared<detail::OneShotReceiver<CallbackReply>>(std::move(reply_receiver));
  // A failed send means that the waiting task no longer listens, for example after its timeout.
  // Without this check the page would wait for an answer nobody is going to give.
  if (!sender->send(CallbackSubmission{std::move(reply_sender), std::move(query)}))
    co_return page(PageOutcome::failure, texts::kExpiredTitle, texts::kExpired, language);
  auto answer = co_await await_reply(receiver, wake, std::move(language));
  co_return answer;
}

// The handler can run many times, so each call copies the slot pointer and the state instead of
// moving them out. The language is copied into a string because the coroutine outlives this call,
// and a view could dangle once it suspends.
CallbackPageHandler callback_handler(std::shared_ptr<CallbackSlot> slot, std::string state) {
  return [slot = std::move(slot), state = std::move(state)](CallbackQuery query,
                                                            std::string_view language) {
    return handle_callback(slot, state, std::move(query), std::string(language));
  };
}

// Stops the listener 2 s on, so that the browser still gets its page; at once when `cut_short`
// holds (checked on every notification of `wake`).
boost::asio::awaitable<void> stop_after_grace(std::shared_ptr<CallbackListener> server,
                                              std::shared_ptr<base::Notify> wake,
                                              std::function<bool()> cut_short) {
  // The result of the wait is ignored on purpose: whether the grace ran out or was cut short, the
  // listener is shut down next. Returning only after `stopped()` means that the attempt is not
  // reported as ended while its listener still runs.
  co_await detail::wait_until(wake, cut_short, kListenerGrace);
  server->shutdown();
  co_await server->stopped();
}

// Absent, empty and all-blank texts count alike as "no text", so a login hint of "  " behaves as
// if none had been given.
bool has_text(const std::optional<std::string>& text) {
  return text && !base::trim_white_space(*text).empty();
}

}  // namespace

// Everything one sign-in needs, shared by the starting call, the waiting task, `attempts_` and
// close(). The start fills in the plain fields before the task is spawned; afterwards close()
// touches only `closing`, `wake`, `server` and the two end markers. The flags are atomic because
// close() and the task may run on different threads.
struct QuendrialAuthService::LoginAttempt {
  vault::QuendrialAuthConfig config;
  ResolvedEndpoints endpoints;
  std::shared_ptr<CallbackListener> server;
  std::string redirect_uri;
  std::string code_verifier;
  std::string state;
  std::string nonce;
  // One notifier serves the cancel channel, the callback channel and close(), so a single wait
  // covers all of them. A wake-up does not tell which one fired; the predicate has to check.
  std::shared_ptr<base::Notify> wake = std::make_shared<base::Notify>();
  std::optional<detail::OneShotReceiver<std::monostate>> cancel;
  // The receiving end stays here, with the task, while the matching sender sits in `slot`, which
  // the listener's handler and the pasted-callback path can both reach.
  std::optional<detail::OneShotReceiver<CallbackSubmission>> callback;
  std::shared_ptr<CallbackSlot> slot;
  // Set by close(): the listener stops without the grace for the browser's page.
  std::atomic<bool> closing = false;
  // Raised (with `ended_notify`) once the waiting task has ended.
  std::atomic<bool> ended = false;
  std::shared_ptr<base::Notify> ended_notify = std::make_shared<base::Notify>();
};

// Top of the spawned task. It is detached, so an exception has no one to go to and is swallowed
// here. end_login_attempt() runs on both paths; without it close() would wait its full 600 s for
// this attempt.
boost::asio::awaitable<void> run_callback_listener(
    std::shared_ptr<QuendrialAuthService> service,
    std::shared_ptr<QuendrialAuthService::LoginAttempt> attempt) {
  try {
    co_await service->run_login_attempt(attempt);
  } catch (...) {
    // A failed task only ends the attempt.
    attempt->server->shutdown();
  }
  service->end_login_attempt(attempt);
}

// The flag is raised before the notification, so that a waiter woken by it sees `ended` as true.
// Erasing the entry does not destroy the attempt, since the caller still holds a pointer to it.
void QuendrialAuthService::end_login_attempt(const std::shared_ptr<LoginAttempt>& attempt) {
  {
    std::lock_guard lock(attempts_mutex_);
    std::erase(attempts_, attempt);
  }
  attempt->ended = true;
  attempt->ended_notify->notify_all();
}

// Setting `closed_` and copying the list under one lock leaves no gap: a concurrent start either
// is in the copy or sees `closed_` and gives up. The copy is needed because each ending task
// erases itself from `attempts_`, and because the mutex must not be held across a co_await.
boost::asio::awaitable<void> QuendrialAuthService::close() {
  std::vector<std::shared_ptr<LoginAttempt>> running;
  {
    std::lock_guard lock(attempts_mutex_);
    closed_ = true;
    running = attempts_;
  }
  {
    // A start that got in before `closed_` was set has installed its cancel by now.
    auto guard = co_await runtime_lock_.write();
    runtime_.end_pending_login();
  }
  // All attempts are told to stop before the first one is waited for, so they wind down side by
  // side instead of one after the other.
  for (const auto& attempt : running) {
    attempt->closing = true;
    attempt->wake->notify_all();
    attempt->server->shutdown();
  }
  for (const auto& attempt : running) {
    // Named, not temporaries of the co_await: g++ 12 can destroy those twice.
    std::function<bool()> ended = [attempt] { return attempt->ended.load(); };
    std::shared_ptr<base::Notify> ended_notify = attempt->ended_notify;
    co_await detail::wait_until(ended_notify, ended, kRedirectWait);
    co_await attempt->server->stopped();
  }
}

// Waits for one event, turns it into either a failure text or a signed-in status, records a
// failure, answers the browser page if one is waiting, and finally stops the listener after its
// grace period.
boost::asio::awaitable<void> QuendrialAuthService::run_login_attempt(
    std::shared_ptr<LoginAttempt> attempt) {
  attempt->server->start(callback_handler(attempt->slot, attempt->state));

  // What woke the task, in the order the three events were found.
  enum class Event { none, submission, callback_closed, cancelled };
  auto event = std::make_shared<Event>(Event::none);
  auto submission = std::make_shared<std::optional<CallbackSubmission>>();
  auto ready = [attempt, event, submission] {
    // A random bit decides which channel is polled first, so neither wins every time both are
    // ready. If the bit is set, round 0 polls the callback and round 1 the cancel; if not, the
    // order is reversed. The first event found ends the loop, so `event` is set once per call.
    bool callback_first = (crypto::random_u64() & 1) != 0;
    for (int round = 0; round < 2; ++round) {
      if ((round == 0) == callback_first) {
        auto polled = attempt->callback->poll(*submission);
        if (polled == detail::OneShotReceiver<CallbackSubmission>::Status::ready) {
          *event = Event::submission;
        } else if (polled == detail::OneShotReceiver<CallbackSubmission>::Status::closed) {
          *event = Event::callback_closed;
        }
      } else {
        std::optional<std::monostate> fired;
        // Anything but "pending" counts, so destroying the cancel sender without firing it cancels
        // the sign-in as well.
        if (attempt->cancel->poll(fired) !=
            detail::OneShotReceiver<std::monostate>::Status::pending) {
          *event = Event::cancelled;
        }
      }
      if (*event != Event::none) return true;
    }
    return false;
  };
  // The result is not needed: after a timeout `event` is still `none`, which the switch below
  // turns into its own message.
  co_await detail::wait_until(attempt->wake, ready, kRedirectWait);

  std::optional<std::string> failure;
  std::optional<detail::OneShotSender<CallbackReply>> responder;
  std::optional<QuendrialSessionStatusDto> signed_in;
  switch (*event) {
    case Event::none:
      failure = "Login timed out after 600 seconds";
      break;
    case Event::cancelled:
      failure = "Login cancelled by user";
      break;
    case Event::callback_closed:
      failure = "OAuth callback channel closed unexpectedly";
      break;
    case Event::submission: {
      CallbackSubmission& received = **submission;
      // Moved out first, so that the page can still be answered after the switch, whichever way it
      // is left. It is empty for pasted callbacks and for those that already ended in an error
      // page.
      responder = std::move(received.responder);
      if (auto* text = std::get_if<std::string>(&received.outcome)) {
        failure = *text;
        break;
      }
      auto& query = std::get<CallbackQuery>(received.outcome);
      // The loopback handler has compared the state before, but complete_manual_callback() passes
      // a pasted one on unchecked, so this is where a pasted callback with a wrong or missing
      // state is stopped, before any code is exchanged.
      if (query.state != attempt->state) {
        failure = std::string(kStateMismatch);
        break;
      }
      auto exchanged = co_await complete_authorization_code(
          query.code.value_or(""), attempt->redirect_uri, attempt->code_verifier, attempt->nonce,
          attempt->config, attempt->endpoints, attempt->slot);
      if (exchanged) {
        signed_in = std::move(*exchanged);
      } else {
        failure = exchanged.error().to_string();
      }
      break;
    }
  }

  if (failure) {
    // Recorded before the page is answered, so by the time the browser shows the failure the
    // status already holds it.
    co_await record_login_failure(attempt->slot, *failure);
    if (responder) responder->send(CallbackReply{false, std::nullopt, *failure});
  } else if (responder) {
    responder->send(CallbackReply{true, display_name(signed_in->user), ""});
  }
  std::function<bool()> closing = [attempt] { return attempt->closing.load(); };
  co_await stop_after_grace(attempt->server, attempt->wake, closing);
}

boost::asio::awaitable<void> QuendrialAuthService::record_login_failure(
    std::shared_ptr<CallbackSlot> slot, std::string failure) {
  auto guard = co_await runtime_lock_.write();
  // A newer start has installed its own attempt: leave its fields alone.
  if (runtime_.callback_slot && runtime_.callback_slot != slot) co_return;
  runtime_.login_in_progress = false;
  runtime_.pending_auth_url.reset();
  runtime_.pending_redirect_uri.reset();
  runtime_.login_started_at_ms.reset();
  runtime_.login_cancel.reset();
  runtime_.callback_slot.reset();
  runtime_.last_error = std::move(failure);
}

// Without a hint, a pending sign-in that is young enough is shown again instead of replaced.
// Otherwise a new attempt is prepared without holding any lock, installed in one step under the
// write lock, and only then given its task and browser window. A browser that fails to open is
// just a warning, since the URL can be opened by hand.
boost::asio::awaitable<base::Result<LoginStartResponse>>
QuendrialAuthService::start_login_with_options(std::optional<std::string> login_hint,
                                               std::optional<std::string> browser_id) {
  if (!has_text(login_hint)) {
    std::optional<LoginStartResponse> reused;
    {
      auto guard = co_await runtime_lock_.read();
      std::uint64_t now = now_unix_ms();
      // Reuse needs a complete pending attempt of at most 179,999 ms: one started 179,999 ms ago
      // is reused, one of 180,000 ms is not. If the clock was set back, the age counts as 0 rather
      // than wrapping round to a huge unsigned number.
      if (runtime_.login_started_at_ms && runtime_.login_in_progress && runtime_.pending_auth_url &&
          runtime_.pending_redirect_uri &&
          (now > *runtime_.login_started_at_ms ? now - *runtime_.login_started_at_ms : 0) <=
              kReuseWindowMs) {
        reused = LoginStartResponse{true, *runtime_.pending_auth_url,
                                    *runtime_.pending_redirect_uri, std::nullopt};
      }
    }
    if (reused) {
      {
        // Remembers the browser chosen last, under a write lock of its own: the read lock above is
        // released by now, and no lock is held while the browser is opened.
        auto guard = co_await runtime_lock_.write();
        runtime_.sign_in_browser = browser_id;
      }
      auto opened = browser_opener_->open_with_browser(reused->auth_url, browser_id);
      if (!opened) {
        reused->browser_warning = "Browser could not be opened automatically (" +
                                  opened.error().to_string() + "). Open the Auth URL manually.";
      }
      co_return std::move(*reused);
    }
  }

  auto attempt = std::make_shared<LoginAttempt>();
  attempt->config = vault::get_quendrial_auth(vault_);
  const auto& config = attempt->config;
  // Checked before discovery and binding, so a missing client ID costs no network request and
  // leaves no listener behind.
  if (base::trim_white_space(config.client_id).empty()) {
    co_return base::Error::invalid("Client ID must be configured before login");
  }
  auto endpoints = co_await discover_endpoints(config);
  if (!endpoints) co_return std::move(endpoints).error();
  attempt->endpoints = std::move(*endpoints);

  // Without a configured port this asks for port 0, by convention any free one. The redirect
  // address must therefore use the port the listener reports, not the requested one.
  std::uint16_t requested_port = config.fixed_redirect_port.value_or(0);
  auto executor = co_await boost::asio::this_coro::executor;
  if (!bind_callback_listener_) {
    co_return base::Error::io("Failed to bind OAuth callback listener on 127.0.0.1:" +
                              std::to_string(requested_port))
        .with_cause(base::Error::internal("no loopback listener was given"));
  }
  auto bound = co_await bind_callback_listener_(executor, requested_port);
  if (!bound) {
    co_return base::Error::io("Failed to bind OAuth callback listener on 127.0.0.1:" +
                              std::to_string(requested_port))
        .with_cause(std::move(bound).error());
  }
  attempt->server = std::move(*bound);
  attempt->redirect_uri =
      "http://127.0.0.1:" + std::to_string(attempt->server->port()) + "/callback";

  // The verifier stays in the attempt for the code exchange; only its SHA-256 challenge goes into
  // the URL. 48 random bytes make 64 base64url characters, within the 43 to 128 that PKCE allows.
  attempt->code_verifier = random_base64url(48);
  std::string challenge = pkce_challenge_s256(attempt->code_verifier);
  attempt->state = random_base64url(24);
  attempt->nonce = random_base64url(24);

  auto authorize = base::parse_url(attempt->endpoints.authorization_endpoint);
  if (!authorize) {
    // The listener is already bound but has no task yet that would stop it, so each early exit
    // from here on has to shut it down itself.
    attempt->server->shutdown();
    co_return base::Error::invalid("Invalid authorization_endpoint")
        .with_cause(std::move(authorize).error());
  }
  authorize->append_query_pair("response_type", "code");
  authorize->append_query_pair("client_id", base::trim_white_space(config.client_id));
  authorize->append_query_pair("redirect_uri", attempt->redirect_uri);
  authorize->append_query_pair("scope", base::trim_white_space(config.scopes));
  authorize->append_query_pair("code_challenge", challenge);
  authorize->append_query_pair("code_challenge_method", "S256");
  authorize->append_query_pair("state", attempt->state);
  authorize->append_query_pair("nonce", attempt->nonce);
  if (!base::trim_white_space(config.org_id).empty()) {
    authorize->append_query_pair("org", base::trim_white_space(config.org_id));
  }
  if (has_text(login_hint)) {
    authorize->append_query_pair("login_hint", base::trim_white_space(*login_hint));
  }
  std::string auth_url = authorize->text();

  // Both channels notify the attempt's `wake`, the one the waiting task sleeps on. With another
  // notifier a cancel or a callback would go unnoticed.
  auto [cancel_sender, cancel_receiver] = detail::make_oneshot<std::monostate>(attempt->wake);
  auto [callback_sender, callback_receiver] =
      detail::make_oneshot<CallbackSubmission>(attempt->wake);
  attempt->cancel.emplace(std::move(cancel_receiver));
  attempt->callback.emplace(std::move(callback_receiver));
  attempt->slot = std::make_shared<CallbackSlot>();
  attempt->slot->sender.emplace(std::move(callback_sender));

  {
    // Registering the attempt, cancelling its predecessor and replacing the pending fields happen
    // under one write lock, so no reader sees parts of two attempts. `closed_` is checked here,
    // not earlier, because close() may have begun during discovery or binding.
    auto guard = co_await runtime_lock_.write();
    {
      std::lock_guard lock(attempts_mutex_);
      if (closed_) {
        attempt->server->shutdown();
        co_return base::Error::conflict("The sign-in cannot start: the service is stopping");
      }
      attempts_.push_back(attempt);
    }
    if (runtime_.login_cancel) {
      // Fires the older attempt's cancel. Its task still runs for a while, but the new
      // `callback_slot` set below keeps it from overwriting these fields.
      runtime_.login_cancel->send(std::monostate{});
      runtime_.login_cancel.reset();
    }
    runtime_.login_in_progress = true;
    runtime_.pending_auth_url = auth_url;
    runtime_.pending_redirect_uri = attempt->redirect_uri;
    runtime_.sign_in_browser = browser_id;
    runtime_.login_started_at_ms = now_unix_ms();
    runtime_.login_cancel.emplace(std::move(cancel_sender));
    runtime_.callback_slot = attempt->slot;
    runtime_.last_error.reset();
  }

  LoginStartResponse response{true, auth_url, attempt->redirect_uri, std::nullopt};
  // The shared pointer keeps the service alive while the task runs, and the strand of its own
  // keeps the task's steps from overlapping. Spawning comes after the install above, so the task
  // cannot end before its attempt is registered.
  boost::asio::co_spawn(boost::asio::make_strand(executor),
                        run_callback_listener(shared_from_this(), attempt), boost::asio::detached);

  auto opened = browser_opener_->open_with_browser(auth_url, browser_id);
  if (!opened) {
    response.browser_warning = "Browser could not be opened automatically (" +
                               opened.error().to_string() + "). Open the Auth URL manually.";
  }
  co_return response;
}

// Opens the stored URL again whatever its age and starts no new attempt. Unlike at the start of a
// sign-in, a browser that fails to open is returned as an error, because opening it is all this
// call does.
boost::asio::awaitable<base::Result<std::string>> QuendrialAuthService::reopen_pending_login(
    std::optional<std::string> browser_id) {
  std::optional<std::string> url;
  {
    auto guard = co_await runtime_lock_.read();
    url = runtime_.pending_auth_url;
  }
  if (!url) co_return base::Error::not_found("No pending login URL active");
  {
    auto guard = co_await runtime_lock_.write();
    runtime_.sign_in_browser = browser_id;
  }
  auto opened = browser_opener_->open_with_browser(*url, browser_id);
  if (!opened) co_return std::move(opened).error();
  co_return *url;
}

// Does not wait for the task to end. The failure text "Login cancelled by user" is recorded by the
// task afterwards, so a status read right away may not show it yet.
boost::asio::awaitable<void> QuendrialAuthService::cancel_login() {
  auto guard = co_await runtime_lock_.write();
  runtime_.end_pending_login();
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>>
QuendrialAuthService::complete_manual_callback(std::string callback_url) {
  std::string text(base::trim_white_space(callback_url));
  if (text.empty()) co_return base::Error::invalid("Callback URL cannot be empty");
  if (text.starts_with("?")) {
    text = "http://127.0.0.1/callback" + text;
  } else if (text.starts_with("code=")) {
    text = "http://127.0.0.1/callback?" + text;
  }
  auto url = base::parse_url(text);
  if (!url) {
    co_return base::Error::invalid("Invalid callback URL format")
        .with_cause(std::move(url).error());
  }
  CallbackQuery query;
  // If a key appears twice the last value wins, and unknown keys are ignored.
  for (auto& [key, value] : url->query_pairs()) {
    if (key == "code") query.code = value;
    if (key == "state") query.state = value;
    if (key == "error") query.error = value;
    if (key == "error_description") query.error_description = value;
  }
  // A pasted error or a missing code is returned before the slot is touched, so the pending
  // sign-in goes on and the user can paste again.
  if (query.error) co_return base::Error::invalid(cancelled_or_denied(query));
  if (!query.code || query.code->empty()) {
    co_return base::Error::invalid("Missing authorization `code` parameter in callback URL");
  }

  std::shared_ptr<CallbackSlot> slot;
  {
    auto guard = co_await runtime_lock_.read();
    if (!runtime_.login_in_progress) {
      co_return base::Error::conflict(
          "No Quendrial ID login is currently in progress. Start login first.");
    }
    slot = runtime_.callback_slot;
  }
  if (!slot) co_return base::Error::conflict("OAuth callback listener is no longer active");
  // From here on the attempt is used up: a browser that reaches the loopback page later finds the
  // slot empty, and a second paste is refused.
  auto sender = slot->take();
  if (!sender) {
    co_return base::Error::conflict("This login session was already completed or cancelled");
  }
  // Sent without a responder, because no page waits for an answer; the outcome is read from the
  // status below instead.
  if (!sender->send(CallbackSubmission{std::nullopt, std::move(query)})) {
    co_return base::Error::conflict("OAuth callback receiver was closed");
  }
  QuendrialSessionStatusDto current;
  // Sleeps before each look, as the task needs time to exchange the code. If the sign-in is still
  // running after the last poll, the current status is returned as a success with
  // `login_in_progress` still true, so callers must look at that field.
  for (int poll = 0; poll < kPastedPolls; ++poll) {
    co_await detail::sleep_for(kPastedPoll);
    current = co_await status();
    if (!current.login_in_progress) {
      if (current.last_error) co_return base::Error::invalid(*current.last_error);
      co_return current;
    }
  }
  co_return current;
}

}  // namespace varmello::auth
