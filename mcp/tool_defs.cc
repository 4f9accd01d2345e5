#include "mcp/tool_defs.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace varmello::mcp {

namespace {

using nlohmann::json;

json prop(std::string_view type, std::string_view description = {}) {
  json out = {{"type", type}};
  if (!description.empty()) out["description"] = description;
  return out;
}

json string_props(std::initializer_list<std::string_view> names) {
  json out = json::object();
  for (auto name : names) out[std::string(name)] = prop("string");
  return out;
}

json tool(std::string_view name, std::string_view description, json properties,
          std::initializer_list<std::string_view> required = {}) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (required.size() > 0) {
    json list = json::array();
    for (auto r : required) list.push_back(r);
    schema["required"] = std::move(list);
  }
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

json with(json properties, std::string_view name, json schema) {
  properties[std::string(name)] = std::move(schema);
  return properties;
}

json string_array() { return {{"type", "array"}, {"items", {{"type", "string"}}}}; }

json enum_string(std::initializer_list<std::string_view> values) {
  json list = json::array();
  for (auto v : values) list.push_back(v);
  return {{"type", "string"}, {"enum", std::move(list)}};
}

std::vector<json> build_tool_defs() {
  std::vector<json> t;
  t.push_back(tool("quendrial_list_files",
                   "List files and directories at a Varmello VFS URI (e.g. local:///Users/name).",
                   {{"uri", prop("string", "VFS URI such as local:///path/to/dir")},
                    {"show_hidden", prop("boolean")}},
                   {"uri"}));
  t.push_back(tool("quendrial_read_file",
                   "Read a UTF-8 text/Markdown/code file from Lintorve/Varmello.",
                   string_props({"uri"}), {"uri"}));
  t.push_back(tool("quendrial_write_file",
                   "Write or update a text/Markdown/code file at a Varmello URI.",
                   string_props({"uri", "content"}), {"uri", "content"}));
  t.push_back(tool("quendrial_list_projects",
                   "List all Haldervinor projects including attached folders and tasks.",
                   json::object()));
  t.push_back(tool("quendrial_create_project", "Create a new Haldervinor project.",
                   with(string_props({"name", "description", "client_name"}), "priority",
                        enum_string({"low", "medium", "high", "urgent"})),
                   {"name"}));
  t.push_back(tool("quendrial_add_project_folder",
                   "Attach a local or external drive folder to a Haldervinor project so it "
                   "appears in Lintorve. A person approves each link in Thaddrien -> "
                   "Governance first; the disk's root and the service's own folders are never "
                   "linked.",
                   string_props({"project_id", "label", "uri", "kind", "agent_id"}),
                   {"project_id", "label", "uri"}));
  t.push_back(tool("quendrial_list_tasks", "List tasks in a Haldervinor project.",
                   string_props({"project_id"}), {"project_id"}));
  t.push_back(tool("quendrial_create_task", "Create a new task inside a Haldervinor project.",
                   string_props({"project_id", "title", "description", "priority", "assignee",
                                 "due_date", "folder_uri"}),
                   {"project_id", "title"}));
  t.push_back(tool(
      "quendrial_update_task",
      "Update task status, assignee, priority, title, or description in Haldervinor.",
      with(string_props({"project_id", "task_id", "title", "description", "priority", "assignee"}),
           "status", enum_string({"todo", "in_progress", "review", "done"})),
      {"project_id", "task_id"}));
  t.push_back(tool("quendrial_assign_task_to_agent",
                   "Dispatch a Haldervinor task/prompt to an Thaddrien agent (Ollama/MLX/CLI/MCP) "
                   "and log it in Murrowen.",
                   with(string_props({"agent_id", "project_id", "task_id", "prompt"}),
                        "execute_live", prop("boolean")),
                   {"agent_id", "project_id", "prompt"}));
  t.push_back(tool("quendrial_ingest_agent_tasks",
                   "Parse and ingest proposed tasks from an Thaddrien session into Haldervinor and "
                   "log in Murrowen.",
                   string_props({"session_id", "raw_text"}), {"session_id"}));
  t.push_back(tool("quendrial_list_talk_channels", "List all Murrowen channels.", json::object()));
  t.push_back(tool("quendrial_get_talk_messages", "Fetch messages in a Murrowen channel.",
                   string_props({"channel_id"}), {"channel_id"}));
  t.push_back(tool("quendrial_post_talk_message", "Post a message into a Murrowen channel.",
                   string_props({"channel_id", "sender", "body"}), {"channel_id", "body"}));
  t.push_back(tool("quendrial_list_contacts", "List Benthalursia entries.", json::object()));
  t.push_back(tool("quendrial_list_drives", "List known internal & external Cobrelane volumes.",
                   json::object()));
  t.push_back(
      tool("quendrial_list_agents",
           "List registered Thaddrien CLI agents, local Ollama/MLX models, and MCP clients.",
           json::object()));
  t.push_back(tool("quendrial_vurad_sync_status",
                   "Show current single-source Quendrial Cloud cloud sync status and endpoint.",
                   json::object()));
  t.push_back(tool("quendrial_brain_search",
                   "Search the Corporate Vault Brain (anonymized Markdown index) with strict "
                   "Gantrell/Thaddrien scope filtering.",
                   with(string_props({"query", "agent_id", "role_id", "source_kind"}), "limit",
                        prop("integer"))));
  t.push_back(tool("quendrial_brain_read",
                   "Read a single anonymized Markdown document from Ysmerwood Vault Brain (never "
                   "leaks raw secrets).",
                   string_props({"doc_id", "agent_id", "role_id"}), {"doc_id"}));
  t.push_back(tool("tessorin_list_templates",
                   "List available Tessorin dynamic variable contract templates.", json::object()));
  t.push_back(tool("tessorin_list_envelopes",
                   "List Tessorin e-signature envelopes with status and signer summary.",
                   json::object()));
  t.push_back(tool("tessorin_get_envelope",
                   "Inspect a single Tessorin envelope, signers, fields, and audit report.",
                   string_props({"envelope_id"}), {"envelope_id"}));
  t.push_back(tool("tessorin_create_draft_envelope",
                   "Create a Tessorin DRAFT envelope for human review (cannot send or sign).",
                   string_props({"title", "template_id", "project_id", "body_text"}), {"title"}));
  t.push_back(tool("tessorin_detect_and_place_fields",
                   "Place normalized signature/text fields on a Tessorin draft envelope.",
                   with(string_props({"envelope_id", "signer_id"}), "page_index", prop("integer")),
                   {"envelope_id"}));
  t.push_back(tool("tessorin_prefill_fields",
                   "Prefill template variables on a Tessorin draft envelope.",
                   with(string_props({"envelope_id"}), "vars", prop("object")), {"envelope_id"}));
  t.push_back(tool("tessorin_prepare_review_summary",
                   "Write Prepared-for-Me summary points on a draft and move it to "
                   "ready_for_review.",
                   with(with(string_props({"envelope_id"}), "summary_points", string_array()),
                        "risk_flags", string_array()),
                   {"envelope_id"}));
  t.push_back(tool("tessorin_send_envelope",
                   "Send a prepared Tessorin envelope for signature. STRICTLY requires approved "
                   "human HITL approval in Thaddrien -> Governance.",
                   string_props({"envelope_id", "agent_id", "agent_name"}), {"envelope_id"}));
  t.push_back(tool("tessorin_remind_signers",
                   "Send reminder notifications for a Tessorin envelope. STRICTLY requires human "
                   "HITL approval.",
                   string_props({"envelope_id", "agent_id"}), {"envelope_id"}));
  t.push_back(tool("tessorin_void_envelope",
                   "Void a Tessorin envelope. STRICTLY requires human HITL approval.",
                   string_props({"envelope_id", "agent_id"}), {"envelope_id"}));
  return t;
}

}  // namespace

const std::vector<json>& tool_defs() {
  static const std::vector<json> defs = build_tool_defs();
  return defs;
}

const std::vector<McpResource>& mcp_resources() {
  static const std::vector<McpResource> resources = {
      {"quendrial://projects", "Haldervinor Projects", "quendrial_list_projects"},
      {"quendrial://talk/channels", "Murrowen Channels", "quendrial_list_talk_channels"},
      {"quendrial://agents", "Thaddrien Registry", "quendrial_list_agents"},
      {"quendrial://drives", "Cobrelane Volumes", "quendrial_list_drives"},
      {"quendrial://contacts", "Benthalursia Directory", "quendrial_list_contacts"},
      {"quendrial://sync/status", "Quendrial Cloud Sync Status", "quendrial_vurad_sync_status"},
  };
  return resources;
}

}  // namespace varmello::mcp
