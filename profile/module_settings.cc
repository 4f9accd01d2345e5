/*
 * Supplies the text defaults that the settings records call in their member initializers, so a
 * value changed here becomes what an absent key reads as.
 */
#include "profile/module_settings.h"

namespace varmello::profile {

// Feeds both chat language fields and the general section's language, so a change moves them
// together.
std::string default_lang() { return "hu"; }
std::string default_whisper_model() { return "Xenova/whisper-tiny"; }
std::string default_talk_notify_scope() { return "all"; }
std::string default_talk_notify_preview() { return "sender_and_body"; }
std::string default_varmello_pane_view() { return "list"; }
std::string default_export_fmt() { return "html"; }
std::string default_proj_view() { return "kanban"; }
std::string default_priority_medium() { return "medium"; }
std::string default_ext_sync_mode() { return "ask"; }
std::string default_stream_quality() { return "balanced"; }
std::string default_ollama_ep() { return "http://127.0.0.1:11434"; }
std::string default_mlx_ep() { return "http://127.0.0.1:8080"; }

}  // namespace varmello::profile
