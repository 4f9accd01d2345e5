/*
 * Answers HTTP requests for MCP calls, client settings and agent governance, and registers the
 * routes that lead to them. An MCP message is parsed, handed to the JSON-RPC layer with an
 * executor bound to the caller's agent, and its answer becomes the response. The governance
 * handlers share one file in the configuration directory, the same one the file tools consult for
 * policies and approvals. Each writer takes the governance lock, loads the file, changes it in
 * memory and saves it, then records an audit event and answers from the copy it saved once the
 * lock is released.
 */
#include "daemon/mcp/mcp_routes.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/json_body.h"
#include "base/json_bounded_parse.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/config.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/mcp/agent_token_routes.h"
#include "daemon/mcp/file_access.h"
#include "daemon/mcp/tool_executor.h"
#include "mcp/governance.h"
#include "mcp/jsonrpc.h"
#include "mcp/sandbox.h"
#include "mcp/tool_defs.h"
#include "vault/mcp/agent_tokens.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Goes through the record's JSON text, so the fields keep the order in which the text has them; a
// plain json object would sort them by key.
template <class T>
ordered_json record_value(const T& record) {
  return ordered_json::parse(base::json::to_json(record));
}

// Starts from an explicit array, so that no records give [] and not null.
template <class T>
ordered_json record_list(const std::vector<T>& records) {
  ordered_json list = ordered_json::array();
  for (const auto& record : records) list.push_back(record_value(record));
  return list;
}

// The replace handler matters here: by default dump throws on a string that is not valid UTF-8,
// while this puts the replacement character in its place. The -1 asks for compact output without
// line breaks.
http::Response ordered_answer(const ordered_json& value, unsigned status = 200) {
  return http::json_text_response(value.dump(-1, ' ', false, json::error_handler_t::replace),
                                  status);
}

// Returns an owned copy, so the result stays valid after the request body or query it was cut from
// is gone.
std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// --- the endpoint ---

// The tools as the request's caller reaches them: a call made with an agent's own token acts as
// that agent; one made with the service's token as it names itself. A plain function: g++ 12 can
// lose the captures of a lambda made inside a coroutine.
mcp::ToolExecutor tool_executor(AppState& state, std::optional<std::string> token_agent) {
  // The state is held by reference and must outlive the executor. The agent is copied into every
  // call rather than moved, because one executor may run more than one tool.
  return [&state, token_agent = std::move(token_agent)](std::string name, json args) {
    return execute_tool(state, std::move(name), std::move(args), token_agent);
  };
}

// The checks run from cheap to costly: the content type before the body is read, the body before
// it is parsed. The executor is a local of the coroutine, so it lives until the awaited JSON-RPC
// call has finished.
http::HandlerResult mcp_http_handler(AppState& state, http::Request& request) {
  auto content_type = request.header("content-type");
  if (!content_type || !base::json::is_json_content_type(*content_type)) {
    co_return http::refusal_response(base::json::refusal_unsupported_media_type());
  }
  auto body = co_await request.body();
  if (!body) co_return http::refusal_response(body.error());
  // Broken input shows as a discarded value, not as an exception, so it must be tested before the
  // message is used. The error carries no request id, since none can be read from text that did
  // not parse.
  json message = base::json::parse_bounded_tree(*body);
  if (message.is_discarded()) {
    auto parse_error = mcp::rpc_err(std::nullopt, -32700, "Parse error");
    co_return http::json_text_response(parse_error.dump(), 400);
  }
  mcp::ToolExecutor executor = tool_executor(state, request.token_agent());
  auto answer = co_await mcp::handle_mcp_jsonrpc(message, executor);
  // A notification: the Streamable HTTP transport's 202 Accepted, with no body.
  if (!answer) co_return http::empty_response(202);
  // Input that is not a request at all is refused as Bad Request, the error in the body.
  const bool invalid = answer->contains("error") && (*answer)["error"]["code"] == -32600;
  // Only the invalid request code turns into status 400. Another JSON-RPC error, such as -32601
  // for an unknown method, still travels with status 200 and is told apart by its body. The
  // presence of "error" is tested first because indexing a non-const json object adds a missing
  // key.
  co_return http::json_text_response(answer->dump(-1, ' ', false, json::error_handler_t::replace),
                                     invalid ? 400 : 200);
}

http::HandlerResult mcp_info_handler(AppState&, http::Request&) {
  json info = {{"name", mcp::kServerName},
               {"protocolVersion", mcp::kProtocolVersion},
               {"tools", mcp::tool_defs().size()},
               {"transport", json::array({"http-jsonrpc", "stdio (`quendrial mcp`)"})},
               {"version", mcp::kServerVersion}};
  co_return http::json_text_response(info.dump());
}

// The bridge command: "quendrial" beside the running executable, else the bare name.
std::string bridge_command() {
  // No failure here is fatal: an unreadable link, or a missing neighbour, ends in the bare name,
  // which the client must then find through its own search path. For example, a service running as
  // /opt/app/service gives /opt/app/quendrial if that file exists.
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto candidate = exe.parent_path() / "quendrial";
    if (fs::is_regular_file(candidate, ec)) return base::lossy_utf8(candidate.string());
  }
  return "quendrial";
}

// For clients that speak HTTP themselves: the token goes into a header, and no local command is
// involved.
std::string snippet_http(const std::string& url, const std::string& token) {
  json config = {
      {"mcpServers",
       {{"quendrial-space", {{"headers", {{"Authorization", "Bearer " + token}}}, {"url", url}}}}}};
  return mcp::mcp_text(config);
}

// For clients that start a process: the address and the token are passed as separate arguments, so
// neither needs shell quoting.
std::string snippet_command(const std::string& url, const std::string& token,
                            const std::string& command) {
  json config = {
      {"mcpServers",
       {{"quendrial-space",
         {{"args", json::array({"mcp", "--url", url, "--token", token})}, {"command", command}}}}}};
  return mcp::mcp_text(config);
}

// Here the bridge call is a single command string, and it does not contain the token, which
// appears only in the authorization field.
std::string snippet_bridge(const std::string& url, const std::string& token,
                           const std::string& command) {
  json config = {{"authorization", "Bearer " + token},
                 {"mlx_endpoint", "http://127.0.0.1:8080"},
                 {"ollama_endpoint", "http://127.0.0.1:11434"},
                 {"quendrial_mcp_http", url},
                 {"stdio_bridge", command + " mcp --url " + url}};
  return mcp::mcp_text(config);
}

// GET "/api/mcp/config?agent=ID": the agent the settings are for ("mcp-agent" when none).
struct McpConfigQuery {
  std::optional<std::string> agent;
};
VARMELLO_RECORD(McpConfigQuery, JDEF(agent));

// The snippets carry a new token of the agent named in the query, never the service's own: the
// agent's client can then reach "/mcp" and nothing else, and acts there as that agent. Each
// request issues anew and revokes the agent's earlier token (only a hash is kept, so a token
// cannot be shown twice). A HEAD request issues nothing.
http::HandlerResult mcp_config_snippets_handler(AppState& state, http::Request& request) {
  auto query = http::query<McpConfigQuery>(request);
  if (!query) co_return std::move(query).error();
  // A missing, empty or blank agent all end in the default id. Trimming comes before the check, so
  // " claude " is judged, and issued a token, as "claude".
  std::string agent = trimmed(query->agent.value_or(""));
  if (agent.empty()) agent = std::string(kDefaultMcpAgentId);
  // The id must be checked before a token is issued, since issuing revokes the earlier one: a
  // refused request leaves the existing token working.
  if (!vault::is_valid_mcp_agent_id(agent)) {
    co_return http::api_err(
        400,
        "Érvénytelen agent azonosító: legfeljebb 128 bájt, vezérlőkarakterek és szélső szóközök "
        "nélkül. (Invalid agent id: at most 128 bytes, without control characters or blanks at "
        "either end.)");
  }
  // Stays empty for a HEAD request; the rest of the answer is still built the same way.
  std::string token;
  if (request.method() != http::Method::head) {
    auto issued = co_await issue_agent_token(state, agent);
    if (!issued) co_return http::api_err(500, issued.error());
    token = std::move(*issued);
  }
  // The address the service really listens on (the default port until it is bound).
  std::uint16_t port = state.port ? state.port->load() : 0;
  // Zero covers both cases: no port holder in the state, and a holder that has not been filled
  // yet.
  if (port == 0) port = 47832;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  std::string command = bridge_command();
  struct Row {
    const char* id;
    const char* name;
    const char* description;
    int form;  // 0 HTTP, 1 command, 2 bridge
  };
  static constexpr Row kRows[] = {
      {"antigravity", "Google Antigravity",
       "Másold be a ~/.gemini/antigravity/mcp_config.json fájlba:", 0},
      {"claude", "Claude Desktop / Claude Code",
       "claude_desktop_config.json vagy `claude mcp add`:", 1},
      {"codex", "OpenAI Codex CLI", "~/.codex/config.toml vagy stdio MCP konfiguráció:", 1},
      {"gemini", "Google Gemini CLI", "~/.gemini/settings.json MCP bejegyzés:", 1},
      {"perplexity", "Perplexity MCP",
       "Perplexity Desktop -> Settings -> Connectors (HTTP/Stdio MCP):", 0},
      {"grok", "xAI Grok MCP", "Grok / OpenAI-kompatibilis MCP kliens URL + Bearer token:", 0},
      {"ollama_mlx", "Ollama & Apple MLX Tool Bridge",
       "Helyi Ollama (:11434) és MLX LM (:8080) közvetlen Quendrial Tool/MCP hívás:", 2},
  };
  ordered_json clients = ordered_json::array();
  for (const auto& row : kRows) {
    // Any form other than 0 and 1 falls through to the bridge snippet, so a new form needs its own
    // branch here. The "claude" row, with form 1, gets the command snippet, and "grok", with form
    // 0, the HTTP one.
    std::string snippet = row.form == 0   ? snippet_http(url, token)
                          : row.form == 1 ? snippet_command(url, token, command)
                                          : snippet_bridge(url, token, command);
    // The snippet goes in as one string, not as a nested object, so its quotes are escaped in the
    // answer.
    clients.push_back({{"id", row.id},
                       {"name", row.name},
                       {"description", row.description},
                       {"config_json", snippet}});
  }
  ordered_json answer = {{"http_url", url},
                         {"stdio_command", command},
                         {"stdio_args", ordered_json::array({"mcp"})},
                         {"bearer_token", token},
                         {"tool_count", mcp::tool_defs().size()},
                         {"clients", std::move(clients)}};
  co_return ordered_answer(answer);
}

// --- governance ---

http::HandlerResult agent_governance_get_handler(AppState& state, http::Request&) {
  auto review = mcp::review_agent_governance(governance_dir(state));
  if (!review) co_return http::api_err(500, review.error());
  // Refers into the review result, which lives in the coroutine frame and so survives the await
  // below.
  const auto& file = review->file;
  auto roots = co_await collect_base_sandbox_roots(state);
  std::vector<std::string> effective;
  // This list is a union over all agents, not the reach of any one of them. In
  // validate_mcp_file_access an agent whose policy names roots is held to those alone, and a
  // relative root or the root of the disk grants nothing even if it is listed here.
  for (const auto& root : roots) effective.push_back(base::lossy_utf8(root.string()));
  for (const auto& policy : file.policies) {
    for (const auto& entry : policy.allowed_roots) {
      if (base::trim_white_space(entry).empty()) continue;
      // Compares the text as written, so "/data" and "/data/" would both be listed.
      if (std::find(effective.begin(), effective.end(), entry) != effective.end()) continue;
      effective.push_back(entry);
    }
  }
  // The name patterns, then the service's own folders, which every file tool refuses whole.
  std::vector<std::string> blocked = mcp::blocked_patterns();
  for (const auto& folder : service_own_folders(state)) {
    blocked.push_back(base::lossy_utf8(folder.string()) + "/**");
  }
  ordered_json answer = {{"policies", record_list(file.policies)},
                         {"approvals", record_list(file.approvals)},
                         {"effective_sandbox_roots", effective},
                         {"blocked_patterns", blocked}};
  // The key is present only when the review reports a damaged copy, so a reader must treat it as
  // optional.
  if (review->damaged_copy) {
    answer["damaged_file_notice"] = mcp::damaged_governance_notice(*review->damaged_copy);
  }
  co_return ordered_answer(answer);
}

// Creates or replaces the policy of one agent. The new policy takes the place of the old one
// whole; nothing is merged from the earlier entry.
http::HandlerResult agent_policy_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<mcp::UpsertAgentPolicyReq>(request);
  if (!body) co_return std::move(body).error();
  auto agent_id = trimmed(body->agent_id);
  if (agent_id.empty()) co_return http::api_err(400, "agent_id is required");
  auto agent_name = trimmed(body->agent_name);
  // The name is more than a label: validate_mcp_file_access accepts an approved request that
  // matches the policy by agent id or by agent name.
  if (agent_name.empty()) agent_name = agent_id;
  std::vector<std::string> roots;
  // Blank entries are dropped. If none remain, the agent is not shut out: an empty list makes
  // validate_mcp_file_access fall back to the base sandbox roots.
  for (const auto& entry : body->allowed_roots) {
    auto root = trimmed(entry);
    if (!root.empty()) roots.push_back(std::move(root));
  }
  mcp::AgentScopePolicyDto policy{.agent_id = agent_id,
                                  .agent_name = agent_name,
                                  .allowed_roots = roots,
                                  .allow_write = body->allow_write,
                                  .require_human_approval = body->require_human_approval,
                                  .pii_redaction_enforced = body->pii_redaction_enforced,
                                  .updated_at_ms = base::unix_ms()};
  auto dir = governance_dir(state);
  // Declared outside the locked block because the reply lists the policies after the lock is gone.
  mcp::AgentGovernanceFile file;
  {
    // The lock spans both load and save, so a change by another writer cannot fall between them
    // and be lost. The block must close before the audit is awaited: a std::mutex has to be
    // unlocked by the thread that locked it, and a coroutine may resume on another one. An early
    // co_return releases it too.
    std::lock_guard lock(mcp::governance_write_mutex());
    auto review = mcp::review_agent_governance(dir);
    if (!review) co_return http::api_err(500, review.error());
    file = std::move(review->file);
    // Erasing first keeps one policy per agent id, and the insertion puts the latest change in
    // front: with a, b, c stored, saving b gives b, a, c.
    std::erase_if(file.policies, [&](const auto& p) { return p.agent_id == agent_id; });
    file.policies.insert(file.policies.begin(), policy);
    auto saved = mcp::save_agent_governance(dir, file);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  // The audit event records how many roots were set, not their paths.
  json audit_details = {{"allow_write", policy.allow_write},
                        {"require_human_approval", policy.require_human_approval},
                        {"roots_count", roots.size()}};
  {
    co_await record_audit_event(state.vault, "agent_policy_updated", agent_id,
                                std::move(audit_details));
  }
  ordered_json reply = {
      {"ok", true}, {"policy", record_value(policy)}, {"policies", record_list(file.policies)}};
  co_return ordered_answer(reply);
}

// Deleting a policy does not block the agent: a file call for which no policy is found is judged
// by the base roots, without the read-only and approval checks. The id is compared exactly as it
// comes from the path, with no trimming.
http::HandlerResult agent_policy_delete_handler(AppState& state, http::Request& request) {
  std::string agent_id(request.path_param("agent_id"));
  auto dir = governance_dir(state);
  mcp::AgentGovernanceFile file;
  bool removed = false;
  {
    std::lock_guard lock(mcp::governance_write_mutex());
    auto review = mcp::review_agent_governance(dir);
    if (!review) co_return http::api_err(500, review.error());
    file = std::move(review->file);
    // An unknown id is no error: the file is saved with the same policies, and the answer says ok
    // with removed set to false.
    removed =
        std::erase_if(file.policies, [&](const auto& p) { return p.agent_id == agent_id; }) > 0;
    auto saved = mcp::save_agent_governance(dir, file);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  // Only a real removal is audited.
  if (removed)
    co_await record_audit_event(state.vault, "agent_policy_deleted", agent_id, json::object());
  co_return ordered_answer(
      {{"ok", true}, {"removed", removed}, {"policies", record_list(file.policies)}});
}

http::HandlerResult agent_approval_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<mcp::CreateAgentApprovalReq>(request);
  if (!body) co_return std::move(body).error();
  auto agent_id = trimmed(body->agent_id);
  auto target = trimmed(body->target_uri);
  // Only the agent and the target are required; a blank tool or summary is accepted and stored
  // empty.
  if (agent_id.empty() || target.empty()) {
    co_return http::api_err(400, "agent_id and target_uri are required");
  }
  auto agent_name = trimmed(body->agent_name);
  if (agent_name.empty()) agent_name = agent_id;
  auto approval = mcp::pending_approval(generate_session_token(), agent_id, agent_name,
                                        trimmed(body->tool), target, trimmed(body->summary));
  auto dir = governance_dir(state);
  mcp::AgentGovernanceFile file;
  {
    std::lock_guard lock(mcp::governance_write_mutex());
    // Filed only into policies that read; a damaged or unreviewed file is left alone.
    auto loaded = mcp::load_agent_governance(dir);
    // Answers 409 when the policies do not load, so a caller can tell that state from a failed
    // save, which gives 500.
    if (!loaded) co_return http::api_err(409, loaded.error());
    file = std::move(*loaded);
    mcp::file_approval(file, approval);
    auto saved = mcp::save_agent_governance(dir, file);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  json audit_details = {
      {"approval_id", approval.id}, {"agent_id", agent_id}, {"tool", approval.tool}};
  {
    co_await record_audit_event(state.vault, "agent_approval_requested", target,
                                std::move(audit_details));
  }
  ordered_json reply = {{"ok", true},
                        {"approval", record_value(approval)},
                        {"approvals", record_list(file.approvals)}};
  co_return ordered_answer(reply);
}

http::HandlerResult agent_approval_decide_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<mcp::DecideAgentApprovalReq>(request);
  if (!body) co_return std::move(body).error();
  // The decision is settled before the lock is taken, so an unknown word is refused without
  // touching the file.
  auto status = mcp::decision_status(body->decision);
  if (!status) {
    co_return http::api_err(400, "Invalid decision '" +
                                     base::ascii_lowercase(base::trim_white_space(body->decision)) +
                                     "'; expected 'approved' or 'rejected'");
  }
  std::string id(request.path_param("id"));
  auto decider = trimmed(body->decided_by.value_or(""));
  // Without a name in the body, the decision is credited to this machine's label, so decided_by is
  // not left blank by a blank input.
  if (decider.empty()) decider = local_machine_label();
  auto dir = governance_dir(state);
  mcp::AgentGovernanceFile file;
  mcp::AgentApprovalRequestDto decided;
  {
    std::lock_guard lock(mcp::governance_write_mutex());
    // Uses the review form of loading, like the policy handlers, while filing a request uses the
    // stricter load.
    auto review = mcp::review_agent_governance(dir);
    if (!review) co_return http::api_err(500, review.error());
    file = std::move(review->file);
    auto found = std::find_if(file.approvals.begin(), file.approvals.end(),
                              [&](const auto& a) { return a.id == id; });
    // Leaves before the save, so an unknown id changes nothing on disk.
    if (found == file.approvals.end()) co_return http::api_err(404, "Approval request not found");
    // The earlier status is not checked, so a decision can be changed later. That is how a
    // permission is withdrawn: the gates look for "approved" on each call, and
    // validate_mcp_file_access does not mark a request as used, so a later "rejected" stops it
    // from matching.
    found->status = *status;
    found->decided_at_ms = base::unix_ms();
    found->decided_by = decider;
    // Copied after all three fields are set, so the audit event and the reply show the decision;
    // the iterator itself is out of scope by then.
    decided = *found;
    auto saved = mcp::save_agent_governance(dir, file);
    if (!saved) co_return http::api_err(500, saved.error());
  }
  json audit_details = {
      {"decision", *status}, {"agent_id", decided.agent_id}, {"target_uri", decided.target_uri}};
  {
    co_await record_audit_event(state.vault, "agent_approval_decided", decided.id,
                                std::move(audit_details));
  }
  ordered_json reply = {{"ok", true},
                        {"approval", record_value(decided)},
                        {"approvals", record_list(file.approvals)}};
  co_return ordered_answer(reply);
}

}  // namespace

// Agent tokens are admitted here for "/mcp" alone. The settings and governance routes are
// registered without that step, which matters because they issue tokens and decide what agents may
// do.
VARMELLO_START_UP_CODE void mount_mcp_routes(RouteTable& table) {
  table.post("mcp_http", "/mcp", mcp_http_handler)
      .get("mcp_info", "/mcp", mcp_info_handler)
      .admit_agent_tokens("/mcp", mcp_token_agent)
      .get("mcp_config_snippets", "/api/mcp/config", mcp_config_snippets_handler);
  mount_mcp_agent_token_routes(table);
  // The names in braces must match the path_param calls in the handlers: "agent_id" when deleting
  // a policy, "id" when deciding an approval.
  table.get("agent_governance_get", "/api/agents/governance", agent_governance_get_handler)
      .put("agent_policy_upsert", "/api/agents/governance/policies", agent_policy_upsert_handler)
      .del("agent_policy_delete", "/api/agents/governance/policies/{agent_id}",
           agent_policy_delete_handler)
      .post("agent_approval_create", "/api/agents/governance/approvals",
            agent_approval_create_handler)
      .post("agent_approval_decide", "/api/agents/governance/approvals/{id}/decide",
            agent_approval_decide_handler);
}

}  // namespace varmello::daemon
