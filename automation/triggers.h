#pragma once
// The event triggers: a finished transfer, an inbound connector message, and a change of a
// person or company. Each picks the enabled event automations that listen for it and starts
// them in the background.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "automation/services.h"
#include "automation/variables.h"
#include "core/transfer_job.h"
#include "vault/connectors/connector_records.h"

namespace varmello::automation {

// A completed (or completed-with-errors) job starts the event automations whose event type is
// empty or exactly "transfer_completed", with transfer_name, file_count and size_mb.
boost::asio::awaitable<void> trigger_transfer_completed_automations(AutomationServices services,
                                                                    const core::TransferJob& job);

struct InboundConnectorMessage {
  vault::ConnectChannelDto channel;
  vault::ConnectMessageDto message;
  std::string chat_id;
  std::string sender_name;
  std::string command;
  std::string command_args;
  std::string telegram_message_id;
};

// The event automations of type "connect_message" or "telegram_message" past their cooldown
// whose conditions hold, with the message's variables and a live machine sample.
boost::asio::awaitable<void> trigger_connect_message_automations(AutomationServices services,
                                                                 InboundConnectorMessage inbound);

// A person or company change ("contact_created", ...): the event automations that name it,
// "contact_event", or (with a contact condition) an empty or "contact_"/"company_" type.
boost::asio::awaitable<void> dispatch_contact_automations(AutomationServices services,
                                                          std::string event_name,
                                                          std::string entity_kind, std::string id,
                                                          VariableMap context);

}  // namespace varmello::automation
