#include "mcp/jsonrpc.h"

#include <utility>

#include "mcp/tool_defs.h"

namespace varmello::mcp {

using nlohmann::json;

json rpc_ok(const std::optional<json>& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id ? *id : json(nullptr)}, {"result", std::move(result)}};
}

json rpc_err(const std::optional<json>& id, std::int64_t code, std::string message) {
  return {{"jsonrpc", "2.0"},
          {"id", id ? *id : json(nullptr)},
          {"error", {{"code", code}, {"message", std::move(message)}}}};
}

std::string mcp_text(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

base::Result<std::string> arg_str(const json& args, std::string_view key) {
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return base::Error::invalid("Missing required string parameter '" + std::string(key) + "'");
}

std::string arg_opt_str(const json& args, std::string_view key) {
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return {};
}

namespace {

json initialize_result() {
  return {{"capabilities",
           {{"resources", {{"listChanged", false}, {"subscribe", false}}},
            {"tools", {{"listChanged", false}}}}},
          {"protocolVersion", kProtocolVersion},
          {"serverInfo", {{"name", kServerName}, {"version", kServerVersion}}}};
}

json resources_list() {
  json list = json::array();
  for (const auto& resource : mcp_resources()) {
    list.push_back(
        {{"uri", resource.uri}, {"name", resource.name}, {"mimeType", "application/json"}});
  }
  return {{"resources", std::move(list)}};
}

std::string member_text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

boost::asio::awaitable<std::optional<json>> handle_mcp_jsonrpc(const json& body,
                                                               const ToolExecutor& execute_tool) {
  // A batch, a scalar or an object without a string method is not a request: one error, with
  // the id when the object carried one (a request that cannot be read is answered even when
  // it might have been meant as a notification, as JSON-RPC 2.0 asks).
  if (!body.is_object()) co_return rpc_err(std::nullopt, -32600, "Invalid Request");
  std::optional<json> id;
  if (auto found = body.find("id"); found != body.end()) id = *found;
  auto method_member = body.find("method");
  if (method_member == body.end() || !method_member->is_string()) {
    co_return rpc_err(id, -32600, "Invalid Request");
  }
  const std::string method = method_member->get<std::string>();
  json params = json::object();
  if (auto found = body.find("params"); found != body.end()) params = *found;
  // Without an id the message is a notification and is never answered. Every method served
  // here exists for its answer, so a notification runs nothing (no tool runs unseen).
  // "notifications/initialized" is taken as one even when a client gives it an id.
  if (!id) co_return std::nullopt;
  if (method == "notifications/initialized") co_return std::nullopt;
  if (method == "ping") co_return rpc_ok(id, json::object());
  if (method == "initialize") co_return rpc_ok(id, initialize_result());
  if (method == "tools/list") co_return rpc_ok(id, json{{"tools", tool_defs()}});
  if (method == "resources/list") co_return rpc_ok(id, resources_list());
  if (method == "tools/call") {
    auto name = member_text(params, "name");
    json args = json::object();
    if (params.is_object()) {
      if (auto found = params.find("arguments"); found != params.end()) args = *found;
    }
    auto value = co_await execute_tool(std::move(name), std::move(args));
    bool failed = !value.has_value();
    auto text = failed ? "Error: " + value.error().to_string() : mcp_text(*value);
    co_return rpc_ok(id, json{{"content", json::array({{{"text", text}, {"type", "text"}}})},
                              {"isError", failed}});
  }
  if (method == "resources/read") {
    auto uri = member_text(params, "uri");
    const McpResource* match = nullptr;
    for (const auto& resource : mcp_resources()) {
      if (resource.uri == uri) match = &resource;
    }
    if (!match) co_return rpc_err(id, -32602, "Unknown resource URI: " + uri);
    auto value = co_await execute_tool(std::string(match->tool), json::object());
    if (!value) co_return rpc_err(id, -32000, value.error().to_string());
    co_return rpc_ok(id, json{{"contents", json::array({{{"mimeType", "application/json"},
                                                         {"text", mcp_text(*value)},
                                                         {"uri", uri}}})}});
  }
  co_return rpc_err(id, -32601, "Method not found: " + method);
}

}  // namespace varmello::mcp
