#pragma once
// The automation scheduler as a background loop of the service, and the hand-over of person
// and company changes and inbound connector messages to the engine's triggers.

#include <boost/asio/awaitable.hpp>

#include "automation/triggers.h"
#include "daemon/core/background_loops.h"

namespace varmello::daemon {

struct AppState;

// The scheduler loop (30 s ticks, transfer events, the reminder sweep through its slot).
BackgroundLoop automation_scheduler_loop();

// Puts the contact-change dispatcher into the state's slot.
void install_contact_automations(AppState& state);

// For the messaging connectors' inbound sync: starts the automations that listen for messages.
boost::asio::awaitable<void> connect_message_automations(
    AppState& state, automation::InboundConnectorMessage inbound);

}  // namespace varmello::daemon
