#include "connect/outbound_markup.h"

#include "connect/channel_settings.h"
#include "connect/telegram_markup.h"

namespace varmello::connect {

std::string channel_body_markup(const vault::ConnectChannelDto& channel) {
  if (channel.provider == "telegram") {
    return telegram_parse_mode(parse_config_map(channel.config_json));
  }
  if (channel.provider == "teams" || channel.provider == "slack") return "HTML";
  if (channel.provider == "webhook" || channel.provider == "api") {
    // A generic endpoint that gets Slack's or Teams' own payload is read as that provider reads
    // it (the shape the webhook sender picks by the same exact setting).
    const std::string format = cfg_str(parse_config_map(channel.config_json), "payload_format");
    if (format == "slack_compat" || format == "teams_card") return "HTML";
  }
  return {};
}

}  // namespace varmello::connect
