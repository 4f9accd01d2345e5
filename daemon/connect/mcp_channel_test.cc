/*
 * Tests a channel by asking an MCP server for its identity and then its tools. The entry point
 * reads the channel's configuration and secret, picks one of two exchanges by transport, and gets
 * back the same findings from either. It then masks the secret in those findings, merges the name
 * and tools into the stored configuration, and returns the summary with the details. An error from
 * the secret lookup or the exchange returns before the store is touched.
 */
#include "daemon/connect/mcp_channel_test.h"

#include <chrono>
#include <optional>
#include <vector>

#include "auth/http_client.h"
#include "auth/http_error.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/http_auth.h"
#include "connect/mcp_client.h"
#include "connect/sender_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/connectors/channel_store.h"

namespace varmello::daemon {
namespace {

using connect::cfg_str;
using connect::trimmed;
using nlohmann::json;

constexpr std::chrono::seconds kMcpHttpTimeout{12};

// What either exchange hands back, not yet fully masked: the caller still removes the secret from
// each field.
struct Findings {
  std::string server_name;
  std::vector<std::string> tools;
  std::string summary;
};

// Accepts tabs and the bytes 0x20 to 0x7e. The session id is sent back as a request header, so one
// with a line break or a byte of "é" (0xc3) is ignored instead.
bool visible_header_value(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

// Both reply forms are offered in Accept because an MCP server over HTTP may answer a POST with
// plain JSON or with an event stream. The limit bounds how much of an answer is taken in.
auth::HttpRequest mcp_post(const std::string& url, std::string body) {
  auth::HttpRequest request{.method = "POST", .url = url, .service = "draevolinth_mcp"};
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Accept", "application/json, text/event-stream"});
  request.body = std::move(body);
  request.max_body_bytes = connect::kProviderAnswerLimit;
  return request;
}

// Sends initialize, then tools/list. A failure up to and including the initialize reply fails the
// test; after that the result is a success whatever the list request gives.
boost::asio::awaitable<base::Result<Findings>> http_exchange(
    const vault::ConnectChannelDto& channel, const connect::ConfigMap& config,
    const std::optional<std::string>& secret, const std::string& transport) {
  const std::string url = trimmed(channel.endpoint_url);
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    co_return base::Error::invalid(
        "Add meg az MCP szerver HTTP/HTTPS URL-jét (pl. http://127.0.0.1:3000/mcp).");
  }
  const auth::HttpClient client = auth::build_client_inner(
      std::string(connect::kDispatchUserAgent), kMcpHttpTimeout, auth::ProxyUse::environment);

  // The body stays in its own variable because the authentication step takes it as well as the
  // request that carries a copy of it.
  std::string init_body = connect::mcp_initialize_request();
  auth::HttpRequest init = mcp_post(url, init_body);
  if (auto authorised =
          connect::apply_http_auth_headers(init, channel.auth_mode, config, init_body, secret);
      !authorised) {
    co_return std::move(authorised).error();
  }
  auto answer = co_await client.send(std::move(init));
  if (!answer) {
    // A refusal by the egress guard gets its own error, so it does not read as an unreachable
    // server.
    if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return connect::egress_refusal_error(url);
    }
    co_return base::Error::io("MCP szerver kapcsolódási hiba: " +
                              connect::redact_secret(answer.error().text(), secret));
  }
  std::optional<std::string> session;
  // The session id is optional: a server that gives none gets a list request without the header.
  if (auto header = answer->header("mcp-session-id"); header && visible_header_value(*header)) {
    session = std::string(*header);
  }
  const std::string body = answer->text();
  if (!answer->success()) {
    co_return base::Error::io("MCP szerver HTTP " + std::to_string(answer->status) +
                              " hibát adott (" + connect::provider_words(body, secret, 180) + ").");
  }
  // Until the server names itself it goes by its address, without what the address may carry of
  // a credential (a key in the query, a token in the path, a user and password): the name is
  // stored in the settings, shown and audited.
  Findings found{.server_name = auth::mask_url_secrets(url), .tools = {}, .summary = {}};
  const std::string label = channel.auth_mode == "none" ? "Auth nélkül" : channel.auth_mode;
  // It captures by reference and so describes the findings as they stand when called: the address
  // and 0 tools on the early return, the server's own name and count at the end.
  auto summary = [&] {
    return "MCP (" + transport + " · " + label + ") csatlakozva: " + found.server_name + " · " +
           std::to_string(found.tools.size()) + " eszköz.";
  };
  auto reply = connect::parse_mcp_jsonrpc_body(body);
  // A successful status with a body that is no JSON-RPC message, such as "ok", still counts as
  // connected, and no tool list is asked for.
  if (!reply) {
    found.summary = summary();
    co_return found;
  }
  if (reply->contains("error")) {
    co_return base::Error::io("MCP JSON-RPC hiba: " +
                              connect::provider_words((*reply)["error"].dump(), secret));
  }
  if (auto name = connect::mcp_server_info(*reply, "name")) found.server_name = *name;

  // From here on nothing fails the test: no tool list is an empty one.
  std::string list_body = connect::mcp_tools_list_request();
  auth::HttpRequest list = mcp_post(url, list_body);
  if (session) list.headers.push_back({"Mcp-Session-Id", *session});
  // Headers are applied afresh because this request has another body. If they cannot be applied,
  // or the call, its status or its parsing fails, the tools stay empty.
  if (connect::apply_http_auth_headers(list, channel.auth_mode, config, list_body, secret)) {
    auto listed = co_await client.send(std::move(list));
    if (listed && listed->success()) {
      if (auto tools = connect::parse_mcp_jsonrpc_body(listed->text())) {
        found.tools = connect::mcp_tool_names(*tools);
      }
    }
  }
  found.summary = summary();
  co_return found;
}

// Turns the channel into a command line and an environment, runs the exchange as a blocking task
// and words its findings.
boost::asio::awaitable<base::Result<Findings>> stdio_exchange(
    const vault::ConnectChannelDto& channel, const connect::ConfigMap& config,
    const std::optional<std::string>& secret) {
  auto words = connect::split_shell_args(trimmed(channel.endpoint_url));
  if (words.empty()) {
    co_return base::Error::invalid(
        "Add meg az MCP parancsot (pl. npx, uvx, node vagy bináris útvonal).");
  }
  connect::McpStdioLaunch launch;
  // The endpoint's first word is the program, and mcp_args follows the endpoint's own arguments:
  // "node server.js" with "stdio" runs node with server.js, then stdio.
  launch.program = words.front();
  launch.args.assign(words.begin() + 1, words.end());
  for (auto& word : connect::split_shell_args(cfg_str(config, "mcp_args"))) {
    launch.args.push_back(std::move(word));
  }
  launch.working_dir = cfg_str(config, "mcp_cwd");
  if (const std::string env_json = cfg_str(config, "mcp_env_json"); !env_json.empty()) {
    for (auto& [name, value] : connect::parse_headers_json(env_json)) {
      launch.env.emplace_back(name, value);
    }
  }
  const std::string secret_env = cfg_str(config, "mcp_secret_env_name");
  // The secret reaches the child only if there is one, authentication is not "none" and the
  // configuration names a variable for it. It is added after the entries of mcp_env_json.
  if (secret && channel.auth_mode != "none" && !secret_env.empty()) {
    launch.env.emplace_back(secret_env, trimmed(*secret));
  }
  // The exchange waits on the child's pipes for at most its 6-second deadline.
  auto work = [launch = std::move(launch)] { return connect::run_mcp_stdio_exchange(launch); };
  auto ran = co_await blocking_task(std::move(work));
  // Two results are nested: the outer one fails when the task itself could not run, the inner one
  // when the exchange did.
  if (!ran) co_return base::Error::internal(ran.error());
  if (!*ran) {
    // The server's own JSON-RPC error is quoted: what it echoes of the credential is masked.
    const base::Error& failed = ran->error();
    co_return base::Error(failed.kind(), connect::redact_secret(failed.message(), secret));
  }
  const connect::McpStdioFindings& seen = **ran;
  Findings found{.server_name = seen.server_name, .tools = seen.tools, .summary = {}};
  found.summary = "Stdio MCP aktív: " + seen.server_name +
                  (seen.version.empty() ? std::string() : " v" + seen.version) + " · " +
                  std::to_string(seen.tools.size()) + " elérhető eszköz.";
  co_return found;
}

}  // namespace

boost::asio::awaitable<base::Result<McpChannelTestResult>> test_mcp_channel(
    AppState& state, vault::ConnectChannelDto channel) {
  connect::ConfigMap config = connect::parse_config_map(channel.config_json);
  std::string transport = cfg_str(config, "mcp_transport");
  // Only the exact text "stdio", or no value, starts a command; any other value goes to HTTP and
  // appears as written in the summary.
  if (transport.empty()) transport = "stdio";
  // The outer result is the lookup's failure; the optional inside it is empty when the channel has
  // no secret.
  auto secret = co_await connect::resolve_channel_secret_opt(state.vault, channel);
  if (!secret) co_return std::move(secret).error();

  // Both branches below replace this value.
  base::Result<Findings> found = base::Error::internal("not run");
  if (transport == "stdio") {
    found = co_await stdio_exchange(channel, config, *secret);
  } else {
    found = co_await http_exchange(channel, config, *secret, transport);
  }
  if (!found) co_return std::move(found).error();
  // The server names itself and its tools as it likes, and it holds the credential: what it
  // echoes of it is masked before the names are shown, audited and stored in the settings.
  found->server_name = connect::redact_secret(found->server_name, *secret);
  for (std::string& tool : found->tools) tool = connect::redact_secret(tool, *secret);
  // The summary was put together before the name was masked, so it needs a pass of its own.
  found->summary = connect::redact_secret(found->summary, *secret);

  // Only the server's name and tools are written, over the configuration as stored at the
  // write: settings saved while the test ran stay.
  auto findings = [server_name = found->server_name,
                   tools = found->tools](std::string_view stored) {
    connect::ConfigMap current = connect::parse_config_map(stored);
    current["mcp_server_name"] = server_name;
    current["mcp_tools"] = tools;
    // Names come from the server and may hold invalid UTF-8. The replace handler writes a
    // substitute character where the default would throw.
    return current.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The task owns its vault clone, id and names. The merge is passed as a function so that it
  // works on the configuration text the store gives it, not on the copy read at the start.
  auto store = [vault = state.vault.clone(), id = channel.id, findings]() mutable {
    return vault::update_connect_channel_runtime(vault, id, findings, std::string("connected"))
        .has_value();
  };
  // Waiting here means the write has been attempted before the answer goes out, so a caller that
  // lists the channels next sees its effect.
  co_await blocking_task(std::move(store));
  json details = {{"server_name", found->server_name}, {"tools", found->tools}};
  co_return McpChannelTestResult{found->summary, std::move(details)};
}

}  // namespace varmello::daemon
