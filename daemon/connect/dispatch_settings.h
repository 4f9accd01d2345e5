#pragma once
// The dispatch context of the running service: its vault, its own folders (never a source of a
// mail attachment), and the provider addresses, each the public service unless the environment
// names another (a test's loopback fake, a proxy).

#include "connect/dispatch_context.h"

namespace varmello::daemon {

struct AppState;

connect::DispatchContext connect_dispatch_context(AppState& state);

}  // namespace varmello::daemon
