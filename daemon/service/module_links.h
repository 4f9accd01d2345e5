#pragma once
// The calls modules make into each other, put in place once the service is assembled: the
// automation steps and passes (agents, the job queue, e-signature reminders), inbound connector
// messages to the automations that listen for them, agent work to the chat mesh, and the job
// queue's knowledge-base filing.

namespace varmello::daemon {

struct AppState;

void link_service_modules(AppState& state);

}  // namespace varmello::daemon
