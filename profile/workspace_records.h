#pragma once
// The workspace and custom-locale records: the workspace files and the locale files hold them,
// their routes answer them, and the profile document carries them in its sections, each
// element written and read whole through these declarations. The records are declarations:
// the service stores and returns them as given and grants nothing on their strength. Every
// key is always written, in declaration order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "profile/module_settings.h"

namespace varmello::profile {

// The defaults of absent theme and conflict-policy keys, shared with the general section of
// the profile document (the language default is module_settings.h's `default_lang`).
std::string default_theme();
std::string default_policy();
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

// A custom interface locale.
struct CustomLocale {
  std::string code;
  std::string name;
  // Ordered by key (byte order); a key given twice keeps its last value.
  std::map<std::string, std::string> strings;

  friend bool operator==(const CustomLocale&, const CustomLocale&) = default;
};
VARMELLO_RECORD(CustomLocale, JREQ(code), JREQ(name), JREQ(strings));

}  // namespace varmello::profile
