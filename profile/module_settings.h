#pragma once
// The per-module settings records of the profile document and their bundle (`app_settings`).
// Every key is read with its default when absent and always written; the service attaches no
// behaviour to these values except the chat record's notification fields.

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
  friend bool operator==(const VarmelloAppSettings&, const VarmelloAppSettings&) = default;
};
VARMELLO_RECORD(VarmelloAppSettings, JDEF(confirm_delete), JDEF(default_pane_view),
                JDEF(show_size_in_bytes));

struct LintorveAppSettings {
  std::uint8_t tab_size = 2;
  bool word_wrap = true;
  std::string default_export_format = default_export_fmt();
  bool auto_git_status = true;
  friend bool operator==(const LintorveAppSettings&, const LintorveAppSettings&) = default;
};
VARMELLO_RECORD(LintorveAppSettings, JDEF(tab_size), JDEF(word_wrap), JDEF(default_export_format),
                JDEF(auto_git_status));

struct HaldervinorAppSettings {
  std::string default_view = default_proj_view();
  bool auto_log_agents_to_murrowen = true;
  std::string default_priority = default_priority_medium();
  friend bool operator==(const HaldervinorAppSettings&, const HaldervinorAppSettings&) = default;
};
VARMELLO_RECORD(HaldervinorAppSettings, JDEF(default_view), JDEF(auto_log_agents_to_murrowen),
                JDEF(default_priority));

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
  friend bool operator==(const CobrelaneAppSettings&, const CobrelaneAppSettings&) = default;
};
VARMELLO_RECORD(CobrelaneAppSettings, JDEF(auto_refresh_hotplug), JDEF(default_external_sync_mode));

struct CorvastineAppSettings {
  bool allow_incoming_control = false;
  bool require_session_confirm = true;
  std::string stream_quality = default_stream_quality();
  friend bool operator==(const CorvastineAppSettings&, const CorvastineAppSettings&) = default;
};
VARMELLO_RECORD(CorvastineAppSettings, JDEF(allow_incoming_control), JDEF(require_session_confirm),
                JDEF(stream_quality));

struct ThaddrienAppSettings {
  std::string ollama_url = default_ollama_ep();
  std::string mlx_url = default_mlx_ep();
  bool mcp_enabled = true;
  bool auto_discover_on_start = true;
  friend bool operator==(const ThaddrienAppSettings&, const ThaddrienAppSettings&) = default;
};
VARMELLO_RECORD(ThaddrienAppSettings, JDEF(ollama_url), JDEF(mlx_url), JDEF(mcp_enabled),
                JDEF(auto_discover_on_start));

struct VaultAppSettings {
  std::uint8_t redundancy_warning_threshold = 2;
  std::uint32_t clipboard_clear_secs = 30;
  friend bool operator==(const VaultAppSettings&, const VaultAppSettings&) = default;
};
VARMELLO_RECORD(VaultAppSettings, JDEF(redundancy_warning_threshold), JDEF(clipboard_clear_secs));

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
