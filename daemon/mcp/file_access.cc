#include "daemon/mcp/file_access.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/service_folders.h"
#include "mcp/governance.h"
#include "sync/config/settings.h"
#include "sync/service/sync_service.h"
#include "vault/projects/project_folder_roots.h"

namespace varmello::daemon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json agent_value(const std::optional<std::string>& agent_id) {
  return agent_id ? json(*agent_id) : json(nullptr);
}

void log_access(const std::string& tool, const std::string& location, bool allowed,
                std::string_view reason) {
  if (allowed) {
    base::log_info(
        "mcp file access",
        {{"target", "mcp_audit"}, {"tool", tool}, {"uri", location}, {"allowed", "true"}});
  } else {
    base::log_warn("mcp file access", {{"target", "mcp_audit"},
                                       {"tool", tool},
                                       {"uri", location},
                                       {"allowed", "false"},
                                       {"reason", std::string(reason)}});
  }
}

// Whether the target is one of the service's own files under another name (a hard link to it
// made in a folder the agent may use), which neither its path nor its folders show.
bool another_name_of_service_file(const base::WalledFolders& wall, const fs::path& target) {
  auto info = base::sys::stat(target);
  return info && wall.is_another_name_of_walled_file(*info);
}

fs::path policy_root(const std::string& entry) {
  auto resolved = mcp::resolve_local_target_path(entry);
  return resolved ? *resolved : fs::path(entry);
}

}  // namespace

fs::path governance_dir(const AppState& state) { return updater_base_dir(state.workspaces_dir); }

boost::asio::awaitable<std::vector<fs::path>> collect_base_sandbox_roots(AppState& state) {
  std::vector<fs::path> roots;
  if (state.sync) {
    auto dir = co_await state.sync->sync_dir();
    if (dir && !base::trim_white_space(dir->string()).empty()) roots.push_back(*dir);
  }
  if (auto fallback = sync::default_sync_dir(); fallback) {
    std::error_code ec;
    if (fs::is_directory(*fallback, ec)) roots.push_back(*fallback);
  }
  // Every project's folder links, kept in memory by the vault until a project or link changes.
  auto work = [vault = state.vault.clone()]() mutable { return vault::project_folder_uris(vault); };
  auto folders = co_await blocking_task(std::move(work));
  if (folders && *folders) {
    for (const auto& uri : **folders) {
      if (auto path = mcp::resolve_local_target_path(uri)) roots.push_back(*path);
    }
  }
  if (const char* extra = std::getenv("QUENDRIAL_MCP_ALLOWED_ROOTS")) {
    for (auto piece : base::split(extra, ':')) {
      if (!piece.empty()) roots.emplace_back(std::string(piece));
    }
  }
  co_return roots;
}

boost::asio::awaitable<base::Result<mcp::SandboxGrant>> validate_mcp_file_access(
    AppState& state, std::string tool, std::string location, std::optional<std::string> agent_id,
    FileAccess access) {
  const bool write = access == FileAccess::write;
  auto resolved = mcp::resolve_local_target_path(location);
  if (!resolved) co_return std::move(resolved).error();
  auto target = mcp::canonicalize_target_for_access(
      *resolved, write ? mcp::MissingTarget::allow : mcp::MissingTarget::refuse);
  // A target that is not there is judged by where it would lie (its deepest existing folder
  // resolved, the rest as written), and its own error is given only inside the permitted
  // folders: an agent learns nothing of what exists outside them.
  std::optional<base::Error> missing;
  if (!target && target.error().kind() == base::ErrorKind::not_found) {
    std::error_code ec;
    auto where = fs::weakly_canonical(*resolved, ec);
    if (!ec) {
      missing = std::move(target).error();
      target = std::move(where);
    }
  }
  if (!target) co_return std::move(target).error();

  // The service's own folders by canonical path: every file there (settings, keys, the bridge
  // PIN, partner grants, tokens, the vault, and any file added later), whatever its name, and
  // any folder that holds them, and such a file under another name (a hard link elsewhere).
  const base::WalledFolders service_folders = service_folder_wall(state);
  if (service_folders.touches(*target) || another_name_of_service_file(service_folders, *target)) {
    log_access(tool, location, false, "service_folder_blocked");
    json audit_details = {
        {"tool", tool}, {"reason", "service_folder_blocked"}, {"agent_id", agent_value(agent_id)}};
    co_await record_audit_event(state.vault, "mcp_access_denied", location,
                                std::move(audit_details));
    co_return base::Error::permission(
        "MCP access denied: '" + target->string() +
        "' belongs to the service's own configuration or data folders (a szolgáltatás saját "
        "mappái nem érhetők el ügynökök számára).");
  }

  if (mcp::is_sensitive_blocked_path(*target)) {
    log_access(tool, location, false, "sensitive_path_blocked");
    json audit_details = {
        {"tool", tool}, {"reason", "sensitive_path_blocked"}, {"agent_id", agent_value(agent_id)}};
    {
      co_await record_audit_event(state.vault, "mcp_access_denied", location,
                                  std::move(audit_details));
    }
    co_return base::Error::permission("MCP access denied for sensitive credential/vault path: " +
                                      target->string());
  }

  auto dir = governance_dir(state);
  auto file = mcp::load_agent_governance(dir);
  if (!file) {
    // The policies cannot be known: no file call runs under a guessed (empty) policy.
    log_access(tool, location, false, "governance_unreadable");
    json audit_details = {
        {"tool", tool}, {"reason", "governance_unreadable"}, {"agent_id", agent_value(agent_id)}};
    co_await record_audit_event(state.vault, "mcp_access_denied", location,
                                std::move(audit_details));
    co_return base::Error::permission(file.error().to_string());
  }
  std::optional<mcp::AgentScopePolicyDto> policy;
  if (auto found = mcp::find_agent_policy(*file, agent_id)) policy = *found;
  if (!policy) {
    // No policy applies (or no agent was named): the base roots, recorded as such.
    base::log_info("mcp call without a governing policy",
                   {{"target", "mcp_audit"}, {"tool", tool}, {"agent_id", agent_id.value_or("")}});
  }

  if (policy && write && !policy->allow_write) {
    json audit_details = {
        {"tool", tool}, {"reason", "policy_read_only"}, {"agent_id", policy->agent_id}};
    {
      co_await record_audit_event(state.vault, "mcp_access_denied", location,
                                  std::move(audit_details));
    }
    co_return base::Error::permission("Agent '" + policy->agent_name +
                                      "' csak olvasási jogosultsággal rendelkezik (allow_write = "
                                      "false).");
  }

  std::vector<fs::path> roots;
  if (policy && !policy->allowed_roots.empty()) {
    for (const auto& entry : policy->allowed_roots) roots.push_back(policy_root(entry));
  } else {
    roots = co_await collect_base_sandbox_roots(state);
  }
  std::optional<mcp::SandboxGrant> grant;
  for (const auto& root : roots) {
    // A relative root would be read against the folder the service happens to run in, which is
    // no folder the user chose: it grants nothing.
    if (!root.is_absolute()) continue;
    std::error_code ec;
    auto canonical = fs::canonical(root, ec);
    if (ec) continue;
    // The root of the disk or a folder holding the service's files is never a root, however it
    // was linked.
    if (canonical == canonical.root_path() || service_folders.touches(canonical)) continue;
    if (mcp::path_is_inside(*target, canonical)) {
      grant = mcp::SandboxGrant{canonical, target->lexically_relative(canonical), service_folders};
      break;
    }
  }
  if (!grant) {
    log_access(tool, location, false, "outside_allowed_roots");
    json audit_details = {
        {"tool", tool}, {"reason", "outside_allowed_roots"}, {"agent_id", agent_value(agent_id)}};
    {
      co_await record_audit_event(state.vault, "mcp_access_denied", location,
                                  std::move(audit_details));
    }
    co_return base::Error::permission("MCP access denied: '" + target->string() +
                                      "' is outside permitted project/agent folders and sync_dir.");
  }
  if (missing) co_return std::move(*missing);

  if (policy && write && policy->require_human_approval) {
    auto local_form = "local://" + target->string();
    bool approved = false;
    std::optional<base::Error> unreadable;
    {
      std::lock_guard lock(mcp::governance_write_mutex());
      auto loaded = mcp::load_agent_governance(dir);
      if (!loaded) unreadable = std::move(loaded).error();
      auto current = loaded ? std::move(*loaded) : mcp::AgentGovernanceFile{};
      for (const auto& request : current.approvals) {
        if (request.status == "approved" &&
            (request.agent_id == policy->agent_id || request.agent_name == policy->agent_name) &&
            (request.target_uri == local_form || request.target_uri == location)) {
          approved = true;
          break;
        }
      }
      bool waiting = false;
      for (const auto& request : current.approvals) {
        if (request.status == "pending" && request.agent_id == policy->agent_id &&
            (request.target_uri == local_form || request.target_uri == location)) {
          waiting = true;
          break;
        }
      }
      if (!unreadable && !approved && !waiting) {
        mcp::file_approval(
            current, mcp::pending_approval(
                         generate_session_token(), policy->agent_id, policy->agent_name, tool,
                         local_form, "MCP írási kérelem: " + tool + " -> " + target->string()));
        (void)mcp::save_agent_governance(dir, current);
      }
    }
    if (unreadable) co_return base::Error::permission(unreadable->to_string());
    if (!approved) {
      json audit_details = {{"tool", tool}, {"agent_id", policy->agent_id}};
      {
        co_await record_audit_event(state.vault, "agent_approval_requested", location,
                                    std::move(audit_details));
      }
      co_return base::Error::permission(
          "Human approval required in Thaddrien -> Governance before '" + policy->agent_name +
          "' can write to '" + location + "'.");
    }
  }

  log_access(tool, location, true, {});
  co_return std::move(*grant);
}

}  // namespace varmello::daemon
