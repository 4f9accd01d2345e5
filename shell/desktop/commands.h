#pragma once
// The 27 interface commands the page invokes through the bridge: one table of names with their
// argument checks and handlers. A handler answers a JSON value or an error text.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace varmello::shell {

class DesktopApp;

struct CommandAnswer {
  std::optional<nlohmann::ordered_json> value;  // set on success
  std::string error;                            // the page's call fails with this text
  static CommandAnswer ok(nlohmann::ordered_json v) { return {std::move(v), {}}; }
  static CommandAnswer fail(std::string text) { return {std::nullopt, std::move(text)}; }
};
using CommandReply = std::function<void(CommandAnswer)>;

// Runs `command` with `args` (a JSON object) and calls `reply` once on the main thread; a name
// outside the table answers "command {} not found".
void dispatch_command(DesktopApp& app, const std::string& command, const nlohmann::json& args,
                      CommandReply reply);

// Posts an intent to the module's inbox of the service, on the service's own threads.
void post_to_local_api(DesktopApp& app, std::string method, std::string path,
                       std::optional<std::string> body);

}  // namespace varmello::shell
