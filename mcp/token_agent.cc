#include "mcp/token_agent.h"

#include "base/text.h"

namespace varmello::mcp {

namespace {

// How much of a name the refusal repeats: an agent id is short, a text sent as one may not be.
constexpr std::size_t kShownNameBytes = 128;

std::string shown_name(std::string_view name) {
  if (name.size() <= kShownNameBytes) return std::string(name);
  return base::lossy_utf8(name.substr(0, kShownNameBytes)) + "…";
}

}  // namespace

bool names_assignee_in_agent_id(std::string_view tool) {
  return tool == "quendrial_assign_task_to_agent";
}

std::string token_agent_mismatch_text(std::string_view token_agent, std::string_view named) {
  const std::string agent = shown_name(token_agent);
  const std::string other = shown_name(named);
  return "Ez a token a(z) '" + agent + "' agenté, '" + other +
         "' nevében nem használható. (This token belongs to agent '" + agent + "', not '" + other +
         "'.)";
}

base::Result<nlohmann::json> bind_to_token_agent(std::string_view tool, nlohmann::json args,
                                                 std::string_view agent) {
  if (!args.is_object()) args = nlohmann::json::object();
  if (!names_assignee_in_agent_id(tool)) {
    auto named = args.find("agent_id");
    if (named != args.end() && named->is_string()) {
      const std::string_view text = base::trim_white_space(named->get_ref<const std::string&>());
      if (!text.empty() && text != agent) {
        return base::Error::permission(token_agent_mismatch_text(agent, text));
      }
    }
    args["agent_id"] = std::string(agent);
  }
  args["agent_name"] = std::string(agent);
  return args;
}

}  // namespace varmello::mcp
