#pragma once
// Command-line intents and deep links: which module gets which paths, or which chat channel
// the main window opens. Reading the arguments and building the hand-over records is pure;
// the desktop side sends the events and posts the intent to the service's inbox.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varmello::shell {

inline constexpr std::string_view kChatDeepLink = "vurad.quendrial.desktop://murrowen";

// What the arguments ask for.
struct CommandLinePlan {
  enum class Kind { nothing, open_chat, pass_intent };
  Kind kind = Kind::nothing;
  std::optional<std::string> channel;  // open_chat
  std::string target;                  // pass_intent: the module as typed
  std::string action = "copy";
  std::vector<std::string> paths;
  std::optional<std::string> destination;
};

// Reads the arguments after the program path ("--autostart" is the caller's business).
CommandLinePlan read_command_line(const std::vector<std::string>& arguments);

// The arguments with each one that `read_command_line` takes as a path or as the destination
// made absolute from the working folder, the rest unchanged: for another process, whose working
// folder is another, to read them as this one would.
std::vector<std::string> with_absolute_paths(const std::vector<std::string>& arguments);

// What delivering an intent does.
struct PassDelivery {
  enum class Kind { nothing, show_main, deliver };
  Kind kind = Kind::nothing;
  std::string app_id;
  nlohmann::ordered_json intent;                            // "pass-intent" and the inbox body
  std::optional<nlohmann::ordered_json> brindlet_incoming;  // only for "brindlet"
  std::string inbox_path() const { return "/api/pass/inbox/" + app_id; }
};

PassDelivery plan_pass_intent(const std::string& target, const std::optional<std::string>& action,
                              const std::vector<std::string>& sources,
                              const std::optional<std::string>& destination);

}  // namespace varmello::shell
