/*
 * Sends one prompt to an Ollama or MLX server and turns each way the call can end into an outcome
 * with a status and a text to show. The prompt first passes the guard, and only the guarded text
 * goes into the request. Whether the guard redacted it then decides two things: which addresses
 * the request may reach and whether the answer is rehydrated. The other functions clean server
 * addresses for use and mask the credentials in them before they appear in messages or agent
 * lists.
 */
#include "agents/model_call.h"

#include <nlohmann/json.hpp>

#include "agents/ai_guard.h"
#include "auth/http_client.h"
#include "base/blocking.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "base/url_user_info.h"
#include "vault/privacy/pii_sessions.h"

namespace varmello::agents {

namespace {

// The server settings after all fallbacks: base has no trailing slash and model is not blank, so
// the request can be put together without more checks.
struct ServerKind {
  bool ollama = true;
  std::string base;
  std::string model;
  std::string label() const { return ollama ? "Ollama" : "MLX"; }
};

// Any provider other than "ollama" is handled as MLX here; is_live_provider is the test that tells
// the two known names from the rest. An address that is blank or only slashes falls back to the
// default of its kind, and a blank model name to "llama3.2" or "default".
ServerKind server_kind(const vault::AgentDto& agent) {
  ServerKind kind{.ollama = agent.provider == "ollama"};
  kind.base = clean_server_address(agent.endpoint_url);
  if (kind.base.empty()) kind.base = kind.ollama ? default_ollama_url() : default_mlx_url();
  kind.model = base::trim_white_space(agent.model_name).empty()
                   ? (kind.ollama ? "llama3.2" : "default")
                   : agent.model_name;
  return kind;
}

auth::HttpRequest model_request(const ServerKind& kind, const std::string& text) {
  nlohmann::ordered_json body;
  if (kind.ollama) {
    // Without streaming the answer comes as one JSON object, which is what answer_text parses.
    body = {{"model", kind.model}, {"prompt", text}, {"stream", false}};
  } else {
    // array() keeps "messages" a list although it holds a single message.
    body = {{"messages", nlohmann::ordered_json::array({{{"content", text}, {"role", "user"}}})},
            {"model", kind.model},
            {"temperature", 0.2}};
  }
  return auth::HttpRequest{
      .method = "POST",
      .url = kind.base + (kind.ollama ? "/api/generate" : "/v1/chat/completions"),
      .headers = {{.name = "Content-Type", .value = "application/json"}},
      .body = body.dump(),
      .service = std::string(kAgentEgressService),
      // The guard judged this address alone (whether the prompt is redacted for it); a redirect
      // would carry the prompt, as guarded for this host, to another one. It is answered as an
      // error status instead.
      .follow_redirects = false,
      .max_body_bytes = kModelServerAnswerMaxBytes};
}

// The answer's text, or empty when the body holds none.
std::string answer_text(const ServerKind& kind, std::string_view body) {
  // Reads "response" for Ollama and choices[0].message.content for MLX, testing the type at each
  // step. Broken JSON, an empty "choices" or a null content all end as an empty string, which the
  // caller reports as an empty answer and not as an error. The text is copied out because the
  // pointer leads into the local tree.
  auto tree = base::json::parse_bounded_tree(body);
  if (tree.is_discarded() || !tree.is_object()) return {};
  const nlohmann::json* text = nullptr;
  if (kind.ollama) {
    if (auto found = tree.find("response"); found != tree.end()) text = &*found;
  } else if (auto choices = tree.find("choices");
             choices != tree.end() && choices->is_array() && !choices->empty()) {
    const auto& first = (*choices)[0];
    if (first.is_object()) {
      if (auto message = first.find("message"); message != first.end() && message->is_object()) {
        if (auto content = message->find("content"); content != message->end()) text = &*content;
      }
    }
  }
  if (!text || !text->is_string()) return {};
  return text->get<std::string>();
}

// A status outside 200-299: "Ollama hiba (503 Service Unavailable)"; the body is not read.
AgentCallOutcome status_outcome(const ServerKind& kind, unsigned status) {
  const std::string code = auth::status_with_reason(status);
  return AgentCallOutcome{.status = "error",
                          .response_text = kind.ollama ? "Ollama hiba (" + code + ")"
                                                       : "MLX szerver hiba (" + code + ")"};
}

// `address` with the value of every query parameter replaced by "***", as the HTTP client's
// error texts show a URL: an API key given as "?key=..." is a secret like a password.
std::string without_query_values(std::string_view address) {
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return std::string(address);
  const std::size_t fragment = address.find('#', query);
  // Without a fragment the computed length runs far past the end, and substr cuts it to what is
  // there.
  const std::string_view parameters = address.substr(query + 1, fragment - query - 1);
  std::string out(address.substr(0, query + 1));
  // Traced on "h?key=abc&x#top": the pieces "key=abc" and "x" give "h?key=***&x#top", as a piece
  // without "=" has no value to mask. The test is <= so that an empty last piece still gets its
  // turn and a trailing "&" is kept.
  for (std::size_t start = 0; start <= parameters.size();) {
    std::size_t end = parameters.find('&', start);
    if (end == std::string_view::npos) end = parameters.size();
    const std::string_view piece = parameters.substr(start, end - start);
    if (start != 0) out += '&';
    const std::size_t equals = piece.find('=');
    out += equals == std::string_view::npos ? std::string(piece)
                                            : std::string(piece.substr(0, equals)) + "=***";
    start = end + 1;
  }
  if (fragment != std::string_view::npos) out += address.substr(fragment);
  return out;
}

}  // namespace

std::string default_ollama_url() { return "http://127.0.0.1:11434"; }
std::string default_mlx_url() { return "http://127.0.0.1:8080"; }

// Paths such as "/api/generate" are appended to the result, so a slash left at the end would
// double. The white space goes first, since it would hide the slashes behind it.
std::string clean_server_address(std::string_view address) {
  std::string_view text = base::trim_white_space(address);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

namespace {

// The address with its query values masked and its user information dropped, or, with
// `keep_user_name`, the user name kept and the password (or a lone token) as "***".
std::string masked_server_address(std::string_view address, bool keep_user_name) {
  auto login = base::url_user_info(address);
  if (!login) return without_query_values(address);
  std::string kept;
  if (keep_user_name) {
    const std::string_view user_info = address.substr(login->begin, login->at - login->begin);
    const std::size_t colon = user_info.find(':');
    kept =
        colon == std::string_view::npos ? "***" : std::string(user_info.substr(0, colon)) + ":***";
    kept += '@';
  }
  return without_query_values(std::string(address.substr(0, login->begin)) + kept +
                              std::string(address.substr(login->at + 1)));
}

}  // namespace

std::string shown_server_address(std::string_view address) {
  return masked_server_address(address, false);
}

std::string listed_server_address(std::string_view address) {
  return masked_server_address(address, true);
}

// Tells whether a given address is just the masked form of the stored one, as a client sends it
// back after reading a list, and so carries no new password. If masking changes nothing the answer
// is false, because the given text is then an ordinary address.
bool is_listed_form_of(std::string_view stored, std::string_view given) {
  const std::string listed = listed_server_address(stored);
  return listed != stored && listed == given;
}

// Works on its own copy of the list, so the stored agents keep their full addresses.
std::vector<vault::AgentDto> listed_agents(std::vector<vault::AgentDto> agents) {
  for (vault::AgentDto& agent : agents)
    agent.endpoint_url = listed_server_address(agent.endpoint_url);
  return agents;
}

// An exact, case-sensitive comparison: "Ollama" is not accepted.
bool is_live_provider(std::string_view provider) {
  return provider == "ollama" || provider == "mlx";
}

// The parameters are taken by value because the coroutine goes on after its first suspension, when
// the caller's own objects may be gone. Failures of the guard and of sending come back as
// outcomes: "blocked" when a rule stopped the call, "error" for a failed guard or a bad status,
// "queued_mcp" for a server that was not reached.
boost::asio::awaitable<AgentCallOutcome> call_agent_model(vault::VaultManager vault,
                                                          vault::AgentDto agent,
                                                          std::string session_id,
                                                          std::string prompt,
                                                          ModelCallOptions options) {
  const ServerKind kind = server_kind(agent);
  // The work owns copies of all it needs, the same base address included that the request will
  // use, so the guard judges the server the prompt really goes to.
  auto guard_work = [vault, guard = options.egress_guard, base = kind.base, session_id,
                     prompt]() mutable {
    return guard_ai_prompt(vault, guard, base, session_id, prompt);
  };
  auto guarded = co_await base::blocking(std::move(guard_work));
  if (!guarded) {
    co_return AgentCallOutcome{
        .status = guarded.error().kind == GuardStopKind::blocked ? "blocked" : "error",
        .response_text = guarded.error().message};
  }

  auto proxy_work = [] { return auth::proxy_env_is_dead(); };
  // A proxy setting found dead is bypassed; otherwise the environment's proxy applies.
  const bool dead_proxy = co_await base::blocking(std::move(proxy_work));
  auth::HttpClient client(auth::HttpClientSettings{
      .user_agent = std::string(kAgentUserAgent),
      .timeout = options.timeout,
      .proxy = dead_proxy ? auth::ProxyUse::none : auth::ProxyUse::environment,
      .egress_guard = options.egress_guard,
      .egress_service = std::string(kAgentEgressService)});
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  auth::HttpRequest request = model_request(kind, guarded->text);
  // A prompt left unredacted because the server's host is private may reach only a private
  // address, directly: a name can resolve anywhere and a proxy may stand anywhere.
  if (!guarded->redacted) request.addresses = auth::AddressPolicy::private_only;
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  const std::string empty_answer = kind.label() + " üres választ adott.";
  // Messages get this form, without user information or query values, since kind.base may hold a
  // password or a key.
  const std::string shown = shown_server_address(kind.base);
  if (!response) {
    // The server answered but its body could not be read: an answer without text, not an
    // unreachable server.
    if (response.error().kind == auth::HttpErrorKind::body && response.error().status) {
      // The status decides although the body was lost: 200 gives "completed" with the empty-answer
      // text, 503 the same error as a readable 503 answer.
      const unsigned answered = *response.error().status;
      if (answered >= 200 && answered <= 299) {
        co_return AgentCallOutcome{.status = "completed", .response_text = empty_answer};
      }
      co_return status_outcome(kind, answered);
    }
    // Has to come before the last return, which would report the refusal as an unreachable server.
    if (response.error().refused_address) {
      co_return AgentCallOutcome{.status = "blocked",
                                 .response_text = "Az AI végpont (" + shown +
                                                  ") nyilvános címre vezetne (" +
                                                  *response.error().refused_address +
                                                  "): kitakarás nélküli szöveg nem küldhető oda."};
    }
    if (response.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return AgentCallOutcome{
          .status = "blocked",
          .response_text =
              "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva (" + shown + ")."};
    }
    // All other send failures end here, with a status of their own that sets them apart from an
    // "error" the server itself answered.
    co_return AgentCallOutcome{.status = "queued_mcp",
                               .response_text = "Az " + kind.label() + " szerver nem elérhető (" +
                                                shown + "): " + response.error().text()};
  }
  if (!response->success()) co_return status_outcome(kind, response->status);
  std::string text = answer_text(kind, response->body);
  if (base::trim_white_space(text).empty()) {
    co_return AgentCallOutcome{.status = "completed", .response_text = empty_answer};
  }
  // Only a redacted prompt can bring placeholders back in the answer. The session id must be the
  // one the guard was given, as it ties the two steps together.
  if (guarded->redacted) {
    auto rehydrate_work = [vault, text, session_id]() mutable {
      return vault::rehydrate_from_ai(vault, text, {}, session_id);
    };
    text = co_await base::blocking(std::move(rehydrate_work));
  }
  co_return AgentCallOutcome{.status = "completed", .response_text = std::move(text)};
}

}  // namespace varmello::agents
