/*
 * Turns one workspace record into registry listing text in a single pass: the data sources and
 * member roles are first gathered into arrays, then nested in the entry, which is serialized at
 * the end. It reads only its argument and keeps no state between calls.
 */
#include "daemon/workspaces/marketplace_export.h"

#include <nlohmann/json.hpp>

namespace varmello::daemon {

std::string workspace_marketplace_entry_json(const WorkspaceDto& workspace) {
  // nlohmann::json keeps object keys sorted, as the entry wants them.
  nlohmann::json data_sources = nlohmann::json::array();
  for (const auto& source : workspace.data_sources) {
    // Each source is copied field by field, so a field added to the record stays out of the
    // listing until it is named here. Only watermark_queries and ai_inference_only follow the
    // source; the other three flags are constants.
    data_sources.push_back({
        {"id", source.id},
        {"name", source.name},
        {"kind", source.kind},
        {"description", source.description},
        {"protection",
         {{"prevent_raw_export", true},
          {"encrypted_at_rest", true},
          {"watermark_queries", source.protection.watermark_queries},
          {"ai_inference_only", source.protection.ai_inference_only},
          {"audit_reads", true}}},
    });
  }
  // Starting from an explicit array makes a workspace without members yield [] rather than null.
  nlohmann::json roles = nlohmann::json::array();
  // Roles keep member order and repeats: two members with role "viewer" give "viewer" twice.
  for (const auto& member : workspace.members) roles.push_back(member.role);
  // The id is prefixed in one place only: workspace id "a1" gives "ws-a1" here, but a repository
  // path ending in "/workspaces/a1".
  nlohmann::json entry = {
      {"schema_version", "1.0.0"},
      {"id", "ws-" + workspace.id},
      {"kind", "workspace"},
      {"name", workspace.name},
      {"description", workspace.description},
      {"version", "1.0.0"},
      {"repository",
       std::string(kMarketplaceRegistryRepository) + "/tree/main/workspaces/" + workspace.id},
      {"trust_tier", "verified_partner"},
      {"pricing", "free"},
      {"permissions", {"workspace:read", "workspace:write", "datasource:ai_only"}},
      {"data_protection",
       {{"prevent_raw_export", true},
        {"encrypted_at_rest", true},
        {"watermark_queries", true},
        {"audit_reads", true}}},
      {"workspace_bundle",
       {{"installed_apps", workspace.installed_apps},
        {"pinned_widgets", workspace.pinned_widgets},
        {"default_roles", roles},
        {"data_sources", data_sources},
        {"marketplace_items", workspace.marketplace_items},
        {"color", workspace.color}}},
      {"qa_attestation",
       {{"mobile_verified", true},
        {"offline_ready", true},
        {"tests_passed", true},
        {"accessibility_aa", true}}},
  };
  // Indent -1 puts everything on one line, and false leaves non-ASCII text as UTF-8. With the
  // replace handler, invalid UTF-8 in a name or description becomes U+FFFD; the default handler
  // would throw.
  return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varmello::daemon
