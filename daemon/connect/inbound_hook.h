#pragma once
// The one place where inbound connector messages are handed on (to the automations that react
// to them). The slot is empty by default; the service fills it when it is assembled, tests with
// a capturing hook. The Telegram poller and the channel sync route call it for each message they
// store; the channel test does not.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

#include "vault/connectors/connector_records.h"

namespace varmello::daemon {

struct AppState;

struct ConnectInboundMessage {
  vault::ConnectChannelDto channel;
  vault::ConnectMessageDto message;
  std::string chat_id;
  std::string sender_label;
  std::string command;
  std::string command_args;
  // The provider's message id in decimal ("" when it has none).
  std::string provider_message_id;
};

using ConnectInboundHook =
    std::function<boost::asio::awaitable<void>(AppState& state, ConnectInboundMessage message)>;

void set_connect_inbound_hook(ConnectInboundHook hook);
// The installed hook; empty when none is.
ConnectInboundHook connect_inbound_hook();

}  // namespace varmello::daemon
