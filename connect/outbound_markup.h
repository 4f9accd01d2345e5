#pragma once
// How the dispatcher's provider reads a message body sent through a channel: Telegram with the
// channel's parse mode, Teams as HTML, Slack with its "<...>" links and mentions (escaped like
// HTML's three characters), a webhook sending Slack's or Teams' payload ("slack_compat",
// "teams_card") as that provider, every other provider as plain text.

#include <string>
#include <string_view>

#include "vault/connectors/connector_records.h"

namespace varmello::connect {

// A parse mode as escape_telegram_text reads it ("HTML", "Markdown", "MarkdownV2"), or empty
// for a body that is sent as plain text.
std::string channel_body_markup(const vault::ConnectChannelDto& channel);

}  // namespace varmello::connect
