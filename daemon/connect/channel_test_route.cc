// POST /api/connect/channels/{id}/test: whether a channel reaches its provider with what it has
// now. Telegram runs one inbound sync without the inbound hook; the other kinds make one
// authenticated read, one reachability request, or one TCP connection (mail and SIP servers,
// both judged by the egress guard first). The outcome becomes the channel's status and an audit
// event; the answer is one sentence.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <functional>

#include "auth/http_client.h"
#include "base/encoding.h"
#include "base/json.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/email_senders.h"
#include "connect/http_auth.h"
#include "connect/oauth2_token.h"
#include "connect/sender_support.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/connect/mcp_channel_test.h"
#include "daemon/connect/tcp_probe.h"
#include "daemon/connect/telegram_sync.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/response.h"
#include "vault/connectors/channel_store.h"

namespace varmello::daemon {
namespace {

using connect::cfg_str;
using connect::trimmed;
using TestOutcome = base::Result<std::string>;

// Given to the HTTP client of the general tests. The Telegram and MCP branches return before that
// client is built, and the TCP probe is not handed this value.
constexpr std::chrono::seconds kTestTimeout{8};
constexpr std::string_view kTestedAction = "connect_channel_tested";

// Reads a port from the settings text and falls back unless the whole text is a number of at most
// 65535. "2525" gives 2525, while "25x", "-1", "70000" and an empty text give the fallback. The
// range is checked before the cast, which would otherwise turn 70000 into 4464.
std::uint16_t port_setting(const connect::ConfigMap& config, std::string_view key,
                           std::uint16_t fallback) {
  const std::string text = cfg_str(config, key);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return fallback;
  }
  return static_cast<std::uint16_t>(value);
}

// Holds references, not copies. The handler keeps the objects in its own coroutine frame until the
// test has finished, and a caller that builds this from temporaries would leave them dangling at
// the first suspension.
struct TestInput {
  AppState& state;
  const vault::ConnectChannelDto& channel;
  const connect::ConfigMap& config;
  const std::optional<std::string>& secret;
  const auth::HttpClient& client;
  const connect::ProviderAddresses& addresses;
};

// Turns a missing credential and a blank one into the same empty string, so the callers need one
// check before they refuse.
std::string secret_text(const TestInput& input) {
  return input.secret ? trimmed(*input.secret) : std::string();
}

// One request with the row's egress tag and authentication mode (none: no credential); the
// answer, or the failure text.
boost::asio::awaitable<base::Result<auth::HttpResponse>> request_for_test(
    const TestInput& input, std::string method, std::string url, std::string tag,
    std::optional<std::string> mode) {
  // The address is copied, not moved, because the transport error below names it again after the
  // request is gone.
  auth::HttpRequest request{.method = std::move(method), .url = url, .service = std::move(tag)};
  if (mode) {
    // Awaited and given the client, since some modes may have to make a request of their own
    // before the credential is known. If it fails, the test request is not sent.
    auto authorised = co_await connect::authorize_request(
        request, *mode, input.config, "", input.secret, input.addresses, input.client);
    if (!authorised) co_return std::move(authorised).error();
  }
  request.max_body_bytes = connect::kProviderAnswerLimit;
  auto answer = co_await input.client.send(std::move(request));
  // An error here means that no answer came. An answer with a 4xx or 5xx status is returned like
  // any other, and the caller decides what it says about the channel.
  if (!answer) co_return connect::transport_error(answer.error(), url);
  co_return std::move(*answer);
}

// Sends a HEAD to the channel's own address and leaves the verdict to judge, which runs only when
// an answer came. The text in missing is the error for an empty address or one that is not HTTP.
// The strings and judge are taken by value so that they live in this coroutine's frame across its
// suspensions.
boost::asio::awaitable<TestOutcome> reachability(
    const TestInput& input, std::string missing, std::string tag, std::optional<std::string> mode,
    std::function<TestOutcome(const auth::HttpResponse&)> judge) {
  const std::string url = trimmed(input.channel.endpoint_url);
  if (!connect::is_http_url(url)) co_return base::Error::invalid(std::move(missing));
  auto answer = co_await request_for_test(input, "HEAD", url, std::move(tag), std::move(mode));
  if (!answer) co_return std::move(answer).error();
  co_return judge(*answer);
}

// For mail and SIP the endpoint field holds a bare host, not a URL, and the port comes from the
// settings.
boost::asio::awaitable<TestOutcome> tcp_test(const TestInput& input, bool smtp) {
  const std::string host = trimmed(input.channel.endpoint_url);
  if (host.empty()) {
    co_return base::Error::invalid(smtp ? "Add meg az SMTP szerver címét."
                                        : "Add meg a SIP szerver címét.");
  }
  // A missing or unreadable port setting gives the usual one: host "mail" without smtp_port is
  // probed and reported as mail:587.
  const std::uint16_t port = smtp ? port_setting(input.config, "smtp_port", 587)
                                  : port_setting(input.config, "sip_port", 5060);
  const std::string where = host + ":" + std::to_string(port);
  // Named values, not braced temporaries, in a co_await statement (a g++ 12 miscompile).
  TcpProbeRequest probe{.host = host,
                        .port = port,
                        .egress_service = smtp ? "draevolinth_smtp" : "draevolinth_sip",
                        .read_limit = smtp ? 256u : 0u};
  // The guard goes along so that the probe can refuse the address before it connects. An SMTP
  // server speaks first, so up to 256 bytes of greeting are read; a SIP server sends nothing by
  // itself, hence the limit of 0.
  auto probed = co_await probe_tcp(input.state.egress_guard, std::move(probe));
  using Outcome = TcpProbeResult::Outcome;
  switch (probed.outcome) {
    case Outcome::refused_by_egress:
      // The refusal text is built from a URL, so the host and port get a scheme here. No HTTPS
      // request is made.
      co_return connect::egress_refusal_error("https://" + where);
    case Outcome::timed_out:
      co_return base::Error::io(smtp ? "SMTP kapcsolódási időtúllépés (" + where + ")"
                                     : "SIP szerver időtúllépés (" + where + ")");
    case Outcome::failed:
      // The brackets around the choice are needed: + binds more tightly than ?:, so without them
      // the address and the error would be added to the SIP text alone.
      co_return base::Error::io((smtp ? "SMTP TCP hiba (" : "SIP TCP hiba (") + where +
                                "): " + probed.error);
    case Outcome::connected:
      break;
  }
  // Reached only after a connection. What the server said is appended for SMTP, and no login is
  // attempted.
  if (smtp) co_return "SMTP szerver elérhető (" + where + ") " + probed.greeting;
  co_return "SIP szerver elérhető (" + where + ").";
}

// Joins a text around a status code. The sentences for success are built with it too: "Slack
// Webhook elérhető (HTTP " with 400 and ")." gives "Slack Webhook elérhető (HTTP 400)."
std::string status_error(std::string_view prefix, unsigned status, std::string_view suffix) {
  return std::string(prefix) + std::to_string(status) + std::string(suffix);
}

// The receiver's own short word on an answer: the reason phrase of its status line, else the
// first line of its body; the channel's secret masked (a receiver may echo the request), control
// characters dropped, at most 120 bytes, whole characters.
std::string short_reason(const auth::HttpResponse& answer,
                         const std::optional<std::string>& secret) {
  // A view that may be pointed at body below, so body has to be declared in the same scope and
  // outlive it.
  std::string_view source = answer.reason;
  const std::string body = answer.text();
  // An HTTP/2 answer has no reason phrase, so the body is the only place left for an explanation.
  if (base::trim_white_space(source).empty()) {
    source = body;
    // Without a line break find_first_of gives npos and the whole body is kept; the length limit
    // below then shortens it.
    source = source.substr(0, source.find_first_of("\r\n"));
  }
  const std::string text =
      base::lossy_utf8(connect::redact_secret(base::trim_white_space(source), secret));
  std::string reason;
  // A character that would pass 120 bytes ends the loop instead of being split: at 119 bytes a
  // two-byte "é" is left out. The length is at least 1, so the loop moves on whatever the helper
  // reports.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = std::max<std::size_t>(1, base::utf8_character_length(text, at));
    if (reason.size() + length > 120) break;
    // Read as unsigned because the first byte of a multi-byte character is above 0x7f. As a signed
    // char it would be negative, count as below 0x20 and be dropped.
    const unsigned char first = static_cast<unsigned char>(text[at]);
    if (first >= 0x20 && first != 0x7f) reason.append(text, at, length);
    at += length;
  }
  // Trimmed a second time, since a dropped control character or the cut at the limit can leave a
  // space at the end.
  return std::string(base::trim_white_space(reason));
}

// "{prefix}{status} hiba (reason)." with the receiver's reason when it gave one.
base::Error status_failure(std::string_view prefix, const auth::HttpResponse& answer,
                           const std::optional<std::string>& secret) {
  // The prefix "Twilio HTTP " with status 401 and the reason "Unauthorized" gives "Twilio HTTP 401
  // hiba (Unauthorized)."; without a reason it gives "Twilio HTTP 401 hiba."
  std::string text = std::string(prefix) + std::to_string(answer.status) + " hiba";
  if (const std::string reason = short_reason(answer, secret); !reason.empty()) {
    text += " (" + reason + ")";
  }
  return base::Error::io(text + ".");
}

// Picks the test by provider and mode, and the first match wins, so a branch for one mode must
// stand before the branch for the rest of its provider: twilio_voice before the SIP probe,
// graph_oauth before the Teams webhook. A pair that matches nothing, such as sms in a mode other
// than twilio, falls through to the plain HEAD request at the end. Nothing is stored here; the
// handler does that with the outcome.
boost::asio::awaitable<TestOutcome> run_channel_provider_test(TestInput input) {
  const std::string& provider = input.channel.provider;
  const std::string& mode = input.channel.auth_mode;
  const connect::ProviderAddresses& at = input.addresses;
  // Bounded: a member of the answer is copied out, and copying recurses once per level.
  auto reply_json = [](const auth::HttpResponse& answer) {
    return base::json::parse_bounded_tree(answer.body);
  };
  // A provider names itself as it likes (a bot user, a page, a channel), and it holds the
  // credential: what it echoes of it is masked, since the name goes into the detail that is
  // answered and kept in the audit chain.
  auto string_or = [&input](const nlohmann::json& reply, std::string_view key,
                            std::string fallback) {
    // The fallback covers a reply that is not an object, lacks the key or holds something other
    // than text, so an odd body does not fail a test that the provider has already passed. The key
    // is checked first because operator[] on a constant object must not be given a missing one.
    if (reply.is_object() && reply.contains(key) && reply[std::string(key)].is_string()) {
      return connect::redact_secret(reply[std::string(key)].get<std::string>(), input.secret);
    }
    return fallback;
  };

  // SMS and voice read the same account record. The request proves the credential without sending
  // a message or placing a call; the two differ in the egress tag and the wording.
  if ((provider == "sms" && mode == "twilio") || (provider == "call" && mode == "twilio_voice")) {
    const std::string sid = cfg_str(input.config, "provider_account_id");
    if (sid.empty()) co_return base::Error::invalid("Hiányzik a Twilio Account SID.");
    const bool voice = provider == "call";
    auto answer = co_await request_for_test(
        input, "GET",
        at.twilio_base + "/2010-04-01/Accounts/" + connect::url_path_segment(sid) + ".json",
        voice ? "draevolinth_call_twilio" : "draevolinth_sms_test", mode);
    // Two separate failures: no answer at all, then an answer that is not a success. The second
    // names the status and the receiver's reason.
    if (!answer) co_return std::move(answer).error();
    if (!answer->success()) co_return status_failure("Twilio HTTP ", *answer, input.secret);
    co_return voice ? std::string("Twilio Voice fiók hitelesítve.")
                    : "Twilio SMS hitelesítve (" + sid + ").";
  }
  // A call channel in another mode has a SIP server behind it, where a TCP connection is what can
  // be checked.
  if (provider == "call") co_return co_await tcp_test(input, false);
  if (provider == "whatsapp" && mode == "meta_cloud") {
    const std::string phone = cfg_str(input.config, "wa_phone_id");
    if (phone.empty()) co_return base::Error::invalid("Hiányzik a WhatsApp Phone Number ID.");
    std::string version = cfg_str(input.config, "wa_api_version");
    // The version can be set for WhatsApp and falls back to v21.0, whereas the Messenger test
    // below has it fixed in the address.
    if (version.empty()) version = "v21.0";
    auto answer =
        co_await request_for_test(input, "GET",
                                  at.meta_graph_base + "/" + connect::url_path_segment(version) +
                                      "/" + connect::url_path_segment(phone),
                                  "draevolinth_whatsapp_test", mode);
    if (!answer) co_return std::move(answer).error();
    if (!answer->success()) {
      co_return status_failure("WhatsApp Graph HTTP ", *answer, input.secret);
    }
    co_return "WhatsApp Business Cloud API aktív (Phone ID: " + phone + ").";
  }
  if (provider == "messenger" && mode == "meta_page_token") {
    const std::string page = cfg_str(input.config, "fb_page_id");
    if (page.empty()) co_return base::Error::invalid("Hiányzik a Facebook Page ID.");
    // Reads the page's own name with its token, so nothing is posted. If the name is missing from
    // the reply, the page id stands in for it in the sentence.
    auto answer = co_await request_for_test(
        input, "GET",
        at.meta_graph_base + "/v21.0/" + connect::url_path_segment(page) + "?fields=name,id",
        "draevolinth_messenger_test", mode);
    if (!answer) co_return std::move(answer).error();
    if (!answer->success()) {
      co_return status_failure("Messenger Graph HTTP ", *answer, input.secret);
    }
    co_return "Messenger oldal hitelesítve: " + string_or(reply_json(*answer), "name", page);
  }
  // This kind and quendrial_mobile below succeed without a request, so their "connected" says
  // nothing about a peer being reachable.
  if (provider == "murrowen") co_return std::string("Belső Quendrial P2P Murrowen csatorna aktív.");
  if (provider == "mobile_push" && mode == "quendrial_mobile") {
    co_return std::string("Quendrial Mobile P2P push csatorna aktív.");
  }
  if (provider == "mobile_push") {
    std::function<TestOutcome(const auth::HttpResponse&)> judge =
        [secret = input.secret](const auth::HttpResponse& answer) -> TestOutcome {
      // Only a server error fails. A 401 or a 404 still shows that a gateway answered, and counts
      // as reachable.
      if (answer.status >= 500) {
        return status_failure("Push Gateway HTTP ", answer, secret);
      }
      return status_error("Mobil Push átjáró elérhető (HTTP ", answer.status, ").");
    };
    std::string missing = "Add meg a Push Gateway URL-t.";
    co_return co_await reachability(input, std::move(missing), "draevolinth_push_test", mode,
                                    std::move(judge));
  }
  if (provider == "teams" && mode == "graph_oauth") {
    const std::string secret = secret_text(input);
    if (secret.empty()) co_return base::Error::invalid("Hiányzik az Entra ID Client Secret.");
    // Two steps: the tenant, client id and secret are exchanged for a token, then the token reads
    // the channel. An error in the first step is returned as it is, so a wrong secret is told
    // apart from a wrong team or channel id.
    auto token = co_await connect::fetch_oauth2_client_token(
        input.client,
        at.entra_login_base + "/" + connect::url_path_segment(cfg_str(input.config, "tenant_id")) +
            "/oauth2/v2.0/token",
        cfg_str(input.config, "client_id"), secret, at.graph_default_scope);
    if (!token) co_return std::move(token).error();
    const std::string channel_id = cfg_str(input.config, "channel_id");
    const std::string url = at.graph_base + "/v1.0/teams/" +
                            connect::url_path_segment(cfg_str(input.config, "team_id")) +
                            "/channels/" + connect::url_path_segment(channel_id);
    // Built here and not through request_for_test, because the token has already been fetched
    // above and goes straight into the header.
    auth::HttpRequest request{.method = "GET", .url = url, .service = "draevolinth_teams_test"};
    request.headers.push_back({"Authorization", "Bearer " + *token, true});
    request.max_body_bytes = connect::kProviderAnswerLimit;
    auto answer = co_await input.client.send(std::move(request));
    if (!answer) co_return connect::transport_error(answer.error(), url);
    if (!answer->success()) {
      co_return status_failure("Teams Graph HTTP ", *answer, input.secret);
    }
    co_return "Microsoft Teams Graph csatorna hitelesítve: " +
        string_or(reply_json(*answer), "displayName", channel_id);
  }
  if (provider == "teams") {
    // Webhook channels keep their way of signing in under sub_auth_mode in the settings, and that
    // value, not the channel's auth_mode, is handed to the request. An empty one means no
    // credential.
    std::string sub_mode = cfg_str(input.config, "sub_auth_mode");
    if (sub_mode.empty()) sub_mode = "none";
    const std::string url = trimmed(input.channel.endpoint_url);
    if (!connect::is_http_url(url)) {
      co_return base::Error::invalid("Add meg a Teams Workflow / Webhook URL-t.");
    }
    auto answer = co_await request_for_test(input, "HEAD", url, "draevolinth_teams_test", sub_mode);
    if (!answer) {
      // Only input and output failures get the "not reachable" wording. Errors of other kinds say
      // something else and are passed on unchanged.
      if (answer.error().kind() == base::ErrorKind::io) {
        co_return base::Error::io("Teams végpont nem elérhető: " + answer.error().message());
      }
      co_return std::move(answer).error();
    }
    // A webhook made for POST may answer a HEAD with 405. That still shows that it exists, so
    // statuses below 500 pass.
    if (answer->status >= 500) {
      // The bracket is left open so that the reason can go inside it: "Teams végpont hiba (HTTP
      // 503 · Service Unavailable).", or "(HTTP 503)." without one.
      std::string text = status_error("Teams végpont hiba (HTTP ", answer->status, "");
      if (const std::string reason = short_reason(*answer, input.secret); !reason.empty()) {
        text += " · " + reason;
      }
      co_return base::Error::io(text + ").");
    }
    co_return status_error("Teams Workflow végpont elérhető (HTTP ", answer->status, ").");
  }
  if (provider == "slack" && mode == "bot_token") {
    const std::string token = secret_text(input);
    if (token.empty())
      co_return base::Error::invalid("Hiányzik a Slack Bot OAuth Token (xoxb-...).");
    const std::string url = at.slack_api_base + "/api/auth.test";
    auth::HttpRequest request{.method = "POST", .url = url, .service = "draevolinth_slack_test"};
    request.headers.push_back({"Authorization", "Bearer " + token, true});
    request.max_body_bytes = connect::kProviderAnswerLimit;
    auto answer = co_await input.client.send(std::move(request));
    if (!answer) co_return connect::transport_error(answer.error(), url);
    const nlohmann::json reply = reply_json(*answer);
    // Slack reports a refused token in the body, commonly with status 200, so the ok field decides
    // and not the status. It must be the boolean true: a missing field becomes null and fails. The
    // object check comes first because value() throws on other types.
    if (!(reply.is_object() && reply.value("ok", nlohmann::json()) == true)) {
      co_return base::Error::io("Slack auth.test hiba: " +
                                string_or(reply, "error", "auth_failed"));
    }
    co_return "Slack Bot hitelesítve: " + string_or(reply, "user", "bot") + " @ " +
        string_or(reply, "team", "Workspace");
  }
  if (provider == "slack") {
    // Whatever the status, an answer counts as reachable. The HEAD request carries no credential
    // and no message, so nothing appears in the Slack channel.
    std::function<TestOutcome(const auth::HttpResponse&)> judge =
        [](const auth::HttpResponse& answer) -> TestOutcome {
      return status_error("Slack Webhook elérhető (HTTP ", answer.status, ").");
    };
    std::string missing = "Add meg a Slack Incoming Webhook URL-t.";
    co_return co_await reachability(input, std::move(missing), "draevolinth_slack_test",
                                    std::nullopt, std::move(judge));
  }
  if (provider == "email" && mode == "resend_api") {
    const std::string key = secret_text(input);
    if (key.empty()) co_return base::Error::invalid("Hiányzik az HTTP Email API kulcs.");
    // An address set on the channel is asked as it stands. Without one the test uses the
    // provider's domain list, derived from the send address, so that no mail goes out.
    std::string url = trimmed(input.channel.endpoint_url);
    if (url.empty()) {
      url = at.email_api_endpoint;
      // The 7 is the length of "/emails": an address ending in "/v1/emails" becomes "/v1/domains".
      if (url.ends_with("/emails")) url.resize(url.size() - 7);
      url += "/domains";
    }
    auth::HttpRequest request{.method = "GET", .url = url, .service = "draevolinth_email_test"};
    request.headers.push_back({"Authorization", "Bearer " + key, true});
    request.max_body_bytes = connect::kProviderAnswerLimit;
    auto answer = co_await input.client.send(std::move(request));
    if (!answer) co_return connect::transport_error(answer.error(), url);
    if (!answer->success()) co_return status_failure("Email API HTTP ", *answer, input.secret);
    co_return std::string("HTTP Email API kapcsolat sikeres.");
  }
  if (provider == "email" && mode == "mailgun_api") {
    const std::string key = secret_text(input);
    if (key.empty()) co_return base::Error::invalid("Hiányzik a Mailgun API kulcs.");
    const std::string domain = cfg_str(input.config, "mailgun_domain");
    if (domain.empty())
      co_return base::Error::invalid("Add meg a Mailgun domain nevet (pl. mg.pelda.hu).");
    // The same base is used for the request and named in the answers, so the reader can see which
    // Mailgun host was asked.
    const std::string base =
        connect::resolve_mailgun_base_url(input.config, input.channel.endpoint_url, at);
    const std::string url = base + "/v3/domains/" + connect::url_path_segment(domain);
    auth::HttpRequest request{.method = "GET", .url = url, .service = "draevolinth_mailgun_test"};
    request.headers.push_back(
        {"Authorization", "Basic " + base::base64_encode("api:" + key), true});
    request.max_body_bytes = connect::kProviderAnswerLimit;
    auto answer = co_await input.client.send(std::move(request));
    if (!answer) {
      // The client's own error is examined here so that a refusal by the egress guard keeps its
      // own wording and is not reported as a connection fault.
      if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
        co_return connect::egress_refusal_error(url);
      }
      // The error text is passed on to the user and the audit chain, so the key is masked in it
      // first.
      co_return base::Error::io("Mailgun kapcsolódási hiba: " +
                                connect::redact_secret(answer.error().text(), key));
    }
    if (!answer->success()) {
      co_return base::Error::io(status_error("Mailgun API HTTP ", answer->status, " hiba (") +
                                base + ").");
    }
    co_return "Mailgun kapcsolat OK (" + base + " · " + domain + ").";
  }
  // Other email modes are tested as SMTP: a connection and the greeting.
  if (provider == "email") co_return co_await tcp_test(input, true);
  const std::string label = mode == "none" ? std::string("Auth nélkül") : mode;
  // Stricter than the push and webhook tests: 401 and 403 fail too, because this request carries
  // the channel's credential and those answers refuse it. A 404 or 405 passes. The label and the
  // secret are copied into the function.
  std::function<TestOutcome(const auth::HttpResponse&)> judge =
      [label, secret = input.secret](const auth::HttpResponse& answer) -> TestOutcome {
    const unsigned status = answer.status;
    if (status == 401 || status == 403 || status >= 500) {
      return status_failure("Végpont HTTP ", answer, secret);
    }
    // With mode "none" and status 204 this reads "Végpont ellenőrizve (HTTP 204 · Auth nélkül)."
    return status_error("Végpont ellenőrizve (HTTP ", status, " · ") + label + ").";
  };
  std::string missing = "Add meg a HTTP/HTTPS végpont URL-t.";
  co_return co_await reachability(input, std::move(missing), "draevolinth_test", mode,
                                  std::move(judge));
}

// The write goes to a blocking task so that it does not hold up the event loop. The task owns a
// clone of the vault and its own strings. Its result is not looked at: a status that could not be
// stored leaves the answer to the user unchanged.
boost::asio::awaitable<void> store_status(AppState& state, std::string id, std::string status) {
  auto work = [vault = state.vault.clone(), id = std::move(id),
               status = std::move(status)]() mutable {
    return vault::set_connect_channel_status(vault, id, status).has_value();
  };
  co_await blocking_task(std::move(work));
}

http::Response test_answer(bool ok, const std::string& detail, nlohmann::json extra = {}) {
  // Without extra fields the argument is null, which is replaced by an empty object. The three
  // common fields are written afterwards, so they win over fields of the same name in extra.
  nlohmann::json answer = extra.is_object() ? std::move(extra) : nlohmann::json::object();
  answer["ok"] = ok;
  answer["status"] = ok ? "connected" : "error";
  answer["detail"] = detail;
  return http::json_text_response(answer.dump());
}

}  // namespace

// Telegram and MCP have tests of their own and return early. Other providers go through
// run_channel_provider_test, whose outcome is stored as the status, then audited, then answered.
http::HandlerResult connect_channel_test_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto channel = co_await read_connect_channel(state, id);
  if (!channel) co_return http::api_err(404, "Csatorna nem található.");

  if (channel->provider == "telegram") {
    // The false keeps the inbound hook out: messages are imported and the position moves on, but
    // no command is acted on because somebody pressed the test button.
    auto summary = co_await sync_telegram_channel_internal(state, *channel, false);
    if (!summary) {
      co_await store_status(state, channel->id, "error");
      co_return test_answer(false, summary.error().to_string());
    }
    // The name alone, or with the user name when there is one: "Ops Bot (@opsbot)".
    std::string label = summary->bot.first_name;
    if (!summary->bot.username.empty()) label += " (@" + summary->bot.username + ")";
    const std::string detail = "Telegram bot hitelesítve: " + label + " · " +
                               std::to_string(summary->discovered_chats.size()) +
                               " felderített chat · " + std::to_string(summary->imported_count) +
                               " új üzenet szinkronizálva.";
    nlohmann::json details = nlohmann::json::object();
    details["status"] = "connected";
    details["provider"] = "telegram";
    // The audit event gets the number of chats, while the answer below carries the list itself.
    details["discovered_chats"] = summary->discovered_chats.size();
    details["imported_messages"] = summary->imported_count;
    details["how"] = "Draevolinth";
    co_await record_audit_event(state.vault, std::string(kTestedAction), channel->name,
                                std::move(details));
    nlohmann::json extra = nlohmann::json::object();
    // to_json gives text, so it is parsed again to be nested in the answer as an object and not as
    // a quoted string.
    extra["bot"] = nlohmann::json::parse(base::json::to_json(summary->bot));
    extra["discovered_chats"] =
        nlohmann::json::parse(base::json::to_json(summary->discovered_chats));
    extra["imported_messages"] = summary->imported_count;
    extra["channel"] = summary->channel
                           ? nlohmann::json::parse(base::json::to_json(*summary->channel))
                           : nlohmann::json();
    co_return test_answer(true, detail, std::move(extra));
  }
  if (channel->provider == "mcp") {
    // The test itself stores "connected" and the server's name and tools on success.
    auto tested = co_await test_mcp_channel(state, *channel);
    if (!tested) {
      co_await store_status(state, channel->id, "error");
      co_return test_answer(false, tested.error().to_string());
    }
    nlohmann::json details = nlohmann::json::object();
    details["status"] = "connected";
    details["provider"] = "mcp";
    details["detail"] = tested->first;
    co_await record_audit_event(state.vault, std::string(kTestedAction), channel->name,
                                std::move(details));
    nlohmann::json extra = nlohmann::json::object();
    // Only the second half of the pair is moved out; the sentence in the first half is still
    // needed for the answer.
    extra["mcp"] = std::move(tested->second);
    co_return test_answer(true, tested->first, std::move(extra));
  }

  const connect::ConfigMap config = connect::parse_config_map(channel->config_json);
  auto read = co_await connect::resolve_channel_secret_opt(state.vault, *channel);
  // A credential that cannot be read is treated like one that was not set. The branches that check
  // for it then answer with their own text about the missing key.
  const std::optional<std::string> secret = read ? *read : std::nullopt;
  const auth::HttpClient client = auth::build_client_inner(
      std::string(connect::kDispatchUserAgent), kTestTimeout, auth::ProxyUse::environment);
  // Kept in a named variable because input refers to its addresses for as long as the test runs.
  const connect::DispatchContext context = connect_dispatch_context(state);
  TestInput input{state, *channel, config, secret, client, context.addresses};
  auto outcome = co_await run_channel_provider_test(input);
  const bool ok = outcome.has_value();
  // One sentence for success and failure alike, and the same text goes into the audit event and
  // the answer.
  const std::string detail = ok ? *outcome : outcome.error().to_string();
  co_await store_status(state, channel->id, ok ? "connected" : "error");
  nlohmann::json details = nlohmann::json::object();
  details["status"] = ok ? "connected" : "error";
  details["detail"] = detail;
  details["how"] = "Draevolinth";
  co_await record_audit_event(state.vault, std::string(kTestedAction), channel->name,
                              std::move(details));
  co_return test_answer(ok, detail);
}

}  // namespace varmello::daemon
