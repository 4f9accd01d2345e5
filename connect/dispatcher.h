#pragma once
// The single entry point of every outbound send: one message through one connector channel,
// the sender chosen by the channel's `provider` and `auth_mode`. Stores nothing; writing the
// message record back is the caller's task.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "connect/dispatch_context.h"
#include "vault/connectors/connector_records.h"

namespace varmello::connect {

struct OutboundDispatchResult {
  std::string provider_message_id;
  std::string target_label;
  nlohmann::json provider_response;
  // False for a provider no sender serves, and for the mobile peer route, which sends nothing
  // from here: its metadata then says "waiting_for_mobile_app".
  bool delivered = false;
};

inline constexpr std::string_view kMobilePeerLabel = "Quendrial Mobile P2P";

// `metadata` is read for per-message options ("chat_id", ...) and receives the delivery facts
// ("delivered", "telegram_message_id", ...) only when the send succeeded.
boost::asio::awaitable<base::Result<OutboundDispatchResult>> dispatch_connect_outbound(
    const DispatchContext& context, const vault::ConnectChannelDto& channel, std::string subject,
    std::string body, std::optional<vault::ConnectMessageDto> replied_to, nlohmann::json& metadata);

}  // namespace varmello::connect
