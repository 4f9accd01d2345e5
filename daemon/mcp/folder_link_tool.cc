#include "daemon/mcp/folder_link_tool.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/service_folders.h"
#include "daemon/mcp/file_access.h"
#include "daemon/mcp/tool_values.h"
#include "mcp/governance.h"
#include "mcp/jsonrpc.h"
#include "mcp/sandbox.h"
#include "vault/projects/project_tasks.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Outcome = base::Result<json>;

constexpr std::string_view kTool = "quendrial_add_project_folder";

// The agent the call names: the text as given unless blank, else "mcp-agent".
std::string named_agent(const json& args, const char* key, std::string fallback) {
  auto text = mcp::arg_opt_str(args, key);
  return base::trim_white_space(text).empty() ? fallback : text;
}

// The folder's canonical path (a folder not there yet as its absolute, normal form); none for
// a location that is not on the local disk.
std::optional<fs::path> local_folder(const std::string& uri) {
  auto path = mcp::resolve_local_target_path(uri);
  if (!path) return std::nullopt;
  std::error_code ec;
  auto canonical = fs::weakly_canonical(*path, ec);
  if (ec) canonical = fs::absolute(*path, ec).lexically_normal();
  return canonical;
}

// Whether the link is approved for the agent; files a pending request unless one waits. The
// request's summary names the project the person is asked about, so an approval counts only for
// the project it names: the same folder into another project is asked for anew. The
// governance writers' lock covers the load and the save; a file that does not read refuses.
base::Result<bool> approved_or_filed(const fs::path& dir, const std::string& target,
                                     const std::string& agent_id, const std::string& agent_name,
                                     const std::string& summary) {
  std::lock_guard lock(mcp::governance_write_mutex());
  auto file = TRY(mcp::load_agent_governance(dir));
  for (const auto& request : file.approvals) {
    if (request.status == "approved" && request.tool == kTool && request.target_uri == target &&
        request.agent_id == agent_id && request.summary == summary) {
      return true;
    }
  }
  for (const auto& request : file.approvals) {
    if (request.status == "pending" && request.tool == kTool && request.target_uri == target &&
        request.agent_id == agent_id && request.summary == summary) {
      return false;
    }
  }
  mcp::file_approval(file, mcp::pending_approval(generate_session_token(), agent_id, agent_name,
                                                 std::string(kTool), target, summary));
  TRY(mcp::save_agent_governance(dir, file));
  return false;
}

}  // namespace

boost::asio::awaitable<Outcome> link_project_folder_tool(AppState& state, json args) {
  auto project_id = mcp::arg_str(args, "project_id");
  if (!project_id) co_return std::move(project_id).error();
  auto label = mcp::arg_str(args, "label");
  if (!label) co_return std::move(label).error();
  auto uri = mcp::arg_str(args, "uri");
  if (!uri) co_return std::move(uri).error();
  const std::string agent_id = named_agent(args, "agent_id", "mcp-agent");
  const std::string agent_name = named_agent(args, "agent_name", agent_id);

  std::string target = *uri;
  if (auto folder = local_folder(*uri)) {
    if (*folder == folder->root_path() || touches_service_folders(state, *folder)) {
      json details = {{"tool", kTool}, {"reason", "service_folder_root"}, {"agent_id", agent_id}};
      co_await record_audit_event(state.vault, "mcp_access_denied", *uri, std::move(details));
      co_return base::Error::permission(
          "A(z) '" + folder->string() +
          "' mappa nem kapcsolható projekthez: a lemez gyökere és a szolgáltatás saját fájljait "
          "tartalmazó mappa soha nem lehet ügynöki gyökér. (A folder that is the root of the disk "
          "or holds the service's own files is never an agent root.)");
    }
    target = "local://" + folder->string();
  }

  const std::string summary = "MCP mappa-hozzárendelés: " + target + " -> projekt " + *project_id;
  auto check = [dir = governance_dir(state), target, agent_id, agent_name, summary]() {
    return approved_or_filed(dir, target, agent_id, agent_name, summary);
  };
  auto approved = co_await blocking_task(std::move(check));
  if (!approved) co_return base::Error::internal(approved.error());
  if (!*approved) co_return base::Error::permission(approved->error().to_string());
  if (!**approved) {
    json details = {{"tool", kTool}, {"agent_id", agent_id}};
    co_await record_audit_event(state.vault, "agent_approval_requested", target,
                                std::move(details));
    co_return base::Error::permission(
        "Human approval required in Thaddrien -> Governance before '" + agent_name +
        "' can link '" + target + "' to a project.");
  }

  vault::AddProjectFolderReq request;
  request.label = std::move(*label);
  // The folder the person approved, not the text that led to it: a link given here and pointed
  // elsewhere afterwards would otherwise widen the agent's root to wherever it then leads.
  request.uri = target;
  auto kind = mcp::arg_str(args, "kind");
  request.kind = kind ? std::move(*kind) : "local";
  auto work = [vault = state.vault.clone(), id = std::move(*project_id),
               request = std::move(request)]() mutable {
    return vault::add_project_folder(vault, id, request);
  };
  auto added = co_await blocking_task(std::move(work));
  if (!added) co_return base::Error::internal(added.error());
  if (!*added) co_return std::move(*added).error();
  co_return mcp_tools::to_value(**added);
}

}  // namespace varmello::daemon
