#include "connect/outbound_markup.h"

#include "connect/channel_settings.h"
#include "connect/telegram_markup.h"

namespace varmello::connect {

std::string channel_body_markup(const vault::ConnectChannelDto& channel) {
  if (channel.provider == "telegram") {
    return telegram_parse_mode(parse_config_map(channel.config_json));
  }
  if (channel.provider == "teams" || channel.provider == "slack") return "HTML";
  return {};
}

}  // namespace varmello::connect
