#pragma once
// The workspace record and its members and protected data sources, as stored in the workspace
// files, answered by the workspace routes and carried by the profile document. The records are
// declarations: the service stores and returns them as given and grants nothing on their
// strength. Every key is always written, in declaration order.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::daemon {

// The defaults of absent theme, language and conflict-policy keys, shared with the general
// section of the profile document.
inline std::string default_theme() { return "light"; }
inline std::string default_lang() { return "hu"; }
inline std::string default_policy() { return "overwrite_newer"; }
inline std::string default_member_role() { return "editor"; }
inline std::string default_ds_kind() { return "learning_db"; }

struct WorkspaceMemberDto {
  std::string id;
  std::string label;
  std::string email;
  std::string role = default_member_role();
  std::vector<std::string> allowed_apps;
  std::vector<std::string> allowed_widgets;
  bool can_export = false;
  bool can_share = false;
  bool can_manage_data_sources = false;

  friend bool operator==(const WorkspaceMemberDto&, const WorkspaceMemberDto&) = default;
};
VARMELLO_RECORD(WorkspaceMemberDto, JREQ(id), JREQ(label), JDEF(email), JDEF(role),
                JDEF(allowed_apps), JDEF(allowed_widgets), JDEF(can_export), JDEF(can_share),
                JDEF(can_manage_data_sources));

// Inside a present "protection" object an absent flag takes these defaults ...
struct DataSourceProtectionDto {
  bool prevent_raw_export = true;
  bool encrypted_at_rest = true;
  bool watermark_queries = true;
  bool ai_inference_only = false;
  bool audit_reads = true;

  friend bool operator==(const DataSourceProtectionDto&, const DataSourceProtectionDto&) = default;
};
VARMELLO_RECORD(DataSourceProtectionDto, JDEF(prevent_raw_export), JDEF(encrypted_at_rest),
                JDEF(watermark_queries), JDEF(ai_inference_only), JDEF(audit_reads));

struct WorkspaceDataSourceDto {
  std::string id;
  std::string name;
  std::string kind = default_ds_kind();
  std::string uri_or_dsn;
  std::string description;
  // ... while a data source without "protection" has every flag off.
  DataSourceProtectionDto protection{.prevent_raw_export = false,
                                     .encrypted_at_rest = false,
                                     .watermark_queries = false,
                                     .ai_inference_only = false,
                                     .audit_reads = false};

  friend bool operator==(const WorkspaceDataSourceDto&, const WorkspaceDataSourceDto&) = default;
};
VARMELLO_RECORD(WorkspaceDataSourceDto, JREQ(id), JREQ(name), JDEF(kind), JDEF(uri_or_dsn),
                JDEF(description), JDEF(protection));

struct WorkspaceDto {
  std::string id;
  std::string name;
  std::string description;
  std::string left_uri;
  std::string right_uri;
  bool show_hidden = false;
  std::string theme = default_theme();
  std::string language = default_lang();
  bool verify_after_copy = false;
  std::string conflict_policy = default_policy();
  std::vector<std::string> installed_apps;
  std::vector<std::string> pinned_widgets;
  std::string color;
  std::vector<WorkspaceMemberDto> members;
  std::vector<WorkspaceDataSourceDto> data_sources;
  std::vector<std::string> marketplace_items;
  bool published_to_marketplace = false;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const WorkspaceDto&, const WorkspaceDto&) = default;
};
VARMELLO_RECORD(WorkspaceDto, JREQ(id), JREQ(name), JDEF(description), JDEF(left_uri),
                JDEF(right_uri), JDEF(show_hidden), JDEF(theme), JDEF(language),
                JDEF(verify_after_copy), JDEF(conflict_policy), JDEF(installed_apps),
                JDEF(pinned_widgets), JDEF(color), JDEF(members), JDEF(data_sources),
                JDEF(marketplace_items), JDEF(published_to_marketplace), JDEF(updated_at_ms));

// The body of the save route: the workspace without its id (from the path) and its time (set by
// the save); a body that carries either is accepted and they are ignored.
struct UpsertWorkspaceReq {
  std::string name;
  std::string description;
  std::string left_uri;
  std::string right_uri;
  bool show_hidden = false;
  std::string theme = default_theme();
  std::string language = default_lang();
  bool verify_after_copy = false;
  std::string conflict_policy = default_policy();
  std::vector<std::string> installed_apps;
  std::vector<std::string> pinned_widgets;
  std::string color;
  std::vector<WorkspaceMemberDto> members;
  std::vector<WorkspaceDataSourceDto> data_sources;
  std::vector<std::string> marketplace_items;
  bool published_to_marketplace = false;
};
VARMELLO_RECORD(UpsertWorkspaceReq, JREQ(name), JDEF(description), JDEF(left_uri), JDEF(right_uri),
                JDEF(show_hidden), JDEF(theme), JDEF(language), JDEF(verify_after_copy),
                JDEF(conflict_policy), JDEF(installed_apps), JDEF(pinned_widgets), JDEF(color),
                JDEF(members), JDEF(data_sources), JDEF(marketplace_items),
                JDEF(published_to_marketplace));

}  // namespace varmello::daemon
