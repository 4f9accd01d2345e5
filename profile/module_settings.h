#pragma once
// The per-module settings records of the profile document and their bundle (`app_settings`).
// Every key is read with its default when absent and always written; the service attaches no
// behaviour to these values except the chat record's notification fields. Beside the records'
// own fields each holds those the settings panel edits for its module, so that what the panel
// saves is kept (the page reads them back from the saved document).

#include <cstdint>
#include <string>

#include "base/json_describe.h"

namespace varmello::profile {

std::string default_lang();
std::string default_whisper_model();
std::string default_talk_notify_scope();
std::string default_talk_notify_preview();
std::string default_varmello_pane_view();
std::string default_export_fmt();
std::string default_proj_view();
std::string default_priority_medium();
std::string default_ext_sync_mode();
std::string default_stream_quality();
std::string default_ollama_ep();
std::string default_mlx_ep();

struct VarmelloAppSettings {
  bool confirm_delete = true;
  std::string default_pane_view = default_varmello_pane_view();
  bool show_size_in_bytes = false;
  // The settings panel's own fields for the file manager.
  bool dual_pane_default = true;
  bool show_hidden = false;
  bool verify_blake3 = true;
  std::string default_conflict_policy = "overwrite_newer";
  friend bool operator==(const VarmelloAppSettings&, const VarmelloAppSettings&) = default;
};
VARMELLO_RECORD(VarmelloAppSettings, JDEF(confirm_delete), JDEF(default_pane_view),
                JDEF(show_size_in_bytes), JDEF(dual_pane_default), JDEF(show_hidden),
                JDEF(verify_blake3), JDEF(default_conflict_policy));

struct LintorveAppSettings {
  std::uint8_t tab_size = 2;
  bool word_wrap = true;
  std::string default_export_format = default_export_fmt();
  bool auto_git_status = true;
  // The settings panel's own fields for the editor.
  bool autosave = true;
  bool confirm_unsaved_close = true;
  bool csv_colorize = true;
  std::uint32_t font_size = 13;
  std::string editor_mode = "split";
  bool show_project_explorer = true;
  friend bool operator==(const LintorveAppSettings&, const LintorveAppSettings&) = default;
};
VARMELLO_RECORD(LintorveAppSettings, JDEF(tab_size), JDEF(word_wrap), JDEF(default_export_format),
                JDEF(auto_git_status), JDEF(autosave), JDEF(confirm_unsaved_close),
                JDEF(csv_colorize), JDEF(font_size), JDEF(editor_mode),
                JDEF(show_project_explorer));

struct HaldervinorAppSettings {
  std::string default_view = default_proj_view();
  bool auto_log_agents_to_murrowen = true;
  std::string default_priority = default_priority_medium();
  // The settings panel's own fields for projects.
  bool auto_record_agent_talk = true;
  bool auto_link_project_folders = true;
  friend bool operator==(const HaldervinorAppSettings&, const HaldervinorAppSettings&) = default;
};
VARMELLO_RECORD(HaldervinorAppSettings, JDEF(default_view), JDEF(auto_log_agents_to_murrowen),
                JDEF(default_priority), JDEF(auto_record_agent_talk),
                JDEF(auto_link_project_folders));

// The chat module's settings; the seven notification fields are handed to the chat hub when
// the interface saves the profile.
struct MurrowenAppSettings {
  std::string whisper_lang = profile::default_lang();
  std::string whisper_model = default_whisper_model();
  bool tfjs_intent_enabled = true;
  bool auto_transcribe_calls = false;
  std::string default_lang = profile::default_lang();
  bool auto_translate = false;
  bool record_agent_sessions = true;
  bool notify_enabled = true;
  bool bubble_enabled = true;
  std::string notify_scope = default_talk_notify_scope();
  std::string notify_preview = default_talk_notify_preview();
  bool notify_sound = true;
  bool notify_dnd = false;
  bool android_bg_service = true;
  friend bool operator==(const MurrowenAppSettings&, const MurrowenAppSettings&) = default;
};
VARMELLO_RECORD(MurrowenAppSettings, JDEF(whisper_lang), JDEF(whisper_model),
                JDEF(tfjs_intent_enabled), JDEF(auto_transcribe_calls), JDEF(default_lang),
                JDEF(auto_translate), JDEF(record_agent_sessions), JDEF(notify_enabled),
                JDEF(bubble_enabled), JDEF(notify_scope), JDEF(notify_preview), JDEF(notify_sound),
                JDEF(notify_dnd), JDEF(android_bg_service));

struct CobrelaneAppSettings {
  bool auto_refresh_hotplug = true;
  std::string default_external_sync_mode = default_ext_sync_mode();
  // The settings panel's own fields for drives.
  bool auto_scan_on_mount = false;
  bool verify_bitrot_blake3 = true;
  bool include_in_cloud_inventory = false;
  friend bool operator==(const CobrelaneAppSettings&, const CobrelaneAppSettings&) = default;
};
VARMELLO_RECORD(CobrelaneAppSettings, JDEF(auto_refresh_hotplug), JDEF(default_external_sync_mode),
                JDEF(auto_scan_on_mount), JDEF(verify_bitrot_blake3),
                JDEF(include_in_cloud_inventory));

struct CorvastineAppSettings {
  bool allow_incoming_control = false;
  bool require_session_confirm = true;
  std::string stream_quality = default_stream_quality();
  // The settings panel's own fields for remote access.
  bool allow_unattended = false;
  std::string default_kind = "desktop";
  friend bool operator==(const CorvastineAppSettings&, const CorvastineAppSettings&) = default;
};
VARMELLO_RECORD(CorvastineAppSettings, JDEF(allow_incoming_control), JDEF(require_session_confirm),
                JDEF(stream_quality), JDEF(allow_unattended), JDEF(default_kind));

struct ThaddrienAppSettings {
  std::string ollama_url = default_ollama_ep();
  std::string mlx_url = default_mlx_ep();
  bool mcp_enabled = true;
  bool auto_discover_on_start = true;
  // The settings panel's own fields for the agents.
  bool mcp_http_enabled = true;
  bool mcp_auto_log_murrowen = true;
  friend bool operator==(const ThaddrienAppSettings&, const ThaddrienAppSettings&) = default;
};
VARMELLO_RECORD(ThaddrienAppSettings, JDEF(ollama_url), JDEF(mlx_url), JDEF(mcp_enabled),
                JDEF(auto_discover_on_start), JDEF(mcp_http_enabled), JDEF(mcp_auto_log_murrowen));

struct VaultAppSettings {
  std::uint8_t redundancy_warning_threshold = 2;
  std::uint32_t clipboard_clear_secs = 30;
  // The settings panel's own fields for the vault.
  std::uint32_t auto_lock_minutes = 15;
  bool require_321_alerts = true;
  friend bool operator==(const VaultAppSettings&, const VaultAppSettings&) = default;
};
VARMELLO_RECORD(VaultAppSettings, JDEF(redundancy_warning_threshold), JDEF(clipboard_clear_secs),
                JDEF(auto_lock_minutes), JDEF(require_321_alerts));

struct AppSettingsBundle {
  VarmelloAppSettings varmello;
  LintorveAppSettings lintorve;
  HaldervinorAppSettings haldervinor;
  MurrowenAppSettings murrowen;
  CobrelaneAppSettings cobrelane;
  CorvastineAppSettings corvastine;
  ThaddrienAppSettings thaddrien;
  VaultAppSettings vault;
  friend bool operator==(const AppSettingsBundle&, const AppSettingsBundle&) = default;
};
VARMELLO_RECORD(AppSettingsBundle, JDEF(varmello), JDEF(lintorve), JDEF(haldervinor),
                JDEF(murrowen), JDEF(cobrelane), JDEF(corvastine), JDEF(thaddrien), JDEF(vault));

}  // namespace varmello::profile
