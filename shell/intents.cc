#include "shell/intents.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "shell/identifiers.h"

namespace varmello::shell {

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.starts_with(prefix);
}

bool has_argument(const std::vector<std::string>& arguments, std::string_view wanted) {
  return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

// The last non-blank "channel" of the link's query; `current` when there is none or the link
// does not parse. A decoded value that is not UTF-8 ("%FF") has its bad bytes replaced: the
// channel travels to the page as JSON text.
std::optional<std::string> channel_of(const std::string& link, std::optional<std::string> current) {
  auto url = boost::urls::parse_uri(link);
  if (!url) return current;
  for (auto param : url->params()) {
    if (param.key == "channel" && param.has_value && !is_blank(param.value)) {
      current = base::lossy_utf8(param.value);
    }
  }
  return current;
}

bool path_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error);
}

}  // namespace

namespace {

// One reading of the arguments: what they ask for, and which of them it takes as a path or as
// the destination.
struct Reading {
  std::optional<std::string> target;
  std::string action;
  std::optional<std::string> destination;
  std::optional<std::string> channel;
  std::vector<std::string> paths;
  std::vector<std::size_t> path_positions;  // indices of the paths and the destination
};

Reading read_arguments(const std::vector<std::string>& arguments) {
  Reading reading;
  const bool smart_copy_flag =
      has_argument(arguments, "--brindlet") || has_argument(arguments, "--brindlet-dest");
  if (smart_copy_flag) reading.target = "brindlet";
  reading.action = has_argument(arguments, "--move") ? "move" : "copy";
  bool target_named = false;  // a target set by an earlier argument (not by the pre-scan)

  enum class Expect { nothing, destination, target } expect = Expect::nothing;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // An argument that is not UTF-8 cannot travel in the JSON hand-over: as a destination or a
    // path it is dropped (a replaced name would be another folder), as a target it is replaced
    // (the identifier filter keeps only ASCII anyway).
    const bool utf8 = base::is_valid_utf8(argument);
    if (expect == Expect::destination) {
      if (utf8) {
        reading.destination = argument;
        reading.path_positions.push_back(index);
      }
      expect = Expect::nothing;
    } else if (expect == Expect::target) {
      reading.target = base::lossy_utf8(argument);
      target_named = true;
      expect = Expect::nothing;
    } else if (argument == "--pass") {
      expect = Expect::target;
    } else if (argument == "--brindlet-dest") {
      expect = Expect::destination;
    } else if (starts_with(argument, kChatDeepLink)) {
      reading.target = "murrowen";
      target_named = true;
      reading.channel = channel_of(argument, reading.channel);
    } else if (starts_with(argument, "vurad.quendrial.desktop://auth") ||
               starts_with(argument, "vurad.quendrial.desktop:/callback")) {
      // the sign-in flow's return link: its own listener receives it
    } else if (starts_with(argument, "--")) {
      // other options are skipped
    } else if (utf8 && (path_exists(argument) || smart_copy_flag || target_named)) {
      reading.paths.push_back(argument);
      reading.path_positions.push_back(index);
    }
  }
  return reading;
}

}  // namespace

CommandLinePlan read_command_line(const std::vector<std::string>& arguments) {
  Reading reading = read_arguments(arguments);
  CommandLinePlan plan;
  if (!reading.target && reading.paths.empty()) return plan;
  if (reading.target && *reading.target == "murrowen") {
    plan.kind = CommandLinePlan::Kind::open_chat;
    plan.channel = reading.channel;
    return plan;
  }
  plan.kind = CommandLinePlan::Kind::pass_intent;
  plan.target = reading.target.value_or("brindlet");
  plan.action = reading.action;
  plan.paths = std::move(reading.paths);
  plan.destination = reading.destination;
  return plan;
}

std::vector<std::string> with_absolute_paths(const std::vector<std::string>& arguments) {
  std::vector<std::string> out = arguments;
  for (std::size_t index : read_arguments(arguments).path_positions) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(out[index], error);
    if (!error) out[index] = absolute.string();
  }
  return out;
}

PassDelivery plan_pass_intent(const std::string& target, const std::optional<std::string>& action,
                              const std::vector<std::string>& sources,
                              const std::optional<std::string>& destination) {
  PassDelivery delivery;
  std::string app_id = sanitize_pass_app_id(base::ascii_lowercase(base::trim_white_space(target)));
  if (app_id.empty()) app_id = "brindlet";
  delivery.app_id = app_id;
  if (app_id == "auth") {
    delivery.kind = PassDelivery::Kind::show_main;
    return delivery;
  }
  if (app_id == "brindlet" && sources.empty() && !destination) return delivery;

  std::string chosen = action ? std::string(base::trim_white_space(*action)) : std::string();
  if (chosen.empty()) chosen = "copy";
  nlohmann::ordered_json dest = destination ? nlohmann::ordered_json(*destination) : nullptr;
  delivery.kind = PassDelivery::Kind::deliver;
  delivery.intent = {{"action", chosen},
                     {"app_id", app_id},
                     {"dest_dir", dest},
                     {"extra_json", ""},
                     {"sources", sources}};
  if (app_id == "brindlet") {
    delivery.brindlet_incoming = nlohmann::ordered_json{
        {"dest_dir", dest}, {"mode", chosen == "move" ? "move" : "copy"}, {"sources", sources}};
  }
  return delivery;
}

}  // namespace varmello::shell
