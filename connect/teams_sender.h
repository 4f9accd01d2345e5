#pragma once
// Microsoft Teams: a workflow (incoming webhook) URL that receives one Adaptive Card, or, for
// the auth mode "graph_oauth", a Graph channel message posted with an app-only token.

#include "connect/webhook_senders.h"

namespace varmello::connect {

struct TeamsSendOutcome {
  std::string message_id;
  std::string target_label;
  // Copied into the caller's metadata and returned as the provider response.
  nlohmann::json entries;
};

// The message object carrying one Adaptive Card: a bold title block when the trimmed subject is
// not blank, then the trimmed body.
nlohmann::json build_teams_adaptive_card(std::string_view subject, std::string_view body,
                                         std::string_view schema_uri);

boost::asio::awaitable<base::Result<TeamsSendOutcome>> send_teams_message(SenderInput input);

}  // namespace varmello::connect
